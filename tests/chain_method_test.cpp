// The choice of method and the chains it gives: stepping up to row 93, the
// zone walk from row 94 on, runs for the factor 1 and for stretches too
// short to walk; and the chosen method's bits against the literal chain,
// in both 128-bit types.
#include "approximation/chain_method.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "approximation/arithmetic_rule.hpp"
#include "arithmetic/binary64.hpp"
#include "arithmetic/uint128.hpp"
#include "chain_cases.hpp"
#include "rows/row_groups.hpp"
#include "rows/row_schedule.hpp"

namespace {

using approximation::ChainMethod;
using arithmetic::binary64_bits;
using rows::row_factor;
using rows::step_count;

const char* name_of(ChainMethod method) {
    switch (method) {
    case ChainMethod::steps:
        return "steps";
    case ChainMethod::walk:
        return "walk";
    case ChainMethod::runs:
        return "runs";
    }
    return "?";
}

// The steps a binade's widest zones take, about 2^52 / d^2: zones many
// times this long pay for the walk, a zone or two does not.
std::uint64_t widest_zone_steps(double factor) {
    const std::uint64_t d = chain_cases::fraction(factor);
    return (std::uint64_t{1} << 52) / d / d;
}

struct Choice {
    const char* name;
    double factor;
    std::uint64_t count;
    ChainMethod method;
};

TEST(ChainMethod, StepsUpToRow93AndWalksFromRow94) {
    const double row_94 = row_factor(94);
    const double last = row_factor(rows::row_count);
    const Choice choices[] = {
        {"the first row", row_factor(1), step_count(1), ChainMethod::steps},
        {"row 93, the last stepped", row_factor(93), step_count(93), ChainMethod::steps},
        {"row 93, a few steps", row_factor(93), 3, ChainMethod::steps},
        {"row 94, the first walked", row_94, step_count(94), ChainMethod::walk},
        {"row 94, a zone", row_94, widest_zone_steps(row_94), ChainMethod::runs},
        {"the last row", last, step_count(rows::row_count), ChainMethod::walk},
        {"the last row, a continuation", last, 1000000, ChainMethod::runs},
        {"the last row, two zones", last, 2 * widest_zone_steps(last), ChainMethod::runs},
        {"the last row, a thousand zones", last, 1000 * widest_zone_steps(last), ChainMethod::walk},
        {"the factor 1", 1.0, 1000000000, ChainMethod::runs},
        {"the least factor above 1", arithmetic::binary64_from_bits(0x3FF0000000000001), 1000000,
         ChainMethod::runs},
        {"the largest factor below 2", arithmetic::binary64_from_bits(0x3FFFFFFFFFFFFFFF), 1000000,
         ChainMethod::steps},
        {"the factor 2", 2.0, 1000, ChainMethod::steps},
        {"a factor below 1", 0.9999, 1000, ChainMethod::steps},
        {"a negative factor", -1.5, 1000, ChainMethod::steps},
        {"a NaN factor", std::numeric_limits<double>::quiet_NaN(), 1000, ChainMethod::steps},
    };
    for (const Choice& c : choices) {
        EXPECT_STREQ(name_of(approximation::chain_method(c.factor, c.count)), name_of(c.method)) << c.name;
        EXPECT_EQ(approximation::cheaper_by_steps(c.factor), c.method == ChainMethod::steps) << c.name;
    }
}

// Whatever the method chosen, the literal chain's bits: factors the walk
// cannot take, products outside the integer form, counts on either side of
// the walk's, in the build's own type and in both 128-bit types.
TEST(ChainMethod, ChosenMethodGivesTheLiteralChain) {
    const double walked = row_factor(999);  // s = 10^9
    const chain_cases::Start starts[] = {
        {1.0, row_factor(93), 3000000},  // the last stepped row: W < 2d + 1
        {1.0, row_factor(94), 3000000},  // the first walked row
        {1.0, row_factor(1), 2000000},
        {1.5, 1.0, 1000},
        {1.5, 0.9999, 1000},
        {1.5, 3.0, 100},
        {0.0, walked, 1000},
        {-1.5, walked, 100000},
        {std::numeric_limits<double>::infinity(), walked, 10},
        {1.25, walked, 5000},     // too short to walk
        {1.25, walked, 3000000},  // walked
        {1000.5, walked, 300000},
    };
    for (const chain_cases::Start& s : starts) {
        const std::uint64_t literal = binary64_bits(approximation::continue_by_steps(s.e, s.factor, s.count));
        EXPECT_EQ(binary64_bits(approximation::continue_by(s.e, s.factor, s.count)), literal)
            << std::hex << binary64_bits(s.e) << " " << binary64_bits(s.factor) << std::dec << " x" << s.count;
        EXPECT_EQ(binary64_bits(approximation::detail::continue_by_in<arithmetic::PortableUint128>(s.e, s.factor,
                                                                                                   s.count)),
                  literal)
            << std::hex << binary64_bits(s.e) << " " << binary64_bits(s.factor) << std::dec << " x" << s.count;
#if defined(ELIMIT_HAS_NATIVE_UINT128)
        EXPECT_EQ(binary64_bits(approximation::detail::continue_by_in<arithmetic::NativeUint128>(s.e, s.factor,
                                                                                                 s.count)),
                  literal)
            << std::hex << binary64_bits(s.e) << " " << binary64_bits(s.factor) << std::dec << " x" << s.count;
#endif
    }
    EXPECT_EQ(binary64_bits(approximation::product_by(row_factor(1), step_count(1))), 0x4005BF0A2FEB8C13u);
}

}  // namespace
