#include "arithmetic/extended.hpp"

#include <bit>

namespace arithmetic {

namespace {

constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;

constexpr Extended zero(bool sign) { return Extended{sign, 0, 0}; }

int leading_zeros(uint128 value) {
    auto high = static_cast<std::uint64_t>(value >> 64);
    if (high != 0) return std::countl_zero(high);
    return 64 + std::countl_zero(static_cast<std::uint64_t>(value));
}

// Shifts right by any amount, folding every bit shifted out into the lowest
// bit of the result ("jamming"), so that rounding still sees them.
uint128 shift_right_jamming(uint128 value, int count) {
    if (count <= 0) return value;
    if (count >= 128) return value != 0 ? 1 : 0;
    uint128 lost = value & ((uint128{1} << count) - 1);
    return (value >> count) | (lost != 0 ? 1 : 0);
}

}  // namespace

std::uint64_t binary64_bits(double value) { return std::bit_cast<std::uint64_t>(value); }

double binary64_from_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

Extended round_and_pack(bool sign, std::int32_t exponent, uint128 significand, bool sticky) {
    if (significand == 0) return zero(sign);  // sticky alone never occurs without a value
    int shift = leading_zeros(significand);
    significand <<= shift;
    exponent -= shift;

    auto high = static_cast<std::uint64_t>(significand >> 64);
    auto low = static_cast<std::uint64_t>(significand) | (sticky ? 1 : 0);
    bool round_up = low > top_bit || (low == top_bit && (high & 1) != 0);
    if (round_up) {
        ++high;
        if (high == 0) {  // carried out of the top: the significand is 2^64
            high = top_bit;
            ++exponent;
        }
    }
    return Extended{sign, exponent, high};
}

Extended from_binary64(double value) {
    std::uint64_t bits = binary64_bits(value);
    bool sign = (bits >> 63) != 0;
    auto biased = static_cast<std::int32_t>((bits >> 52) & 0x7FF);
    std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0) {
        if (fraction == 0) return zero(sign);
        // Subnormal: fraction * 2^-1074, normalised exactly.
        int shift = std::countl_zero(fraction);
        return Extended{sign, -1074 + 63 - shift, fraction << shift};
    }
    std::uint64_t significand = (fraction | (std::uint64_t{1} << 52)) << 11;
    return Extended{sign, biased - 1023, significand};
}

Extended from_uint64(std::uint64_t value) {
    if (value == 0) return zero(false);
    int shift = std::countl_zero(value);
    return Extended{false, 63 - shift, value << shift};
}

double to_binary64(Extended value) {
    std::uint64_t sign = value.sign ? top_bit : 0;
    if (value.significand == 0) return binary64_from_bits(sign);

    // Bits kept: 53 for a normal result, fewer below the normal range.
    std::int32_t exponent = value.exponent;
    int dropped = 11;
    if (exponent < -1022) dropped += -1022 - exponent;
    uint128 wide = uint128{value.significand};
    std::uint64_t kept;
    bool round_up;
    if (dropped >= 66) {
        kept = 0;
        round_up = false;  // below half the smallest subnormal
    } else {
        kept = static_cast<std::uint64_t>(wide >> dropped);
        uint128 rest = wide & ((uint128{1} << dropped) - 1);
        uint128 half = uint128{1} << (dropped - 1);
        round_up = rest > half || (rest == half && (kept & 1) != 0);
    }
    if (round_up) ++kept;

    if (exponent < -1022) {
        // Subnormal or, after rounding up, the smallest normal: the field
        // layout makes a carry into bit 52 give exactly the right encoding.
        return binary64_from_bits(sign | kept);
    }
    if (kept >> 53) {  // rounded up to the next power of two
        kept >>= 1;
        ++exponent;
    }
    if (exponent > 1023) return binary64_from_bits(sign | (std::uint64_t{0x7FF} << 52));
    auto biased = static_cast<std::uint64_t>(exponent + 1023);
    return binary64_from_bits(sign | (biased << 52) | (kept & ((std::uint64_t{1} << 52) - 1)));
}

