#pragma once

#include <cstdint>

// How a stretch of a chain is computed. Every method gives the literal chain's
// bits; they differ in cost alone, and chain_method is the one place where
// one of them is chosen.
namespace approximation {

enum class ChainMethod {
    steps,  // one multiplication at a time: continue_by_steps
    walk,   // zone by zone with no division per zone: continue_by_walk
    runs,   // run by run through the zones of constant increment: continue_by_runs
};

// The cheapest method for a stretch of the chain by factor, whatever its
// start and length.
ChainMethod chain_method(double factor);

// Whether chain_method(factor) steps: the stretch is taken one multiplication
// at a time (and two such chains can share a thread, continue_two_by_steps).
bool cheaper_by_steps(double factor);

// Continues e by count multiplications by factor with the given method: the
// bits of continue_by_steps(e, factor, count) whichever it is.
double continue_by(ChainMethod method, double e, double factor, std::uint64_t count);

}  // namespace approximation

namespace approximation::detail {

// continue_by with its integer steps in the 128-bit type Wide (see
// continue_by_steps_in).
template <typename Wide>
double continue_by_in(ChainMethod method, double e, double factor, std::uint64_t count);

}  // namespace approximation::detail
