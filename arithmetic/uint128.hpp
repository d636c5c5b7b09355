#pragma once

#include <bit>
#include <cstdint>

// The 128-bit unsigned integers every exact product and quotient is formed in,
// and the operations the arithmetic uses on them.
//
// Two types give the same values: the compiler's unsigned __int128 where it
// has one (GCC and Clang on 64-bit targets), and PortableUint128, two 64-bit
// words, everywhere. arithmetic::uint128 is the native type where it exists,
// unless the build defines ELIMIT_PORTABLE_UINT128, and the portable one
// otherwise. Code that is written for one type uses arithmetic::uint128; the
// hot steps of the chain are templates on the type, so that the two can be
// compared and timed side by side.
//
// Every operation is a function in arithmetic::wide, overloaded for both
// types; the two that make a value from 64-bit words take the type as a
// template argument. Preconditions are stated per operation; nothing here
// checks them.
namespace arithmetic {

// value = high * 2^64 + low
struct PortableUint128 {
    std::uint64_t high;
    std::uint64_t low;
};

#if defined(__SIZEOF_INT128__)
#define ELIMIT_HAS_NATIVE_UINT128 1
// __extension__ keeps -Wpedantic quiet about the non-standard type.
__extension__ typedef unsigned __int128 NativeUint128;
#endif

#if defined(ELIMIT_HAS_NATIVE_UINT128) && !defined(ELIMIT_PORTABLE_UINT128)
using uint128 = NativeUint128;
#else
using uint128 = PortableUint128;
#endif

}  // namespace arithmetic

namespace arithmetic::wide {

// high * 2^64 + low.
template <typename Wide>
constexpr Wide from_words(std::uint64_t high, std::uint64_t low);

// The value of a 64-bit integer.
template <typename Wide>
constexpr Wide from_uint64(std::uint64_t value) {
    return from_words<Wide>(0, value);
}

// The exact product of two 64-bit integers.
template <typename Wide>
constexpr Wide product(std::uint64_t a, std::uint64_t b);

// ---------------------------------------------------------------------------
// The portable type: schoolbook arithmetic on the two words.

template <>
constexpr PortableUint128 from_words<PortableUint128>(std::uint64_t high, std::uint64_t low) {
    return PortableUint128{high, low};
}

// Four products of 32-bit halves. The three partial sums that meet in the
// middle word stay below 3 * 2^32, so they add without a lost carry.
template <>
constexpr PortableUint128 product<PortableUint128>(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t half_mask = 0xFFFFFFFF;
    auto a_low = static_cast<std::uint32_t>(a);
    auto a_high = static_cast<std::uint32_t>(a >> 32);
    auto b_low = static_cast<std::uint32_t>(b);
    auto b_high = static_cast<std::uint32_t>(b >> 32);
    std::uint64_t low_low = std::uint64_t{a_low} * b_low;
    std::uint64_t low_high = std::uint64_t{a_low} * b_high;
    std::uint64_t high_low = std::uint64_t{a_high} * b_low;
    std::uint64_t high_high = std::uint64_t{a_high} * b_high;
    std::uint64_t middle = (low_low >> 32) + (low_high & half_mask) + (high_low & half_mask);
    return PortableUint128{high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32),
                           (middle << 32) | (low_low & half_mask)};
}

constexpr std::uint64_t high(PortableUint128 x) { return x.high; }
constexpr std::uint64_t low(PortableUint128 x) { return x.low; }

constexpr PortableUint128 add(PortableUint128 x, PortableUint128 y) {
    std::uint64_t low = x.low + y.low;
    std::uint64_t carry = low < x.low;
    return PortableUint128{x.high + y.high + carry, low};
}

// Modulo 2^128, as for the native type.
constexpr PortableUint128 subtract(PortableUint128 x, PortableUint128 y) {
    std::uint64_t borrow = x.low < y.low;
    return PortableUint128{x.high - y.high - borrow, x.low - y.low};
}

// count from 0 to 127.
constexpr PortableUint128 shift_left(PortableUint128 x, int count) {
    if (count == 0) return x;
    if (count >= 64) return PortableUint128{x.low << (count - 64), 0};
    return PortableUint128{(x.high << count) | (x.low >> (64 - count)), x.low << count};
}

// count from 0 to 127.
constexpr PortableUint128 shift_right(PortableUint128 x, int count) {
    if (count == 0) return x;
    if (count >= 64) return PortableUint128{0, x.high >> (count - 64)};
    return PortableUint128{x.high >> count, (x.low >> count) | (x.high << (64 - count))};
}

