#pragma once

#include <cstdint>

// The choice product_by_runs follows: chain_method, cheaper_by_steps.
#include "approximation/chain_method.hpp"

namespace approximation {

// The running product after count multiplications by factor, starting from
// exactly 1: the same bits as product_by_steps, by the method chain_method
// chooses for the factor (runs, or steps where runs are too short to be worth
// finding).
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

}  // namespace approximation::detail
