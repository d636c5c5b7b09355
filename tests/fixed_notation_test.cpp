#include "report/fixed_notation.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "arithmetic/extended.hpp"
#include "fixed_notation_cases.hpp"

namespace {

using arithmetic::binary64_from_bits;
using report::render_fixed;

std::string rendered(std::uint64_t bits, int places) {
    char out[report::fixed_text_capacity];
    std::size_t length = render_fixed(binary64_from_bits(bits), places, out);
    EXPECT_LE(length, report::fixed_text_capacity);
    return std::string(out, length);
}

// Every row of the table: the texts the rules give, each with what it pins
// (the trace of the first row's e, the last row's s with its estimate one too
// low, the two roundings, the layout's limits).
TEST(RenderFixed, EdgeCases) {
    for (const fixed_notation_cases::RenderCase& c : fixed_notation_cases::edge_cases) {
        EXPECT_EQ(rendered(c.bits, c.places), c.text)
            << std::hex << std::uppercase << "bits " << c.bits << std::dec << ", places " << c.places << ": "
            << c.pins;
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

// The two numbers of the first row line: s = 2000000 with 6 places and the
// e that 2,000,000 multiplications leave, with 20 places.
TEST(RenderFixed, FirstRowLineNumbers) {
    char out[report::fixed_text_capacity];
    std::size_t length = render_fixed(2000000.0, 6, out);
    EXPECT_EQ(std::string(out, length), "2000000.000000");
    length = render_fixed(binary64_from_bits(0x4005BF0A2FEB8C13), 20, out);
    EXPECT_EQ(std::string(out, length), "2.71828114926894093300");
}

}  // namespace