// x modulo 2^count, count from 0 to 127.
constexpr PortableUint128 low_bits(PortableUint128 x, int count) {
    if (count == 0) return PortableUint128{0, 0};
    if (count >= 64) return PortableUint128{x.high & ((std::uint64_t{1} << (count - 64)) - 1), x.low};
    return PortableUint128{0, x.low & ((std::uint64_t{1} << count) - 1)};
}

constexpr bool is_zero(PortableUint128 x) { return (x.high | x.low) == 0; }
constexpr bool equal(PortableUint128 x, PortableUint128 y) { return x.high == y.high && x.low == y.low; }
constexpr bool less(PortableUint128 x, PortableUint128 y) {
    return x.high < y.high || (x.high == y.high && x.low < y.low);
}

// 0 to 128.
constexpr int leading_zeros(PortableUint128 x) {
    return x.high != 0 ? std::countl_zero(x.high) : 64 + std::countl_zero(x.low);
}

// x / divisor, with x % divisor in *remainder, for a divisor above the high
// word of x (so that the quotient fits in 64 bits).
//
// Long division in base 2^32 (Knuth's algorithm D) on a divisor shifted until
// its top bit is set: each of the two quotient digits is first estimated from
// the leading digits by a 64-by-32-bit division and is then at most two too
// large; comparing with the next digit puts it right.
constexpr std::uint64_t divide(PortableUint128 x, std::uint64_t divisor, std::uint64_t* remainder) {
    constexpr std::uint64_t base = std::uint64_t{1} << 32;
    const int shift = std::countl_zero(divisor);
    const std::uint64_t v = divisor << shift;
    const std::uint64_t v_high = v >> 32;
    const std::uint64_t v_low = v & (base - 1);
    // The dividend shifted alike: three and a half words of 32 bits, the top
    // two (u_top) below v.
    const std::uint64_t u_top = shift == 0 ? x.high : (x.high << shift) | (x.low >> (64 - shift));
    const std::uint64_t u_low = x.low << shift;
    const std::uint64_t u1 = u_low >> 32;
    const std::uint64_t u0 = u_low & (base - 1);

    std::uint64_t q1 = u_top / v_high;
    std::uint64_t rest = u_top - q1 * v_high;
    while (q1 >= base || q1 * v_low > ((rest << 32) | u1)) {
        --q1;
        rest += v_high;
        if (rest >= base) break;
    }
    // The partial remainder after the first digit, below v (the top bits of
    // both terms, lost to the word, cancel).
    const std::uint64_t middle = (u_top << 32) + u1 - q1 * v;

    std::uint64_t q0 = middle / v_high;
    rest = middle - q0 * v_high;
    while (q0 >= base || q0 * v_low > ((rest << 32) | u0)) {
        --q0;
        rest += v_high;
        if (rest >= base) break;
    }
    *remainder = ((middle << 32) + u0 - q0 * v) >> shift;
    return (q1 << 32) | q0;
}

// ---------------------------------------------------------------------------
// The native type: the compiler's own operations.

#if defined(ELIMIT_HAS_NATIVE_UINT128)

template <>
constexpr NativeUint128 from_words<NativeUint128>(std::uint64_t high, std::uint64_t low) {
    return (NativeUint128{high} << 64) | low;
}

template <>
constexpr NativeUint128 product<NativeUint128>(std::uint64_t a, std::uint64_t b) {
    return NativeUint128{a} * b;
}

constexpr std::uint64_t high(NativeUint128 x) { return static_cast<std::uint64_t>(x >> 64); }
constexpr std::uint64_t low(NativeUint128 x) { return static_cast<std::uint64_t>(x); }
constexpr NativeUint128 add(NativeUint128 x, NativeUint128 y) { return x + y; }
constexpr NativeUint128 subtract(NativeUint128 x, NativeUint128 y) { return x - y; }
constexpr NativeUint128 shift_left(NativeUint128 x, int count) { return x << count; }
constexpr NativeUint128 shift_right(NativeUint128 x, int count) { return x >> count; }
constexpr NativeUint128 low_bits(NativeUint128 x, int count) { return x & ((NativeUint128{1} << count) - 1); }
constexpr bool is_zero(NativeUint128 x) { return x == 0; }
constexpr bool equal(NativeUint128 x, NativeUint128 y) { return x == y; }
constexpr bool less(NativeUint128 x, NativeUint128 y) { return x < y; }
constexpr int leading_zeros(NativeUint128 x) {
    auto top = static_cast<std::uint64_t>(x >> 64);
    return top != 0 ? std::countl_zero(top) : 64 + std::countl_zero(static_cast<std::uint64_t>(x));
}
constexpr std::uint64_t divide(NativeUint128 x, std::uint64_t divisor, std::uint64_t* remainder) {
    *remainder = static_cast<std::uint64_t>(x % divisor);
    return static_cast<std::uint64_t>(x / divisor);
}

#endif

}  // namespace arithmetic::wide
