#pragma once

#include <cstdint>

#include "arithmetic/extended.hpp"
#include "arithmetic/uint128.hpp"

// One multiplication of the chain inside a binade, in integers.
//
// The running product is e = m * 2^(E-52) with m in [2^52, 2^53), the factor
// is f = 1 + d * 2^-52 with d its 52-bit fraction field. The exact product is
// 2^(E-52) * (m + m*d / 2^52). While m * (2^52 + d) < 2^105 it stays below
// 2^(E+1), so its 64-bit significand has the unit 2^(E-63):
//   first rounding:  r = round(m*d / 2^41), ties to even r (m * 2^11 is even),
//   second rounding: m + r / 2^11 rounded to an integer, ties to even.
// With m*d = a * 2^52 + b * 2^41 + rest (b below 2^11, rest below 2^41) the
// new significand is m + a + carry, where carry decides both roundings. The
// result may be exactly 2^53, which is the value 2^(E+1).
namespace approximation::detail {

constexpr std::uint64_t fraction_mask = (std::uint64_t{1} << 52) - 1;
constexpr std::uint64_t implicit_bit = std::uint64_t{1} << 52;

// A positive, normal, finite binary64 value: one with a significand m in
// [2^52, 2^53) and an exponent field below the top.
inline bool is_positive_normal(std::uint64_t bits) {
    std::uint64_t field = bits >> 52;
    return field != 0 && field < 0x7FF;
}

// The binary64 value with the given exponent field (in place) and significand
// m in [2^52, 2^53]; m = 2^53 is the next power of two.
inline double compose(std::uint64_t exponent_bits, std::uint64_t m) {
    return arithmetic::binary64_from_bits(exponent_bits + m - implicit_bit);
}

// The largest m for which m * (2^52 + d) < 2^105: the last significand from
// which a multiplication stays inside the binade.
inline std::uint64_t binade_limit(std::uint64_t d) {
    constexpr arithmetic::uint128 bound = (arithmetic::uint128{1} << 105) - 1;
    return static_cast<std::uint64_t>(bound / (implicit_bit + d));
}

// The increment q(m) = new m - m for m no greater than binade_limit(d).
//
// Write m*d = a * 2^52 + low, low below 2^52. The first rounding keeps the
// 11 bits of low below the binary64 unit and rounds off the 41 under them;
// the second rounds those 11 bits away. Together they round up (q = a + 1)
// exactly when
//   low > 2^51 + 2^40                   (above the tie zone), or
//   low >= 2^51 - 2^40 and m + a odd    (in the tie zone: to the even m + q),
// that is when low + 2^41 + 1 > 2^51 + 2^40 for m + a odd, and
// low > 2^51 + 2^40 otherwise. Adding 2^52 - (2^51 + 2^40) - 1 (and 2^41 + 1)
// to m*d turns each test into the carry into bit 52, so both candidates for q
// are the top bits of a sum, formed while the parity of m + a (that of m
// xor bit 52 of m*d) is found.
inline std::uint64_t binade_increment(std::uint64_t m, std::uint64_t d) {
    constexpr std::uint64_t even_bias = (std::uint64_t{1} << 51) - (std::uint64_t{1} << 40) - 1;
    constexpr std::uint64_t odd_bias = even_bias + (std::uint64_t{1} << 41) + 1;
    arithmetic::uint128 x = arithmetic::uint128{m} * d;
    bool odd = ((m ^ (static_cast<std::uint64_t>(x) >> 52)) & 1) != 0;
    auto if_even = static_cast<std::uint64_t>((x + even_bias) >> 52);
    auto if_odd = static_cast<std::uint64_t>((x + odd_bias) >> 52);
    return odd ? if_odd : if_even;
}

}  // namespace approximation::detail
