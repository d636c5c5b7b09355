#pragma once

#include <cstdint>

#include "approximation/binade_chain.hpp"
#include "approximation/zones.hpp"

namespace approximation {

// The running product after count multiplications by factor, starting from
// exactly 1, run by run: product_by_steps(factor, count)'s bits.
double product_by_runs(double factor, std::uint64_t count);

// The chain from any starting product, always run by run (see
// product_by_runs.cpp for why that is the same chain):
// continue_by_steps(e, factor, count)'s bits.
double continue_by_runs(double e, double factor, std::uint64_t count);

}  // namespace approximation

namespace approximation::detail {

// product_by_runs and continue_by_runs with their integer steps in the
// 128-bit type Wide: arithmetic::PortableUint128 or, where the compiler has
// it, arithmetic::NativeUint128 (see continue_by_steps_in). The public
// functions use arithmetic::uint128.
template <typename Wide>
double product_by_runs_in(double factor, std::uint64_t count);
template <typename Wide>
double continue_by_runs_in(double e, double factor, std::uint64_t count);

// What runs need of a factor in [1, 2), formed once for many continuations
// by it (the rows of a group, each the continuation of the row before), and
// the zone the last of them ended in: a continuation whose significand is
// still in that zone or the next sets out with no division.
struct RunsFactor {
    ChainFactor factor;
    ZoneStep step;  // zone_step(factor.d); unused for the factor 1
    Zone zone;      // a zone of factor.d where zone_found
    bool zone_found;
};

template <typename Wide>
RunsFactor runs_factor(double factor);

// continue_by_runs_in by the factor's runs state: the same bits, with the
// zone the runs end in kept in it.
template <typename Wide>
double continue_by_runs_in(double e, RunsFactor& factor, std::uint64_t count);

// count steps of a chain run by run, from the zone that holds its
// significand (locate(chain.m, chain.factor.d)); the factor is not 1. True
// when they are taken, count is then 0; false when the product has left the
// integer form (an overflow to infinity): product is then that product, count
// the steps still to take by the general operation.
template <typename Wide>
bool runs_from(BinadeChain<Wide>& chain, const Zone& zone, std::uint64_t& count, double& product);

}  // namespace approximation::detail
