// The rendering against an exact reference: the rules of the fixed-notation
// rendering carried out on the binary64 value's exact value with big
// integers. Where the rules prescribe extended precision (the powers of ten,
// the scaling, the correction's comparisons), the reference rounds exact
// products and quotients to a 64-bit significand itself, to nearest with ties
// to even; nothing of the rendering or of the arithmetic under test is used.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "big_integers.hpp"
#include "fixed_notation_cases.hpp"
#include "report/fixed_notation.hpp"

namespace {

using test_big_integers::BigInteger;
using test_big_integers::Rounded;
using test_big_integers::round_to_64_bits;

// A nonzero extended-precision value: significand * 2^(top - 63), bit 63 of
// the significand set.
struct ExtendedValue {
    std::uint64_t significand;
    int top;
};

// integer * 2^scale, rounded to extended precision.
ExtendedValue rounded(const BigInteger& integer, int scale, bool sticky = false) {
    const Rounded r = round_to_64_bits(integer, sticky);
    return ExtendedValue{r.significand, r.top + scale};
}

ExtendedValue product(ExtendedValue a, ExtendedValue b) {
    const BigInteger exact =
        test_big_integers::multiply(test_big_integers::from_uint64(a.significand),
                                    test_big_integers::from_uint64(b.significand));
    return rounded(exact, (a.top - 63) + (b.top - 63));
}

// a / b: the quotient of a's significand, shifted up by 128 bits, by b's,
// found one bit at a time; it has 128 or 129 bits, and a nonzero remainder
// is the sticky part below them.
ExtendedValue quotient(ExtendedValue a, ExtendedValue b) {
    BigInteger q;
    std::uint64_t remainder = 0;
    for (int i = 191; i >= 0; --i) {
        const bool overflow = (remainder >> 63) != 0;
        const std::uint64_t next = i >= 128 ? (a.significand >> (i - 128)) & 1 : 0;
        remainder = (remainder << 1) | next;
        if (overflow || remainder >= b.significand) {
            remainder -= b.significand;
            test_big_integers::set_bit(q, i);
        }
    }
    return rounded(q, (a.top - 63) - (b.top - 63) - 128, remainder != 0);
}

int compare(ExtendedValue a, ExtendedValue b) {
    if (a.top != b.top) return a.top < b.top ? -1 : 1;
    if (a.significand != b.significand) return a.significand < b.significand ? -1 : 1;
    return 0;
}

// integer * 2^scale rounded to an integer, ties to the even one.
BigInteger nearest_integer(BigInteger integer, int scale) {
    if (scale >= 0) {
        for (int i = 0; i < scale; ++i) test_big_integers::multiply_by(integer, 2);
        return integer;
    }
    const int dropped = -scale;
    const bool half = test_big_integers::bit(integer, dropped - 1);
    bool below_half = false;
    for (int i = 0; i + 1 < dropped; ++i) below_half = below_half || test_big_integers::bit(integer, i);
    BigInteger kept;
    for (int i = dropped; i < test_big_integers::bit_length(integer); ++i) {
        if (test_big_integers::bit(integer, i)) test_big_integers::set_bit(kept, i - dropped);
    }
    if (half && (below_half || test_big_integers::bit(kept, 0))) {
        // kept + 1, limb by limb.
        std::uint64_t carry = 1;
        for (int i = 0; i < kept.size && carry != 0; ++i) {
            const std::uint64_t sum = std::uint64_t{kept.limbs[i]} + carry;
            kept.limbs[i] = static_cast<std::uint32_t>(sum);
            carry = sum >> 32;
        }
        if (carry != 0) kept.limbs[kept.size++] = 1;
    }
    return kept;
}

// The powers of ten as the rules build them: 10^(m mod 8), then one rounded
// product for each set bit of m from bit 3 to bit 12, by the extended value
// nearest to 10^8, 10^16, ... 10^4096; 10^-1 is 1 / 10 rounded.
struct Powers {
    ExtendedValue factors[10];
};

const Powers& powers() {
    static const Powers table = [] {
        Powers p{};
        for (int bit = 3; bit <= 12; ++bit) {
            p.factors[bit - 3] = rounded(test_big_integers::exact_power_of_ten(1 << bit), 0);
        }
        return p;
    }();
    return table;
}

ExtendedValue power_of_ten(int m) {
    if (m < 0) return quotient(rounded(test_big_integers::from_uint64(1), 0), rounded(test_big_integers::from_uint64(10), 0));
    ExtendedValue power = rounded(test_big_integers::exact_power_of_ten(m % 8), 0);
    for (int bit = 3; bit <= 12; ++bit) {
        if ((m >> bit) & 1) power = product(power, powers().factors[bit - 3]);
    }
    return power;
}

// How often the random values reach each turn of the rules.
struct Coverage {
    long estimate_low = 0;
    long estimate_high = 0;
    long ten_to_the_n = 0;
    long integer_from_two_to_the_63 = 0;
    long two_roundings_differ = 0;
    long exponent_form = 0;
    long subnormal = 0;
    long zero_after_scaling = 0;
};

std::string zero_digits(int places) { return std::string(places + 1 < 40 ? places + 1 : 40, '0'); }

std::string reference_text(std::uint64_t bits, int places, Coverage& coverage) {
    const bool negative = (bits >> 63) != 0;
    const std::uint64_t biased = (bits >> 52) & 0x7FF;
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const std::string sign = negative ? "-" : "";
    if (biased == 0x7FF) return std::string(negative ? "-" : "+") + (fraction != 0 ? "NAN" : "INF");
    if (places < 0) places = 0;
    if (places > 40) places = 40;

    // a = mantissa * 2^scale exactly.
    const std::uint64_t mantissa = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    const int scale = biased == 0 ? -1074 : static_cast<int>(biased) - 1075;

    long long decimal_exponent = 1;
    std::string digits = zero_digits(places);
    if (mantissa != 0) {
        if (biased == 0) ++coverage.subnormal;
        const BigInteger exact_mantissa = test_big_integers::from_uint64(mantissa);
        const int length = test_big_integers::bit_length(exact_mantissa);
        const long long e2 = scale + length - 1;
        const long long t = static_cast<long long>(((mantissa << (53 - length)) >> 45) & 0x7F);
        const long long sum = 19728 * e2 + 154 * t;
        long long d = sum / 65536 + (sum > 0 && sum % 65536 != 0 ? 1 : 0);  // the ceiling
        long long n = d + places;
        if (n >= 0) {
            if (n > 19) n = 19;
            const long long k = n - d;
            const ExtendedValue a = rounded(exact_mantissa, scale);
            ExtendedValue x = a;
            if (k > 0) x = product(a, power_of_ten(static_cast<int>(k)));
            if (k < 0) x = quotient(a, power_of_ten(static_cast<int>(-k)));
            if (compare(x, power_of_ten(static_cast<int>(n))) > 0) {
                ++d;
                ++n;
                ++coverage.estimate_low;
            } else if (compare(x, power_of_ten(static_cast<int>(n - 1))) < 0) {
                --d;
                --n;
                ++coverage.estimate_high;
            }
            if (n >= 0) {
                if (x.top >= 63) ++coverage.integer_from_two_to_the_63;
                const BigInteger integer =
                    nearest_integer(test_big_integers::from_uint64(x.significand), x.top - 63);
                EXPECT_LE(test_big_integers::bit_length(integer), 64) << std::hex << bits;
                if (k > 0) {
                    const BigInteger once = nearest_integer(
                        test_big_integers::multiply(exact_mantissa, test_big_integers::exact_power_of_ten(static_cast<int>(k))),
                        scale);
                    if (test_big_integers::compare(once, integer) != 0) ++coverage.two_roundings_differ;
                }
                const std::string decimal = test_big_integers::decimal(integer);
                if (test_big_integers::compare(integer, test_big_integers::exact_power_of_ten(static_cast<int>(n))) == 0) {
                    ++coverage.ten_to_the_n;
                    digits = decimal;  // "1" and n zeros
                    decimal_exponent = d + 1;
                } else if (test_big_integers::is_zero(integer)) {
                    ++coverage.zero_after_scaling;
                } else {
                    EXPECT_EQ(static_cast<long long>(decimal.size()), n) << std::hex << bits;
                    digits = decimal;
                    decimal_exponent = d;
                }
            }
        }
    }

    const long long wanted = decimal_exponent + places < 40 ? decimal_exponent + places : 40;
    while (static_cast<long long>(digits.size()) < wanted) digits += '0';
    const auto before_point = static_cast<std::size_t>(decimal_exponent);
    if (decimal_exponent <= 0) {
        return sign + "0." + std::string(static_cast<std::size_t>(-decimal_exponent), '0') + digits;
    }
    if (decimal_exponent <= 40) {
        if (digits.size() == before_point) return sign + digits;
        return sign + digits.substr(0, before_point) + "." + digits.substr(before_point);
    }
    ++coverage.exponent_form;
    return sign + digits.substr(0, 1) + "." + digits.substr(1) + "e+" + std::to_string(decimal_exponent - 1);
}

std::string rendered(std::uint64_t bits, int places) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    char out[report::fixed_text_capacity];
    const std::size_t length = report::render_fixed(value, places, out);
    EXPECT_LE(length, report::fixed_text_capacity);
    return std::string(out, length);
}

