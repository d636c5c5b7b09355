#pragma once

#include <bit>
#include <cstdint>

// The binary64 format (IEEE 754 double) as the fields of its 64-bit pattern:
// a sign bit, an 11-bit biased exponent field and a 52-bit fraction. A normal
// value is (-1)^sign * (2^52 + fraction) * 2^(field - 1075); field 0 holds the
// zeros and subnormals, the top field the infinities and NaNs.
namespace arithmetic {

// The bits of a binary64 value and back, without the floating-point unit.
inline std::uint64_t binary64_bits(double value) { return std::bit_cast<std::uint64_t>(value); }
inline double binary64_from_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

}  // namespace arithmetic

namespace arithmetic::binary64 {

constexpr int fraction_width = 52;
constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;
constexpr std::uint64_t fraction_mask = (std::uint64_t{1} << fraction_width) - 1;
constexpr std::uint64_t implicit_bit = std::uint64_t{1} << fraction_width;  // the leading 1 of a normal value
constexpr std::uint64_t quiet_bit = std::uint64_t{1} << (fraction_width - 1);  // set in a quiet NaN
constexpr std::uint64_t top_field = 0x7FF;                                      // infinities and NaNs
constexpr std::uint64_t exponent_mask = top_field << fraction_width;           // the field in place
constexpr std::uint64_t exponent_bias = 1023;                                   // the field of [1, 2)

constexpr bool sign(std::uint64_t bits) { return (bits & sign_bit) != 0; }
constexpr std::uint64_t exponent_field(std::uint64_t bits) { return (bits >> fraction_width) & top_field; }
constexpr std::uint64_t fraction(std::uint64_t bits) { return bits & fraction_mask; }

// The significand of a normal value with its implicit bit: in [2^52, 2^53).
constexpr std::uint64_t significand(std::uint64_t bits) { return fraction(bits) | implicit_bit; }

// The pattern with the given fields. The fraction may be 2^52 when the field
// is 0: the carry makes it the smallest normal value, as rounding needs.
constexpr std::uint64_t pack(bool negative, std::uint64_t field, std::uint64_t fraction_bits) {
    return (negative ? sign_bit : 0) | (field << fraction_width) | fraction_bits;
}

constexpr bool is_finite(std::uint64_t bits) { return exponent_field(bits) != top_field; }
constexpr bool is_nan(std::uint64_t bits) { return !is_finite(bits) && fraction(bits) != 0; }
constexpr bool is_zero(std::uint64_t bits) { return (bits & ~sign_bit) == 0; }

// Positive, normal and finite: a significand in [2^52, 2^53) and a field
// between 0 and the top.
constexpr bool is_positive_normal(std::uint64_t bits) {
    std::uint64_t field = bits >> fraction_width;  // with the sign bit, so negative values fail
    return field != 0 && field < top_field;
}

// A factor in [1, 2): sign clear and the field of 1. Its value is
// 1 + fraction * 2^-52.
constexpr bool is_factor_in_one_to_two(std::uint64_t bits) { return (bits >> fraction_width) == exponent_bias; }

}  // namespace arithmetic::binary64
