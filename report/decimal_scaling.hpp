#pragma once

#include <cstdint>

#include "arithmetic/extended.hpp"

// The two pieces of the fixed-notation rendering that place a value on a
// decimal scale: the powers of ten it scales by, and the first estimate of how
// many digits a value has before the point.
namespace report {

// 10^0 to 10^19, every power of ten a 64-bit unsigned integer holds.
inline constexpr std::uint64_t uint64_powers_of_ten[20] = {
    1u,
    10u,
    100u,
    1000u,
    10000u,
    100000u,
    1000000u,
    10000000u,
    100000000u,
    1000000000u,
    10000000000u,
    100000000000u,
    1000000000000u,
    10000000000000u,
    100000000000000u,
    1000000000000000u,
    10000000000000000u,
    100000000000000000u,
    1000000000000000000u,
    10000000000000000000u,
};

// The factor for each bit of m from bit 3 to bit 12 in power_of_ten: 10^8,
// 10^16, 10^32, ... 10^4096. 10^8 and 10^16 are exact; the others are the
// 64-bit-significand values nearest to the true powers.
inline constexpr int power_of_ten_factor_count = 10;
inline constexpr arithmetic::Extended power_of_ten_factors[power_of_ten_factor_count] = {
    {false, 26, 0xBEBC200000000000},     // 10^8
    {false, 53, 0x8E1BC9BF04000000},     // 10^16
    {false, 106, 0x9DC5ADA82B70B59E},    // 10^32
    {false, 212, 0xC2781F49FFCFA6D5},    // 10^64
    {false, 425, 0x93BA47C980E98CE0},    // 10^128
    {false, 850, 0xAA7EEBFB9DF9DE8E},    // 10^256
    {false, 1700, 0xE319A0AEA60E91C7},   // 10^512
    {false, 3401, 0xC976758681750C17},   // 10^1024
    {false, 6803, 0x9E8B3B5DC53D5DE5},   // 10^2048
    {false, 13606, 0xC46052028A20979B},  // 10^4096
};

// power_of_ten(18), the scale of every row line's e, formed once: 10^18 is
// below 2^60, so it is exact, its significand shifted up by 4.
inline constexpr arithmetic::Extended ten_to_the_18 = {false, 59, 0xDE0B6B3A76400000};

// 10^m for 0 <= m < 2^13, in extended precision: 10^(m mod 8), multiplied
// in turn by the factor of each set bit of m from bit 3 upwards, each product
// rounded; this is exact for m up to 27.
arithmetic::Extended power_of_ten(int m);

// The first estimate of the decimal exponent (the digit count before the
// point) of a magnitude 2^binary_exponent * (1 + lead_bits / 128 + ...), where
// lead_bits are the seven bits after the leading 1:
// ceil((19728 * binary_exponent + 154 * lead_bits) / 65536), exactly.
// It is right, one too low, or (for some magnitudes below 10^-117) one too high.
int estimate_decimal_exponent(std::int32_t binary_exponent, unsigned lead_bits);

// The same estimate for a nonzero extended value, sign ignored.
int estimate_decimal_exponent(arithmetic::Extended magnitude);

}  // namespace report
