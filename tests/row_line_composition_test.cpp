// The row line composed directly for the run's range against the general
// composition (the template read, both numbers by the fixed-notation
// rendering): the same bytes, LF as CR LF, on edge cases of s and e and on
// random ones; outside the range the general composition alone.

#include "report/report_stream.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "arithmetic/binary64.hpp"

namespace {

using arithmetic::binary64_from_bits;

// The general composition, translated as the device receives it.
std::string general_line(double s, double e) {
    char plain[report::row_line_capacity];
    const std::size_t length = report::compose_row_line(s, e, plain);
    std::string line;
    for (std::size_t i = 0; i < length; ++i) {
        if (plain[i] == '\n') line += '\r';
        line += plain[i];
    }
    return line;
}

std::string device_line(double s, double e) {
    char text[report::device_row_line_capacity];
    return std::string(text, report::compose_device_row_line(s, e, text));
}

std::size_t direct_length(double s, double e) {
    char text[report::device_row_line_capacity];
    return report::compose_device_row_line_in_range(s, e, text);
}

constexpr std::uint64_t two_bits = std::uint64_t{1024} << 52;   // 2.0
constexpr std::uint64_t four_bits = std::uint64_t{1025} << 52;  // 4.0

TEST(RowLineComposition, EdgeCasesAsTheGeneralComposition) {
    const double e_cases[] = {
        2.0, binary64_from_bits(two_bits + 1), binary64_from_bits(four_bits - 1), 2.718281828459045,
        2.71828182845904509080, 2.5, 3.0, 3.999999999999999, 2.000000000000000444,
        // Halfway cases of the 19th digit come from binary fractions with few bits.
        2.0000000000000000005, 2.25, 2.125, 3.875, 2.0009765625,
    };
    const double s_cases[] = {1, 9, 10, 99, 100, 2000000, 3000000, 9999999, 10000000, 99999999999999.0,
                              10000000000000.0, 10000001000000.0, 9999999999999.0, 4503599627370496.0 / 64,
                              1e13 - 1, 1e13 + 1, 12345678901234.0, 1234567890123.0, 7.0,
                              // Where the digits are cut into pieces of nine.
                              999999999.0, 1000000000.0, 1000000001.0, 1000000009000.0, 99000000000009.0};
    for (const double s : s_cases) {
        for (const double e : e_cases) {
            EXPECT_NE(direct_length(s, e), 0u) << s << " " << e;
            EXPECT_EQ(device_line(s, e), general_line(s, e)) << s << " " << e;
        }
    }
}

TEST(RowLineComposition, OutsideTheRangeTheGeneralCompositionAlone) {
    const double cases[][2] = {
        {1e14, 2.5}, {0.5, 2.5}, {0.0, 2.5}, {2000000.5, 2.5}, {-2000000, 2.5}, {1e300, 2.5},
        {2000000, 1.9999999999999998}, {2000000, 4.0}, {2000000, -2.5}, {2000000, 10.0},
        {2000000, std::nan("")}, {std::nan(""), 2.5}, {2000000, INFINITY}, {INFINITY, 2.5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(direct_length(c[0], c[1]), 0u) << c[0] << " " << c[1];
        EXPECT_EQ(device_line(c[0], c[1]), general_line(c[0], c[1])) << c[0] << " " << c[1];
    }
}

TEST(RowLineComposition, RandomCasesAsTheGeneralComposition) {
    std::mt19937_64 random(20261225);
    for (int i = 0; i < 300000; ++i) {
        const double e = binary64_from_bits(two_bits + (random() & ((std::uint64_t{1} << 53) - 1)) % (four_bits - two_bits));
        const std::uint64_t whole = i % 2 == 0 ? (random() % 10000001 + 1) * 1000000 : random() % 100000000000000 + 1;
        const auto s = static_cast<double>(whole);
        ASSERT_EQ(device_line(s, e), general_line(s, e)) << whole << " " << e;
    }
}

}  // namespace
