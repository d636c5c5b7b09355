#pragma once

#include <cstdint>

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

}  // namespace approximation

namespace approximation::detail {

// continue_by with its integer steps in the 128-bit type Wide (see
// continue_by_steps_in).
template <typename Wide>
double continue_by_in(double e, double factor, std::uint64_t count);

}  // namespace approximation::detail
