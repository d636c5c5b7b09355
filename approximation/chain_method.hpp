#pragma once

#include <cstdint>

#include "approximation/product_by_runs.hpp"

// How a stretch of a chain is computed. Every method gives the literal chain's
// bits; they differ in cost alone, and chain_method is the one place where
// one of them is chosen.
namespace approximation {

enum class ChainMethod {
    steps,  // one multiplication at a time: continue_by_steps
    walk,   // zone by zone with no division per zone: detail::continue_by_walk_in
    runs,   // run by run through the zones of constant increment: continue_by_runs
};

// The cheapest method for count multiplications by factor, from any start.
ChainMethod chain_method(double factor, std::uint64_t count);

// Whether chain_method(factor, count) steps for every count: the chain is
// taken one multiplication at a time (and several such chains can share a
// thread, in the lanes of step_lanes.hpp).
bool cheaper_by_steps(double factor);

// Continues e by count multiplications by factor by the method
// chain_method(factor, count) chooses: continue_by_steps(e, factor, count)'s
// bits.
double continue_by(double e, double factor, std::uint64_t count);

// The running product after count multiplications by factor from exactly 1,
// by the chosen method: product_by_steps(factor, count)'s bits. The program's
// way to a row's product.
double product_by(double factor, std::uint64_t count);

// A factor's chain continued again and again (the rows of a group, each the
// continuation of the row before): what the choice of method and the runs
// need of the factor, formed once, with the zone the last runs ended in.
// continue_by with it gives continue_by's bits and makes, before its runs, no
// division while the significand stays in that zone or the next.
struct FactorChain {
    double factor;
    bool stepped;                     // cheaper_by_steps(factor)
    std::uint64_t widest_zone_steps;  // 2^52 / d / d, d the fraction field; 0 for d = 0
    detail::RunsFactor runs;          // for a factor in [1, 2) that is not stepped
};

FactorChain factor_chain(double factor);

// chain_method(chain.factor, count).
ChainMethod chain_method(const FactorChain& chain, std::uint64_t count);

// continue_by(e, chain.factor, count).
double continue_by(double e, FactorChain& chain, std::uint64_t count);

}  // namespace approximation

namespace approximation::detail {

// continue_by with its integer steps in the 128-bit type Wide (see
// continue_by_steps_in).
template <typename Wide>
double continue_by_in(double e, double factor, std::uint64_t count);

}  // namespace approximation::detail
