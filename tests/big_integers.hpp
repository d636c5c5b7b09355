#pragma once

// Unsigned integers of any size up to 14,080 bits, for tests that need exact
// values: powers of ten up to 10^4096 (13,607 bits), products of significands,
// and their rounding to a 64-bit significand. Written for clarity, not speed,
// and sharing nothing with the arithmetic under test.

#include <array>
#include <cstdint>
#include <string>

namespace test_big_integers {

// Little-endian 32-bit limbs; size counts the limbs in use (at least 1).
struct BigInteger {
    std::array<std::uint32_t, 440> limbs{};
    int size = 1;
};

inline BigInteger from_uint64(std::uint64_t value) {
    BigInteger result;
    result.limbs[0] = static_cast<std::uint32_t>(value);
    result.limbs[1] = static_cast<std::uint32_t>(value >> 32);
    result.size = result.limbs[1] != 0 ? 2 : 1;
    return result;
}

inline bool is_zero(const BigInteger& value) { return value.size == 1 && value.limbs[0] == 0; }

inline void trim(BigInteger& value) {
    while (value.size > 1 && value.limbs[value.size - 1] == 0) --value.size;
}

inline void multiply_by(BigInteger& value, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < value.size; ++i) {
        std::uint64_t product = std::uint64_t{value.limbs[i]} * factor + carry;
        value.limbs[i] = static_cast<std::uint32_t>(product);
        carry = product >> 32;
    }
    if (carry != 0) value.limbs[value.size++] = static_cast<std::uint32_t>(carry);
    trim(value);
}

// Schoolbook product; the sizes together must stay within the limbs.
inline BigInteger multiply(const BigInteger& a, const BigInteger& b) {
    BigInteger product;
    product.size = a.size + b.size;
    for (int i = 0; i < a.size; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < b.size; ++j) {
            std::uint64_t sum = std::uint64_t{a.limbs[i]} * b.limbs[j] + product.limbs[i + j] + carry;
            product.limbs[i + j] = static_cast<std::uint32_t>(sum);
            carry = sum >> 32;
        }
        product.limbs[i + b.size] = static_cast<std::uint32_t>(carry);
    }
    trim(product);
    return product;
}

inline BigInteger exact_power_of_ten(int m) {
    BigInteger value = from_uint64(1);
    for (int i = 0; i < m; ++i) multiply_by(value, 10);
    return value;
}

inline bool bit(const BigInteger& value, int index) {
    if (index < 0 || index / 32 >= value.size) return false;
    return ((value.limbs[index / 32] >> (index % 32)) & 1) != 0;
}

inline void set_bit(BigInteger& value, int index) {
    while (value.size <= index / 32) value.limbs[value.size++] = 0;
    value.limbs[index / 32] |= std::uint32_t{1} << (index % 32);
}

inline int bit_length(const BigInteger& value) {
    std::uint32_t top = value.limbs[value.size - 1];
    int length = (value.size - 1) * 32;
    while (top != 0) {
        ++length;
        top >>= 1;
    }
    return length;
}

// -1, 0 or 1 as a is below, equal to or above b.
inline int compare(const BigInteger& a, const BigInteger& b) {
    if (a.size != b.size) return a.size < b.size ? -1 : 1;
    for (int i = a.size - 1; i >= 0; --i) {
        if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
    }
    return 0;
}

// The quotient of a division by 10, which replaces value; returns the remainder.
inline std::uint32_t divide_by_ten(BigInteger& value) {
    std::uint64_t remainder = 0;
    for (int i = value.size - 1; i >= 0; --i) {
        const std::uint64_t part = (remainder << 32) | value.limbs[i];
        value.limbs[i] = static_cast<std::uint32_t>(part / 10);
        remainder = part % 10;
    }
    trim(value);
    return static_cast<std::uint32_t>(remainder);
}

inline std::string decimal(BigInteger value) {
    std::string reversed;
    do {
        reversed += static_cast<char>('0' + divide_by_ten(value));
    } while (!is_zero(value));
    return std::string(reversed.rbegin(), reversed.rend());
}

// A nonzero integer rounded to a 64-bit significand, to nearest with ties to
// even: integer ~ significand * 2^(top - 63), where top is the position of
// the leading bit after rounding. sticky stands for a nonzero part below the
// integer's last bit (a remainder of a division), which counts as above any
// tie; it needs an integer of more than 64 bits, whose last bit lies below
// the significand's.
struct Rounded {
    std::uint64_t significand;  // bit 63 set
    int top;
    bool exact;
};

inline Rounded round_to_64_bits(const BigInteger& integer, bool sticky = false) {
    const int length = bit_length(integer);
    const int lowest_kept = length > 64 ? length - 64 : 0;
    std::uint64_t top = 0;
    for (int i = length - 1; i >= lowest_kept; --i) top = (top << 1) | (bit(integer, i) ? 1 : 0);
    top <<= 64 - (length - lowest_kept);
    const bool half = bit(integer, lowest_kept - 1);
    bool below_half = sticky;
    for (int i = 0; i + 1 < lowest_kept; ++i) below_half = below_half || bit(integer, i);
    int exponent = length - 1;
    if (half && (below_half || (top & 1) != 0)) {
        ++top;
        if (top == 0) {
            top = std::uint64_t{1} << 63;
            ++exponent;
        }
    }
    return Rounded{top, exponent, !half && !below_half};
}

}  // namespace test_big_integers
