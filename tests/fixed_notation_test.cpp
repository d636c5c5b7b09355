#include "report/fixed_notation.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "arithmetic/extended.hpp"
#include "report/decimal_scaling.hpp"

namespace {

using arithmetic::binary64_from_bits;
using arithmetic::Extended;
using report::render_fixed;

std::string rendered(std::uint64_t bits, int places) {
    char out[report::fixed_text_capacity];
    std::size_t length = render_fixed(binary64_from_bits(bits), places, out);
    EXPECT_LE(length, report::fixed_text_capacity);
    return std::string(out, length);
}

struct RenderCase {
    std::uint64_t bits;
    int places;
    const char* text;
};

constexpr RenderCase edge_cases[] = {
    {0x413E848000000000, 6, "2000000.000000"},
    {0x42A2309D03C48000, 6, "10000001000000.000000"},
    {0x4005BF0A2FEB8C13, 20, "2.71828114926894093300"},
    {0x4005BF0A2FEB8C13, 6, "2.718281"},
    {0x4005BF0A294EADE3, 20, "2.71828110000000000600"},
    {0x4005BF0A8B145769, 20, "2.71828182845904509100"},
    {0x4005BF0A8B145769, 6, "2.718282"},
    {0x4005BF0A294EADED, 20, "2.71828110000000444600"},
    {0x4005BF0A294EADF7, 20, "2.71828110000000888800"},
    {0x0000000000000000, 6, "0.000000"},
    {0x0000000000000000, 20, "0.00000000000000000000"},
    {0x8000000000000000, 6, "-0.000000"},
    {0x3FE0000000000000, 20, "0.50000000000000000000"},
    {0x3FB999999999999A, 20, "0.10000000000000000555"},
    {0x3FB999999999999A, 6, "0.100000"},
    {0x3FD5555555555555, 20, "0.33333333333333331480"},
    {0x4024000000000000, 20, "10.00000000000000000000"},
    {0x4023FFFFFFFFFFFF, 6, "10.000000"},
    {0x4023FFFFFFFFFFFF, 20, "9.99999999999999822400"},
    {0x4058FFFFFFFFFFFF, 6, "100.000000"},
    {0x4058FFFFFFFFFFFF, 20, "99.99999999999998579000"},
    {0x43ABC16D674EC800, 6, "1000000000000000000.000000"},
    {0x43E158E460913D00, 6, "10000000000000000000.000000"},
    {0x441AC53A7E04BCD9, 6, "123456789012345667600.000000"},
    {0x441AC53A7E04BCD9, 20, "123456789012345667600.0000000000000000000"},
    {0x3ABEF2D0F5DA7DD9, 20, "0.00000000000000000000"},
    {0xBABEF2D0F5DA7DD9, 6, "-0.000000"},
    {0x3EA421F5F40D8376, 6, "0.000001"},
    {0x3E9AD7F29ABCAF48, 6, "0.000000"},
    {0x3CD203AF9EE75616, 20, "0.00000000000000100000"},
    {0x3F80000000000000, 6, "0.007812"},
    {0x3F98000000000000, 6, "0.023438"},
    {0x3FF0200000000000, 6, "1.007812"},
    {0xC004000000000000, 6, "-2.500000"},
    {0x0000000000000001, 6, "0.000000"},
    {0x483D6329F1C35CA5, 6, "1.000000000000000030400000000000000000000e+40"},
};

TEST(RenderFixed, EdgeCases) {
    for (const RenderCase& c : edge_cases) {
        EXPECT_EQ(rendered(c.bits, c.places), c.text)
            << std::hex << std::uppercase << "bits " << c.bits << std::dec << ", places " << c.places;
    }
}

struct NonFiniteCase {
    std::uint64_t bits;
    const char* text;
};

TEST(RenderFixed, NonFiniteValuesIgnoreThePlaces) {
    const NonFiniteCase cases[] = {
        {0x7FF0000000000000, "+INF"},
        {0xFFF0000000000000, "-INF"},
        {0x7FF8000000000000, "+NAN"},
        {0xFFF8000000000000, "-NAN"},
        {0x7FF0000000000001, "+NAN"},  // signalling payload
        {0xFFFFFFFFFFFFFFFF, "-NAN"},
    };
    for (const NonFiniteCase& c : cases) {
        for (int places : {0, 6, 20, 40, 45}) {
            EXPECT_EQ(rendered(c.bits, places), c.text)
                << std::hex << "bits " << c.bits << std::dec << ", places " << places;
        }
    }
}

TEST(RenderFixed, PlacesOutsideTheRangeAreClamped) {
    const std::uint64_t values[] = {0x4005BF0A2FEB8C13, 0x3FB999999999999A, 0x0000000000000000,
                                    0x483D6329F1C35CA5, 0xC004000000000000};
    for (std::uint64_t bits : values) {
        EXPECT_EQ(rendered(bits, -1), rendered(bits, 0)) << std::hex << bits;
        EXPECT_EQ(rendered(bits, -1000), rendered(bits, 0)) << std::hex << bits;
        EXPECT_EQ(rendered(bits, 41), rendered(bits, 40)) << std::hex << bits;
        EXPECT_EQ(rendered(bits, 1000), rendered(bits, 40)) << std::hex << bits;
    }
}

// Layout limits: places cut by the 40-character digit string, no point when
// nothing follows the integer digits, the longest texts.
TEST(RenderFixed, LayoutLimits) {
    const RenderCase cases[] = {
        {0x4005BF0A2FEB8C13, 0, "3"},
        {0x3FE6666666666666, 0, "1"},  // 0.7: n = 0 and N = 1
        {0x3FD3333333333333, 0, "0"},  // 0.3: n = 0 and N = 0
        {0x0000000000000000, 0, "0"},
        {0x0000000000000000, 40, "0.000000000000000000000000000000000000000"},
        {0x3FB999999999999A, 40, "0.1000000000000000055500000000000000000000"},
        {0xBFB999999999999A, 40, "-0.1000000000000000055500000000000000000000"},
        {0x4024000000000000, 40, "10.00000000000000000000000000000000000000"},
        // Just below 10^39: 39 digits, room for one place. Just above 10^39:
        // 40 digits, no point whatever the places. 10^40: exponent form.
        {0x48078287F49C4A1D, 0, "999999999999999939700000000000000000000"},
        {0x48078287F49C4A1D, 3, "999999999999999939700000000000000000000.0"},
        {0x48078287F49C4A1E, 3, "1000000000000000090800000000000000000000"},
        {0x483D6329F1C35CA5, 0, "1.000000000000000030400000000000000000000e+40"},
        {0x483D6329F1C35CA5, 40, "1.000000000000000030400000000000000000000e+40"},
        {0x7FEFFFFFFFFFFFFF, 6, "1.797693134862315708000000000000000000000e+308"},
        {0xFFEFFFFFFFFFFFFF, 40, "-1.797693134862315708000000000000000000000e+308"},
    };
    for (const RenderCase& c : cases) {
        EXPECT_EQ(rendered(c.bits, c.places), c.text)
            << std::hex << std::uppercase << "bits " << c.bits << std::dec << ", places " << c.places;
    }
}

// The two numbers of the first row line: s = 2000000 with 6 places and the
// e that 2,000,000 multiplications leave, with 20 places.
TEST(RenderFixed, FirstRowLineNumbers) {
    char out[report::fixed_text_capacity];
    std::size_t length = render_fixed(2000000.0, 6, out);
    EXPECT_EQ(std::string(out, length), "2000000.000000");
    length = render_fixed(binary64_from_bits(0x4005BF0A2FEB8C13), 20, out);
    EXPECT_EQ(std::string(out, length), "2.71828114926894093300");
}

// The steps of the first row's e with 20 places.
TEST(RenderFixedTrace, FirstRowE) {
    Extended e = arithmetic::from_binary64(binary64_from_bits(0x4005BF0A2FEB8C13));
    EXPECT_EQ(e.exponent, 1);
    EXPECT_EQ((e.significand >> 56) & 0x7F, 45u);
    EXPECT_EQ(report::estimate_decimal_exponent(e), 1);
    // n = 1 + 20 capped to 19, so k = 18: a * 10^18 = 2718281149268940932.7283...
    // becomes 2718281149268940932.75 in extended precision.
    Extended x = arithmetic::multiply(e, report::power_of_ten(18));
    Extended expected = arithmetic::divide(arithmetic::from_uint64(10873124597075763731u),
                                           arithmetic::from_uint64(4));
    EXPECT_EQ(arithmetic::compare(x, expected), 0);
    EXPECT_EQ(x.significand & 1, 1u);  // the quarter is the last bit: no slack
    EXPECT_GT(arithmetic::compare(x, report::power_of_ten(18)), 0);
    EXPECT_LT(arithmetic::compare(x, report::power_of_ten(19)), 0);
    EXPECT_EQ(arithmetic::round_to_uint64(x), 2718281149268940933u);
}

// The last row's s with 6 places: the estimate is one too low.
TEST(RenderFixedTrace, LastRowS) {
    Extended s = arithmetic::from_uint64(10000001000000u);
    EXPECT_EQ(s.exponent, 43);
    EXPECT_EQ((s.significand >> 56) & 0x7F, 17u);
    EXPECT_EQ(report::estimate_decimal_exponent(s), 13);
    Extended x = arithmetic::multiply(s, report::power_of_ten(6));
    EXPECT_EQ(arithmetic::compare(x, arithmetic::from_uint64(10000001000000000000u)), 0);
    EXPECT_GT(arithmetic::compare(x, report::power_of_ten(19)), 0);
    EXPECT_EQ(rendered(0x42A2309D03C48000, 6), "10000001000000.000000");
}

// The two-rounding example: x lands on a half and goes to the even integer.
TEST(RenderFixedTrace, TwoRoundings) {
    Extended a = arithmetic::from_binary64(binary64_from_bits(0x4005BF0A294EADED));
    Extended x = arithmetic::multiply(a, report::power_of_ten(18));
    Extended half_above = arithmetic::divide(arithmetic::from_uint64(5436562200000008893u),
                                             arithmetic::from_uint64(2));
    EXPECT_EQ(arithmetic::compare(x, half_above), 0);  // ...4446.5
    EXPECT_EQ(arithmetic::round_to_uint64(x), 2718281100000004446u);
}

}  // namespace