Extended multiply(Extended a, Extended b) {
    bool sign = a.sign != b.sign;
    if (a.significand == 0 || b.significand == 0) return zero(sign);
    uint128 product = uint128{a.significand} * b.significand;
    // a * b = product * 2^(ea + eb - 126) = product * 2^((ea + eb + 1) - 127)
    return round_and_pack(sign, a.exponent + b.exponent + 1, product, false);
}

Extended divide(Extended a, Extended b) {
    bool sign = a.sign != b.sign;
    if (a.significand == 0) return zero(sign);
    // First 64 quotient bits: shift the dividend so the quotient lies in [2^63, 2^64).
    int shift = a.significand >= b.significand ? 63 : 64;
    uint128 dividend = uint128{a.significand} << shift;
    uint128 first = dividend / b.significand;
    auto remainder = static_cast<std::uint64_t>(dividend % b.significand);
    // The next 64 bits from the remainder, which is below the divisor.
    uint128 next_dividend = uint128{remainder} << 64;
    uint128 second = next_dividend / b.significand;
    bool sticky = next_dividend % b.significand != 0;
    // a / b = (first * 2^64 + second + ...) * 2^(ea - eb - shift - 64)
    uint128 quotient = (first << 64) | second;
    return round_and_pack(sign, a.exponent - b.exponent - shift + 63, quotient, sticky);
}

Extended add(Extended a, Extended b) {
    if (b.significand == 0) {
        if (a.significand == 0) return zero(a.sign && b.sign);
        return a;
    }
    if (a.significand == 0) return b;
    // Order by magnitude: a is the larger one from here on.
    bool swap = a.exponent < b.exponent ||
                (a.exponent == b.exponent && a.significand < b.significand);
    if (swap) {
        Extended t = a;
        a = b;
        b = t;
    }
    // Both significands placed at bit 126 and below, leaving room for a carry:
    // value = wide * 2^(exponent - 126) = wide * 2^((exponent + 1) - 127).
    uint128 larger = uint128{a.significand} << 63;
    uint128 smaller = shift_right_jamming(uint128{b.significand} << 63, a.exponent - b.exponent);
    if (a.sign == b.sign) return round_and_pack(a.sign, a.exponent + 1, larger + smaller, false);
    if (larger == smaller) return zero(false);
    // A jammed lowest bit stands for a nonzero remainder below; subtracting it
    // along with the rest keeps the difference exact up to a sticky remainder.
    return round_and_pack(a.sign, a.exponent + 1, larger - smaller, false);
}

int compare(Extended a, Extended b) {
    bool a_zero = a.significand == 0;
    bool b_zero = b.significand == 0;
    if (a_zero && b_zero) return 0;
    if (a_zero) return b.sign ? 1 : -1;
    if (b_zero) return a.sign ? -1 : 1;
    if (a.sign != b.sign) return a.sign ? -1 : 1;
    int magnitude = 0;
    if (a.exponent != b.exponent) {
        magnitude = a.exponent < b.exponent ? -1 : 1;
    } else if (a.significand != b.significand) {
        magnitude = a.significand < b.significand ? -1 : 1;
    }
    return a.sign ? -magnitude : magnitude;
}

std::uint64_t round_to_uint64(Extended value) {
    if (value.significand == 0) return 0;
    if (value.exponent >= 63) return value.significand << (value.exponent - 63);
    if (value.exponent < -1) return 0;  // below one half
    int shift = 63 - value.exponent;    // 1 to 64 fraction bits
    uint128 wide = uint128{value.significand};
    auto whole = static_cast<std::uint64_t>(wide >> shift);
    uint128 fraction = wide & ((uint128{1} << shift) - 1);
    uint128 half = uint128{1} << (shift - 1);
    if (fraction > half || (fraction == half && (whole & 1) != 0)) ++whole;
    return whole;
}

}  // namespace arithmetic
