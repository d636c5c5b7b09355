// The chain inside a binade, in both 128-bit types: when it has the integer
// form, where its integer steps end, and its crossing of a binade, each
// against the general operation and the exact product worked out here.
#include "approximation/binade_chain.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "approximation/arithmetic_rule.hpp"
#include "rows/row_groups.hpp"
#include "rows/row_schedule.hpp"
#include "arithmetic/binary64.hpp"
#include "arithmetic/uint128.hpp"

namespace {

using approximation::multiply_once;
using rows::row_factor;
using approximation::detail::in_integer_form;
using arithmetic::binary64_bits;
using arithmetic::binary64_from_bits;
using arithmetic::binary64::implicit_bit;
namespace binary64 = arithmetic::binary64;
namespace wide = arithmetic::wide;

double bits(std::uint64_t pattern) { return binary64_from_bits(pattern); }

struct FormCase {
    const char* name;
    double e;
    double factor;
    bool integer_form;
};

TEST(BinadeChain, IntegerFormIsAFactorInOneToTwoAndAPositiveNormalProduct) {
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const FormCase cases[] = {
        {"the first row from 1", 1.0, bits(0x3FF000008637BD06), true},
        {"the factor 1", 1.0, 1.0, true},
        {"the largest factor below 2", 1.0, bits(0x3FFFFFFFFFFFFFFF), true},
        {"the least normal product", bits(0x0010000000000000), 1.5, true},
        {"the largest finite product", std::numeric_limits<double>::max(), 1.5, true},
        {"the factor 2", 1.0, 2.0, false},
        {"a factor below 1", 1.0, bits(0x3FEFFFFFFFFFFFFF), false},
        {"the factor -1.5", 1.0, -1.5, false},
        {"the factor 0", 1.0, 0.0, false},
        {"an infinite factor", 1.0, infinity, false},
        {"a NaN factor", 1.0, nan, false},
        {"a subnormal product", bits(0x000FFFFFFFFFFFFF), 1.5, false},
        {"a product of 0", 0.0, 1.5, false},
        {"a product of -0", -0.0, 1.5, false},
        {"a negative product", -1.0, 1.5, false},
        {"an infinite product", infinity, 1.5, false},
        {"a NaN product", nan, 1.5, false},
    };
    for (const FormCase& c : cases) EXPECT_EQ(in_integer_form(c.e, c.factor), c.integer_form) << c.name;
}

template <typename Wide>
class BinadeChainIn : public testing::Test {};

#if defined(ELIMIT_HAS_NATIVE_UINT128)
using WideTypes = testing::Types<arithmetic::PortableUint128, arithmetic::NativeUint128>;
#else
using WideTypes = testing::Types<arithmetic::PortableUint128>;
#endif
TYPED_TEST_SUITE(BinadeChainIn, WideTypes);

// Whether the exact product m * (2^52 + d) of a step stays below 2^105, that
// is, below the next power of two: from the definition, in 128 bits.
bool stays_in_binade(std::uint64_t m, std::uint64_t d) {
    const arithmetic::uint128 exact = wide::product<arithmetic::uint128>(m, implicit_bit + d);
    return wide::leading_zeros(exact) > 128 - 106;
}

// The factors of rows across the run (the first, the last stepped row and the
// first walked, the first with a double-rounded factor, the last), and
// factors far from the run's: 1.5, the least above 1, the largest below 2.
const double chain_factors[] = {
    row_factor(1), row_factor(93), row_factor(94), row_factor(6023), row_factor(rows::row_count),
    1.5,           bits(0x3FF0000000000001),            bits(0x3FFFFFFFFFFFFFFF),
};

// From significands at both ends of the binade and on either side of the
// limit, in binades high and low: the chain steps inside exactly while the
// exact product stays below the next power of two, its integer step is the
// general operation's, and its crossing gives the general operation's product
// and goes on in the binade above.
TYPED_TEST(BinadeChainIn, StepsInsideAndCrossesLikeTheGeneralOperation) {
    using Chain = approximation::detail::BinadeChain<TypeParam>;
    const std::uint64_t exponent_fields[] = {1, 1023, 1024, 2046};
    for (double factor : chain_factors) {
        const std::uint64_t d = binary64::fraction(binary64_bits(factor));
        const std::uint64_t limit = approximation::detail::binade_limit<TypeParam>(d);
        const std::uint64_t significands[] = {implicit_bit, implicit_bit + 1, limit - 1, limit, limit + 1,
                                              limit + 2,    2 * implicit_bit - 1};
        for (std::uint64_t field : exponent_fields) {
            for (std::uint64_t m : significands) {
                // By the largest factor below 2, limit - 1 lies below the binade;
                // by the least above 1, limit + 2 above it.
                if (m < implicit_bit || m >= 2 * implicit_bit) continue;
                const double e = bits(binary64::pack(false, field, m - implicit_bit));
                Chain chain = Chain::start(e, factor);
                ASSERT_EQ(chain.inside(), stays_in_binade(m, d)) << std::hex << binary64_bits(e) << " " << d;
                const std::uint64_t expected = binary64_bits(multiply_once(e, factor));
                if (chain.inside()) {
                    chain.step();
                    EXPECT_EQ(binary64_bits(chain.value()), expected) << std::hex << binary64_bits(e) << " " << d;
                    continue;
                }
                double product = 0;
                const bool in_form = chain.cross(product);
                EXPECT_EQ(binary64_bits(product), expected) << std::hex << binary64_bits(e) << " " << d;
                EXPECT_EQ(in_form, field < 2046) << std::hex << binary64_bits(e) << " " << d;
                if (!in_form) continue;
                EXPECT_EQ(binary64::exponent_field(binary64_bits(product)), field + 1);
                EXPECT_EQ(binary64_bits(chain.value()), expected) << std::hex << binary64_bits(e) << " " << d;
            }
        }
    }
}

// A chain walked step by step, inside and across binades, beside the general
// operation: by 1.5, which crosses a binade every step or two until it
// overflows, and by the first row's factor from just below 2 across it.
TYPED_TEST(BinadeChainIn, WalkThroughBinadesFollowsTheGeneralOperation) {
    using Chain = approximation::detail::BinadeChain<TypeParam>;
    struct Walk {
        double e;
        double factor;
        int steps;
        int crossings;   // the binades it crosses
        bool overflows;  // and whether the last crossing overflows, before the steps run out
    };
    const double below_two = bits(0x3FFFFFFFFFF00000);
    // 1.5 overflows after 1,751 steps, the 1,024th crossing.
    const Walk walks[] = {{1.0, 1.5, 2000, 1024, true}, {below_two, row_factor(1), 100000, 1, false}};
    for (const Walk& walk : walks) {
        Chain chain = Chain::start(walk.e, walk.factor);
        double e = walk.e;
        int crossings = 0;
        bool overflowed = false;
        for (int step = 0; step < walk.steps && !overflowed; ++step) {
            e = multiply_once(e, walk.factor);
            double product = 0;
            if (chain.inside()) {
                chain.step();
                product = chain.value();
            } else {
                ++crossings;
                overflowed = !chain.cross(product);
                if (!overflowed) product = chain.value();
            }
            ASSERT_EQ(binary64_bits(product), binary64_bits(e)) << "step " << step;
        }
        EXPECT_EQ(crossings, walk.crossings);
        EXPECT_EQ(overflowed, walk.overflows);
        EXPECT_EQ(e == std::numeric_limits<double>::infinity(), walk.overflows);
    }
}

}  // namespace
