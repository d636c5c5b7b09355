#include <cstdint>

#include <gtest/gtest.h>

#include "arithmetic/extended.hpp"
#include "big_integers.hpp"
#include "report/decimal_scaling.hpp"

namespace {

using arithmetic::Extended;

using test_big_integers::exact_power_of_ten;

struct Nearest {
    Extended value;
    bool exact;
};

// The extended value nearest to a nonzero integer.
Nearest nearest_extended(const test_big_integers::BigInteger& integer) {
    const test_big_integers::Rounded rounded = test_big_integers::round_to_64_bits(integer);
    return Nearest{Extended{false, rounded.top, rounded.significand}, rounded.exact};
}

void expect_same(Extended actual, Extended expected, int m) {
    EXPECT_EQ(actual.sign, expected.sign) << "10^" << m;
    EXPECT_EQ(actual.exponent, expected.exponent) << "10^" << m;
    EXPECT_EQ(actual.significand, expected.significand) << std::hex << "10^" << std::dec << m;
}

// Every factor is derived from the exact power: the table holds the nearest
// extended value of 10^8, 10^16, ... 10^4096, and 10^8 and 10^16 are exact.
TEST(PowersOfTen, FactorsAreTheNearestValues) {
    for (int index = 0; index < report::power_of_ten_factor_count; ++index) {
        int m = 8 << index;
        Nearest nearest = nearest_extended(exact_power_of_ten(m));
        expect_same(report::power_of_ten_factors[index], nearest.value, m);
        if (m <= 16) {
            EXPECT_TRUE(nearest.exact) << "10^" << m;
        }
        expect_same(report::power_of_ten(m), nearest.value, m);
    }
}

TEST(PowersOfTen, ExactUpTo27) {
    for (int m = 0; m <= 27; ++m) {
        Nearest nearest = nearest_extended(exact_power_of_ten(m));
        ASSERT_TRUE(nearest.exact) << "10^" << m;
        expect_same(report::power_of_ten(m), nearest.value, m);
    }
    // The row lines' scale, kept as a constant.
    expect_same(report::ten_to_the_18, nearest_extended(exact_power_of_ten(18)).value, 18);
    // 10^28 = 2^28 * 5^28 needs 65 significant bits.
    EXPECT_FALSE(nearest_extended(exact_power_of_ten(28)).exact);
}

// Powers built from several factors round once per factor, so they need not
// be the nearest values; each step is still one correctly rounded product.
TEST(PowersOfTen, ComposedPowersRoundEachProduct) {
    const int ms[] = {28, 40, 100, 255, 308, 343, 1000, 4999, 8191};
    for (int m : ms) {
        Extended expected = arithmetic::from_uint64(1);
        for (int i = 0; i < m % 8; ++i) expected = arithmetic::multiply(expected, arithmetic::from_uint64(10));
        for (int bit_index = 3; bit_index <= 12; ++bit_index) {
            if ((m >> bit_index) & 1) {
                Nearest factor = nearest_extended(exact_power_of_ten(1 << bit_index));
                expected = arithmetic::multiply(expected, factor.value);
            }
        }
        expect_same(report::power_of_ten(m), expected, m);
    }
}

struct EstimateCase {
    std::int32_t binary_exponent;
    unsigned lead_bits;
    int estimate;
};

// The ceiling of an exact quotient, negative sums included.
TEST(DecimalExponentEstimate, CeilingOfTheExactQuotient) {
    const EstimateCase cases[] = {
        {1, 45, 1},         // 26658 / 65536
        {43, 17, 13},       // 850922 / 65536
        {0, 0, 0},          // exactly 0
        {-1, 0, 0},         // -0.30...
        {-4, 0, -1},        // -1.20...
        {-4, 127, 0},       // -0.90...
        {-10, 0, -3},       // -3.01...
        {-1074, 0, -323},   // -323.30...
        {1023, 127, 309},   // 308.24...
        {-1022, 0, -307},   // -307.65...
        {3, 0, 1},          // 0.90...
        {3, 64, 2},         // 1.05...
        {-8, 32, -2},       // -2.33...
    };
    for (const EstimateCase& c : cases) {
        EXPECT_EQ(report::estimate_decimal_exponent(c.binary_exponent, c.lead_bits), c.estimate)
            << "e2 " << c.binary_exponent << ", t " << c.lead_bits;
    }
}

struct LeadCase {
    std::uint64_t bits;
    int estimate;  // from e2 and t as noted
};

// The binary exponent and the seven bits after the leading 1, read from
// normal and subnormal values alike.
TEST(DecimalExponentEstimate, ReadsSubnormalsFromTheirLeadingOne) {
    const LeadCase cases[] = {
        {0x0000000000000001, -323},  // e2 = -1074, t = 0
        {0x0000000000000003, -322},  // e2 = -1073, t = 64: -322.84...
        {0x0000000000000081, -321},  // e2 = -1067, t = 1: -321.19...
        {0x0008000000000000, -307},  // e2 = -1023, t = 0: -307.95...
        {0x000FFFFFFFFFFFFF, -307},  // e2 = -1023, t = 127: -307.65...
        {0x3FE6666666666666, 0},     // e2 = -1, t = 51: -0.18...
        {0x4023FFFFFFFFFFFF, 1},     // e2 = 3, t = 31: 0.97...
        {0x4024000000000000, 1},     // e2 = 3, t = 32: 0.98..., one too low
    };
    for (const LeadCase& c : cases) {
        Extended magnitude = arithmetic::from_binary64(arithmetic::binary64_from_bits(c.bits));
        EXPECT_EQ(report::estimate_decimal_exponent(magnitude), c.estimate) << std::hex << c.bits;
    }
}

// Where the rendering scales (a digit count n = D + places of 0 or more,
// capped at 19), the first estimate D is never one too high: the scaled
// magnitude is at least 10^(n - 1). D depends only on the binary exponent
// and the seven lead bits, and so does the scaling for a given count of
// places; scaling by a fixed power rounds monotonically. So the smallest
// magnitude of every exponent and lead bits, 2^e2 * (1 + t / 128), tried with
// every count of places the rendering accepts, covers every binary64 value:
// an estimate one too high (below 10^-117) always leaves n below 0.
TEST(DecimalExponentEstimate, NeverTooHighWhereTheRenderingScales) {
    const Extended tenth = arithmetic::divide(arithmetic::from_uint64(1), arithmetic::from_uint64(10));
    long scaled = 0;
    long one_too_low = 0;
    for (std::int32_t e2 = -1074; e2 <= 1023; ++e2) {
        for (std::uint64_t t = 0; t < 128; ++t) {
            const Extended smallest{false, e2, (128 + t) << 56};
            const int estimate = report::estimate_decimal_exponent(smallest);
            for (int places = 0; places <= 40; ++places) {
                int count = estimate + places;
                if (count < 0) continue;
                if (count > 19) count = 19;
                const int k = count - estimate;
                Extended x = smallest;
                if (k > 0) x = arithmetic::multiply(smallest, report::power_of_ten(k));
                if (k < 0) x = arithmetic::divide(smallest, report::power_of_ten(-k));
                const Extended lower = count == 0 ? tenth : report::power_of_ten(count - 1);
                ASSERT_GE(arithmetic::compare(x, lower), 0) << "e2 " << e2 << ", t " << t << ", places " << places;
                ++scaled;
                if (arithmetic::compare(x, report::power_of_ten(count)) > 0) ++one_too_low;
            }
        }
    }
    EXPECT_GT(scaled, 0);
    EXPECT_GT(one_too_low, 0);
}

}  // namespace
