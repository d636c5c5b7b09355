#include "arithmetic/extended.hpp"

#include <bit>

namespace arithmetic {

namespace {

constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;

constexpr Extended zero(bool sign) { return Extended{sign, 0, 0}; }

uint128 widen(std::uint64_t value) { return wide::from_uint64<uint128>(value); }

// Shifts right by any amount, folding every bit shifted out into the lowest
// bit of the result ("jamming"), so that rounding still sees them.
uint128 shift_right_jamming(uint128 value, int count) {
    if (count <= 0) return value;
    if (count >= 128) return widen(wide::is_zero(value) ? 0 : 1);
    bool lost = !wide::is_zero(wide::low_bits(value, count));
    uint128 kept = wide::shift_right(value, count);
    return wide::from_words<uint128>(wide::high(kept), wide::low(kept) | (lost ? 1 : 0));
}

// A 64-bit significand with its lowest `dropped` bits (1 to 65) removed: the
// bits kept, plus one where the removed ones round them up (to nearest, ties
// to even).
std::uint64_t round_off_low_bits(std::uint64_t significand, int dropped) {
    uint128 value = widen(significand);
    std::uint64_t kept = wide::low(wide::shift_right(value, dropped));
    uint128 rest = wide::low_bits(value, dropped);
    uint128 half = wide::shift_left(widen(1), dropped - 1);
    bool round_up = wide::less(half, rest) || (wide::equal(rest, half) && (kept & 1) != 0);
    return kept + (round_up ? 1 : 0);
}

}  // namespace

Extended round_and_pack(bool sign, std::int32_t exponent, uint128 significand, bool sticky) {
    if (wide::is_zero(significand)) return zero(sign);  // sticky alone never occurs without a value
    int shift = wide::leading_zeros(significand);
    significand = wide::shift_left(significand, shift);
    exponent -= shift;

    std::uint64_t high = wide::high(significand);
    std::uint64_t low = wide::low(significand) | (sticky ? 1 : 0);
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
    bool sign = binary64::sign(bits);
    auto field = static_cast<std::int32_t>(binary64::exponent_field(bits));
    std::uint64_t fraction = binary64::fraction(bits);
    if (field == 0) {
        if (fraction == 0) return zero(sign);
        // Subnormal: fraction * 2^-1074, normalised exactly.
        int shift = std::countl_zero(fraction);
        return Extended{sign, -1074 + 63 - shift, fraction << shift};
    }
    return Extended{sign, field - static_cast<std::int32_t>(binary64::exponent_bias),
                    binary64::significand(bits) << 11};
}

Extended from_uint64(std::uint64_t value) {
    if (value == 0) return zero(false);
    int shift = std::countl_zero(value);
    return Extended{false, 63 - shift, value << shift};
}

double to_binary64(Extended value) {
    if (value.significand == 0) return binary64_from_bits(binary64::pack(value.sign, 0, 0));

    // Bits kept: 53 for a normal result, fewer below the normal range.
    std::int32_t exponent = value.exponent;
    int dropped = 11;
    if (exponent < -1022) dropped += -1022 - exponent;
    // From 66 dropped bits on the value is below half the smallest subnormal.
    std::uint64_t kept = dropped >= 66 ? 0 : round_off_low_bits(value.significand, dropped);

    if (exponent < -1022) {
        // Subnormal or, after rounding up, the smallest normal: the field
        // layout makes a carry into bit 52 give exactly the right encoding.
        return binary64_from_bits(binary64::pack(value.sign, 0, kept));
    }
    if (kept >> 53) {  // rounded up to the next power of two
        kept >>= 1;
        ++exponent;
    }
    if (exponent > 1023) return binary64_from_bits(binary64::pack(value.sign, binary64::top_field, 0));
    auto field = static_cast<std::uint64_t>(exponent + static_cast<std::int32_t>(binary64::exponent_bias));
    return binary64_from_bits(binary64::pack(value.sign, field, kept & binary64::fraction_mask));
}

Extended multiply(Extended a, Extended b) {
    bool sign = a.sign != b.sign;
    if (a.significand == 0 || b.significand == 0) return zero(sign);
    uint128 product = wide::product<uint128>(a.significand, b.significand);
    // a * b = product * 2^(ea + eb - 126) = product * 2^((ea + eb + 1) - 127)
    return round_and_pack(sign, a.exponent + b.exponent + 1, product, false);
}

Extended divide(Extended a, Extended b) {
    bool sign = a.sign != b.sign;
    if (a.significand == 0) return zero(sign);
    // First 64 quotient bits: shift the dividend so the quotient lies in [2^63, 2^64).
    int shift = a.significand >= b.significand ? 63 : 64;
    // The dividend's high word is below the divisor, whose top bit is set.
    uint128 dividend = wide::shift_left(widen(a.significand), shift);
    std::uint64_t remainder = 0;
    std::uint64_t first = wide::divide(dividend, b.significand, &remainder);
    // The next 64 bits from the remainder, which is below the divisor.
    std::uint64_t last_remainder = 0;
    std::uint64_t second = wide::divide(wide::from_words<uint128>(remainder, 0), b.significand, &last_remainder);
    bool sticky = last_remainder != 0;
    // a / b = (first * 2^64 + second + ...) * 2^(ea - eb - shift - 64)
    uint128 quotient = wide::from_words<uint128>(first, second);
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
    uint128 larger = wide::shift_left(widen(a.significand), 63);
    uint128 smaller = shift_right_jamming(wide::shift_left(widen(b.significand), 63), a.exponent - b.exponent);
    if (a.sign == b.sign) return round_and_pack(a.sign, a.exponent + 1, wide::add(larger, smaller), false);
    if (wide::equal(larger, smaller)) return zero(false);
    // A jammed lowest bit stands for a nonzero remainder below; subtracting it
    // along with the rest keeps the difference exact up to a sticky remainder.
    return round_and_pack(a.sign, a.exponent + 1, wide::subtract(larger, smaller), false);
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
    // 1 to 64 fraction bits. The value is below 2^64, so rounding up cannot
    // carry out of the word.
    return round_off_low_bits(value.significand, 63 - value.exponent);
}

}  // namespace arithmetic
