#pragma once

#include <cstdint>

namespace approximation {

// The running product after count multiplications by factor, starting from
// exactly 1: the same bits as product_by_steps, found run by run instead of
// step by step (see product_by_runs.cpp for why that is the same chain).
double product_by_runs(double factor, std::uint64_t count);

// Whether product_by_runs takes this factor's chain one multiplication at a
// time, because its runs are too short to be worth finding.
bool cheaper_by_steps(double factor);

}  // namespace approximation

namespace approximation {

// The same from any starting product: continue_by_steps(e, factor, count)'s
// bits. product_by_runs(f, n) is continue_by_runs(1, f, n).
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
