#pragma once

#include <cstdint>

// The arithmetic rule of the run: every operation in extended precision, every
// stored number rounded to binary64.
namespace approximation {

// 1 / s rounded to extended precision, plus 1 rounded to extended precision,
// the sum stored as binary64.
double compounding_factor(double s);

// One step of a row: the exact product rounded to a 64-bit significand, then
// stored as binary64.
double multiply_once(double e, double factor);

// The running product after count multiplications starting from exactly 1,
// one multiplication at a time: the literal chain.
double product_by_steps(double factor, std::uint64_t count);

}  // namespace approximation

namespace approximation {

// The literal chain from any starting product: count multiplications of e by
// factor, one at a time. product_by_steps(f, n) is continue_by_steps(1, f, n).
double continue_by_steps(double e, double factor, std::uint64_t count);

}  // namespace approximation

namespace approximation::detail {

// The literal chain by the general operation alone, one multiply_once per
// step: the way on for a chain that is not in the integer form of
// binade_chain.hpp.
double continue_by_general_operation(double e, double factor, std::uint64_t count);

// continue_by_steps with its integer steps in the 128-bit type Wide: either
// arithmetic::PortableUint128 or, where the compiler has it,
// arithmetic::NativeUint128. The bits are the same; continue_by_steps uses
// arithmetic::uint128, and the benchmarks time the two side by side.
template <typename Wide>
double continue_by_steps_in(double e, double factor, std::uint64_t count);

}  // namespace approximation::detail
