#pragma once

#include <cstdint>

#include "arithmetic/binary64.hpp"
#include "arithmetic/uint128.hpp"

// One multiplication of the chain inside a binade, in integers.
//
// The running product is e = m * 2^(E-52) with m in [2^52, 2^53), the factor
// is f = 1 + d * 2^-52 with d its 52-bit fraction field. The exact product is
// 2^(E-52) * (m + m*d / 2^52). While m * (2^52 + d) < 2^105 it stays below
// 2^(E+1), so its 64-bit significand has the unit 2^(E-63):
//   first rounding:  r = round(m*d / 2^41), ties to even r (m * 2^11 is even),
//   second rounding: m + r / 2^11 rounded to an integer, ties to even.
// The new significand is m plus an increment that depends on m*d alone
// (binade_increment). It may be exactly 2^53, which is the value 2^(E+1).
namespace approximation::detail {

// The binary64 value with the given exponent field (in place) and significand
// m in [2^52, 2^53]; m = 2^53 is the next power of two.
inline double compose(std::uint64_t exponent_bits, std::uint64_t m) {
    return arithmetic::binary64_from_bits(exponent_bits + m - arithmetic::binary64::implicit_bit);
}

// The largest m for which m * (2^52 + d) < 2^105: the last significand from
// which a multiplication stays inside the binade.
template <typename Wide = arithmetic::uint128>
std::uint64_t binade_limit(std::uint64_t d) {
    // 2^105 - 1; the quotient is below 2^53.
    constexpr Wide bound = arithmetic::wide::from_words<Wide>((std::uint64_t{1} << 41) - 1, ~std::uint64_t{0});
    std::uint64_t remainder = 0;
    return arithmetic::wide::divide(bound, arithmetic::binary64::implicit_bit + d, &remainder);
}

// The increment q(m) = new m - m for m no greater than binade_limit(d).
//
// Write m*d = a * 2^52 + low, low below 2^52. The first rounding keeps the
// 11 bits of low below the binary64 unit and rounds off the 41 under them;
// the second rounds those 11 bits away. Together they give
//   q = a      for low below 2^51 - 2^40,
//   q = a + 1  for low above 2^51 + 2^40,
//   in between, the tie zone (the first rounding lands exactly halfway):
//   whichever of a and a + 1 makes m + q even.
// Multiplying by d * 2^12 puts a in the high word of the product and low in
// the top 52 bits of its low word, so both tests are comparisons of the low
// word that do not wait for a; clearing the lowest bit of m + a + 1 picks the
// even one in the tie zone.
template <typename Wide = arithmetic::uint128>
std::uint64_t binade_increment(std::uint64_t m, std::uint64_t d) {
    constexpr std::uint64_t tie_start = ((std::uint64_t{1} << 51) - (std::uint64_t{1} << 40)) << 12;
    constexpr std::uint64_t tie_width = (std::uint64_t{1} << 41) << 12;
    Wide x = arithmetic::wide::product<Wide>(m, d << 12);
    std::uint64_t a = arithmetic::wide::high(x);
    std::uint64_t low = arithmetic::wide::low(x);
    std::uint64_t up = low >= tie_start;
    std::uint64_t tie = low - tie_start <= tie_width;
    return ((m + up + a) & ~tie) - m;
}

}  // namespace approximation::detail
