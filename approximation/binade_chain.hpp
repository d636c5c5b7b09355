#pragma once

#include <cstdint>

#include "approximation/arithmetic_rule.hpp"
#include "arithmetic/binary64.hpp"
#include "arithmetic/uint128.hpp"

// A chain inside a binade, in integers, and the one step that leaves it.
//
// The running product is e = m * 2^(E-52) with m in [2^52, 2^53), the factor
// is f = 1 + d * 2^-52 with d its 52-bit fraction field. The exact product is
// 2^(E-52) * (m + m*d / 2^52). While m * (2^52 + d) < 2^105 it stays below
// 2^(E+1), so its 64-bit significand has the unit 2^(E-63):
//   first rounding:  r = round(m*d / 2^41), ties to even r (m * 2^11 is even),
//   second rounding: m + r / 2^11 rounded to an integer, ties to even.
// The new significand is m plus an increment that depends on m*d alone
// (binade_increment). It may be exactly 2^53, which is the value 2^(E+1).
//
// The chain keeps this form while the factor lies in [1, 2) and the product
// is a positive normal number: the product then only grows, so it leaves a
// binade only upwards, by the one step from above the binade limit, and that
// step goes through the general operation.
namespace approximation::detail {

// Where the ties lie. With m*d = a * 2^52 + low (low below 2^52), the first
// rounding keeps the 11 bits of low below the binary64 unit and rounds off the
// 41 under them; it lands exactly halfway between two binary64 values when
// low lies in [2^51 - 2^40, 2^51 + 2^40], the tie zone of a.
constexpr std::uint64_t two_52 = std::uint64_t{1} << 52;
constexpr std::uint64_t tie_low_offset = (std::uint64_t{1} << 51) - (std::uint64_t{1} << 40);
constexpr std::uint64_t tie_high_offset = (std::uint64_t{1} << 51) + (std::uint64_t{1} << 40);
constexpr std::uint64_t tie_width = tie_high_offset - tie_low_offset;  // 2^41

// The binary64 value with the given exponent field (in place) and significand
// m in [2^52, 2^53]; m = 2^53 is the next power of two.
inline double compose(std::uint64_t exponent_bits, std::uint64_t m) {
    return arithmetic::binary64_from_bits(exponent_bits + m - arithmetic::binary64::implicit_bit);
}

// Whether the chain from e by factor has the integer form: a factor in [1, 2)
// and a positive normal product.
inline bool in_integer_form(double e, double factor) {
    return arithmetic::binary64::is_factor_in_one_to_two(arithmetic::binary64_bits(factor)) &&
           arithmetic::binary64::is_positive_normal(arithmetic::binary64_bits(e));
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
// With m*d = a * 2^52 + low, the two roundings give
//   q = a      for low below 2^51 - 2^40,
//   q = a + 1  for low above 2^51 + 2^40,
//   in the tie zone between: whichever of a and a + 1 makes m + q even.
// Multiplying by d * 2^12 puts a in the high word of the product and low in
// the top 52 bits of its low word, so both tests are comparisons of the low
// word that do not wait for a; clearing the lowest bit of m + a + 1 picks the
// even one in the tie zone.
template <typename Wide = arithmetic::uint128>
std::uint64_t binade_increment(std::uint64_t m, std::uint64_t d) {
    constexpr std::uint64_t tie_start = tie_low_offset << 12;
    constexpr std::uint64_t tie_span = tie_width << 12;
    Wide x = arithmetic::wide::product<Wide>(m, d << 12);
    std::uint64_t a = arithmetic::wide::high(x);
    std::uint64_t low = arithmetic::wide::low(x);
    std::uint64_t up = low >= tie_start;
    std::uint64_t tie = low - tie_start <= tie_span;
    return ((m + up + a) & ~tie) - m;
}

// A compounding factor in [1, 2) as the chain inside a binade takes it,
// formed once per factor: its fraction field and the binade limit, which is
// the same in every binade. The chain, the runs and the zone walk all start
// from it.
struct ChainFactor {
    double value;
    std::uint64_t d;      // the factor's fraction field
    std::uint64_t limit;  // binade_limit(d)
};

// The factor's state; the factor lies in [1, 2).
template <typename Wide = arithmetic::uint128>
ChainFactor chain_factor(double factor) {
    const std::uint64_t d = arithmetic::binary64::fraction(arithmetic::binary64_bits(factor));
    return ChainFactor{factor, d, binade_limit<Wide>(d)};
}

// One chain in the integer form, with its integer steps in the 128-bit type
// Wide: arithmetic::PortableUint128 or, where the compiler has it,
// arithmetic::NativeUint128. The bits are the same in both.
template <typename Wide = arithmetic::uint128>
struct BinadeChain {
    ChainFactor factor;
    std::uint64_t exponent_bits;  // the product's exponent field, in place
    std::uint64_t m;              // the product's significand

    // The chain from e by the factor; in_integer_form(e, factor.value) must
    // hold.
    static BinadeChain start(double e, const ChainFactor& factor) {
        const std::uint64_t bits = arithmetic::binary64_bits(e);
        return BinadeChain{factor, bits & arithmetic::binary64::exponent_mask, arithmetic::binary64::significand(bits)};
    }

    // The same, with the factor's state formed here.
    static BinadeChain start(double e, double factor) { return start(e, chain_factor<Wide>(factor)); }

    double value() const { return compose(exponent_bits, m); }

    // Whether the next step stays inside the binade.
    bool inside() const { return m <= factor.limit; }

    // The integer step; inside() must hold.
    void step() { m += binade_increment<Wide>(m, factor.d); }

    // Integer steps while the chain stays inside its binade, count at most:
    // the number taken.
    std::uint64_t steps_inside(std::uint64_t count) {
        const std::uint64_t d = factor.d;
        const std::uint64_t limit = factor.limit;
        std::uint64_t left = count;
        while (left != 0 && m <= limit) {
            m += binade_increment<Wide>(m, d);
            --left;
        }
        return count - left;
    }

    // The step that leaves the binade (inside() false), through the general
    // operation; product is its result. The chain goes on in the binade above,
    // or returns false when the product is no longer a positive normal number:
    // an overflow to infinity, which the run never reaches.
    bool cross(double& product) {
        product = multiply_once(value(), factor.value);
        const std::uint64_t bits = arithmetic::binary64_bits(product);
        if (!arithmetic::binary64::is_positive_normal(bits)) return false;
        exponent_bits = bits & arithmetic::binary64::exponent_mask;
        m = arithmetic::binary64::significand(bits);
        return true;
    }
};

}  // namespace approximation::detail