std::uint64_t bits_of(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Random bit patterns of several kinds, so that every exponent, subnormals,
// zeros, infinities, NaNs, values next to powers of ten and values with few
// significant bits (ties) all occur often.
std::uint64_t random_pattern(std::mt19937_64& random) {
    std::uint64_t word = random();
    std::uint64_t sign = (random() & 1) << 63;
    constexpr std::uint64_t exponent_mask = std::uint64_t{0x7FF} << 52;
    constexpr std::uint64_t fraction_mask = (std::uint64_t{1} << 52) - 1;
    switch (random() % 8) {
        case 0:
            return word;
        case 1:
        case 2:
            return sign | ((random() % 2048) << 52) | (word & fraction_mask);
        case 3:  // subnormal with 1 to 52 significant bits
            return sign | ((word & fraction_mask) >> (random() % 52)) | 1;
        case 4: {  // zero, infinity or NaN
            std::uint64_t kind = random() % 4;
            if (kind == 0) return sign;
            if (kind == 1) return sign | exponent_mask;
            return sign | exponent_mask | ((word & fraction_mask) | 1);
        }
        case 5:
        case 6: {  // within a few units of the last place of 10^j
            char text[16];
            std::snprintf(text, sizeof text, "1e%d", static_cast<int>(random() % 632) - 323);
            std::uint64_t near = bits_of(std::strtod(text, nullptr));
            auto offset = static_cast<std::int64_t>(random() % 9) - 4;
            if (offset < 0 && near < static_cast<std::uint64_t>(-offset)) offset = 0;
            return sign | (near + static_cast<std::uint64_t>(offset));
        }
        default:  // few significant bits: exact halves after scaling
            return sign | ((random() % 2048) << 52) | (word & fraction_mask & ~((std::uint64_t{1} << (20 + random() % 33)) - 1));
    }
}

// Random values of every kind, and every count of places from below 0 to
// above 40: the rendering prints what the rules give.
TEST(RenderFixedReference, AgreesOnRandomValues) {
    std::mt19937_64 random(0x5EED2718281828ull);
    Coverage coverage;
    int failures = 0;
    constexpr long cases = 200000;
    for (long i = 0; i < cases && failures < 10; ++i) {
        const std::uint64_t bits = random_pattern(random);
        const int places = static_cast<int>(random() % 48) - 2;
        const std::string expected = reference_text(bits, places, coverage);
        const std::string actual = rendered(bits, places);
        if (actual != expected) {
            ++failures;
            ADD_FAILURE() << "bits " << std::hex << std::uppercase << bits << std::dec << ", places " << places
                          << ": \"" << actual << "\", expected \"" << expected << "\"";
        }
    }
    EXPECT_GT(coverage.estimate_low, 0);
    EXPECT_GT(coverage.ten_to_the_n, 0);
    EXPECT_GT(coverage.integer_from_two_to_the_63, 0);
    EXPECT_GT(coverage.two_roundings_differ, 0);
    EXPECT_GT(coverage.exponent_form, 0);
    EXPECT_GT(coverage.subnormal, 0);
    EXPECT_GT(coverage.zero_after_scaling, 0);
    // An estimate one too high occurs only below 10^-117, where the digit
    // count is already negative: the reference keeps the rule's downward
    // correction, and the rendering, which has none, still agrees.
    EXPECT_EQ(coverage.estimate_high, 0);
}

// The reference follows the rules' own examples, the ones that turn on the
// extended-precision roundings included: it is checked here against the
// same table as the rendering.
TEST(RenderFixedReference, GivesTheTextsOfTheEdgeCases) {
    Coverage coverage;
    for (const fixed_notation_cases::RenderCase& c : fixed_notation_cases::edge_cases) {
        EXPECT_EQ(reference_text(c.bits, c.places, coverage), c.text)
            << std::hex << std::uppercase << "bits " << c.bits << std::dec << ", places " << c.places << ": "
            << c.pins;
    }
}

}  // namespace
