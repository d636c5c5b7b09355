/*
 * Checks a software floating-point type whose value is significand * 2^(exponent - 63), with a
 * separate sign. Tables of operands worked out by hand pin down single cases of addition,
 * division, multiplication, comparison, rounding to an integer and conversion to and from
 * binary64. A last test adds pseudo-random pairs both in software and in hardware long double, and
 * counts the sums that differ. The tables compare field by field or bit by bit, so they also tell
 * the two zeros apart.
 */
#include "arithmetic/extended.hpp"

#include <cmath>
#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include "x87_reference.hpp"

namespace {

using arithmetic::binary64_bits;
using arithmetic::binary64_from_bits;
using arithmetic::Extended;

// Takes the fields as given and normalizes nothing: for a nonzero value the caller passes a
// significand with bit 63 set.
Extended ext(bool sign, std::int32_t exponent, std::uint64_t significand) {
    return Extended{sign, exponent, significand};
}

void expect_extended(const Extended& got, const Extended& want, const char* what) {
    EXPECT_EQ(got.significand, want.significand) << what;
    // A zero has no meaningful exponent, so it is compared only for nonzero results. The sign is
    // compared even then, which keeps +0 and -0 distinct.
    if (want.significand != 0) {
        EXPECT_EQ(got.exponent, want.exponent) << what;
    }
    EXPECT_EQ(got.sign, want.sign) << what;
}

// The leading bit of a normalized significand: with exponent 0 it stands for 1.0, and top + 1 is
// the next value up, 1 + 2^-63.
constexpr std::uint64_t top = std::uint64_t{1} << 63;

// Additions and subtractions at the edges of rounding: exact, halfway to
// even, just off halfway through a far-away sticky bit, cancellation, and
// signed zeros.
TEST(ExtendedAdd, RoundsOnceToNearestEven) {
    struct Case {
        const char* what;
        Extended a, b, sum;
    };
    // With exponent 0 an ulp is 2^-63, so {-63, top} is one ulp and {-64, top} half of one. For
    // example, 2 - (1 + 2^-63) = 1 - 2^-63, which at exponent -1 has the significand 2^64 - 2.
    const Case cases[] = {
        {"1 + 1", ext(false, 0, top), ext(false, 0, top), ext(false, 1, top)},
        {"carry out of the top", ext(false, 0, ~std::uint64_t{0}), ext(false, -63, top), ext(false, 1, top)},
        {"half an ulp, to even (down)", ext(false, 0, top), ext(false, -64, top), ext(false, 0, top)},
        {"half an ulp, to even (up)", ext(false, 0, top + 1), ext(false, -64, top), ext(false, 0, top + 2)},
        {"just above half through a far sticky bit", ext(false, 0, top), ext(false, -64, top + 1),
         ext(false, 0, top + 1)},
        {"far below: unchanged", ext(false, 0, top), ext(false, -200, top), ext(false, 0, top)},
        {"1 - 1 is +0", ext(false, 0, top), ext(true, 0, top), ext(false, 0, 0)},
        {"-1 + 1 is +0", ext(true, 0, top), ext(false, 0, top), ext(false, 0, 0)},
        {"-0 + -0 is -0", ext(true, 0, 0), ext(true, 0, 0), ext(true, 0, 0)},
        {"-0 + +0 is +0", ext(true, 0, 0), ext(false, 0, 0), ext(false, 0, 0)},
        {"x + 0 is x", ext(true, 5, top + 7), ext(false, 0, 0), ext(true, 5, top + 7)},
        {"2 - tiny: just below 2 rounds back to 2", ext(false, 1, top), ext(true, -200, top), ext(false, 1, top)},
        {"2 - an ulp of [1, 2): exact", ext(false, 1, top), ext(true, -63, top), ext(false, 0, ~std::uint64_t{0})},
        {"2 - half an ulp of [1, 2): halfway, to the even 2", ext(false, 1, top), ext(true, -64, top),
         ext(false, 1, top)},
        {"cancellation to one bit", ext(false, 0, top + 1), ext(true, 0, top), ext(false, -63, top)},
        {"1 - 2: sign of the larger", ext(false, 0, top), ext(true, 1, top), ext(true, 0, top)},
        {"2 - (1 + ulp): borrow and sticky", ext(false, 1, top), ext(true, 0, top + 1),
         ext(false, -1, ~std::uint64_t{0} - 1)},
        {"1 - quarter ulp far below: the sticky keeps it just under, rounds up to 1", ext(false, 0, top),
         ext(true, -66, top), ext(false, 0, top)},
    };
    for (const Case& c : cases) expect_extended(arithmetic::add(c.a, c.b), c.sum, c.what);
}

TEST(ExtendedOperations, DivideMultiplyCompareRound) {
    const Extended one = arithmetic::from_uint64(1);
    const Extended three = arithmetic::from_uint64(3);
    const Extended ten = arithmetic::from_uint64(10);
    // 1/3 is 2^-2 * 4/3, and 4/3 * 2^63 ends in the fraction 2/3, so the last digit A becomes B.
    // For 1/10 the fraction is 0.8, and C becomes D.
    expect_extended(arithmetic::divide(one, three), ext(false, -2, 0xAAAAAAAAAAAAAAAB), "1/3 rounds up");
    expect_extended(arithmetic::divide(one, ten), ext(false, -4, 0xCCCCCCCCCCCCCCCD), "1/10 rounds up");
    expect_extended(arithmetic::divide(ten, ten), ext(false, 0, top), "10/10");
    // Three times the rounded-up third is 2^65 + 1 in units of 2^-65; the extra 1 is a quarter of
    // an ulp and rounds away.
    expect_extended(arithmetic::multiply(arithmetic::divide(one, three), three), ext(false, 0, top),
                    "(1/3)*3 rounds to 1");
    expect_extended(arithmetic::multiply(ext(true, 0, top), ext(false, 0, 0)), ext(true, 0, 0), "-1 * 0");

    EXPECT_EQ(arithmetic::compare(ext(false, 0, 0), ext(true, 0, 0)), 0);
    // The sign decides before the exponent: -1 is less than 2^-900. Between two negatives the
    // larger magnitude is the lesser, as with -2 and -1 next.
    EXPECT_EQ(arithmetic::compare(ext(true, 0, top), ext(false, -900, top)), -1);
    EXPECT_EQ(arithmetic::compare(ext(true, 1, top), ext(true, 0, top)), -1);
    EXPECT_EQ(arithmetic::compare(ext(false, 0, top + 1), ext(false, 0, top)), 1);

    struct Rounding {
        Extended value;
        std::uint64_t integer;
    };
    // At exponent 63 the significand is the integer itself, so 2^64 - 1 comes through without
    // rounding. At exponent 62 the lowest bit is worth one half, and the tie carries through all
    // the bits to 2^63.
    const Rounding roundings[] = {
        {ext(false, -1, top), 0},                        // 0.5 to even
        {ext(false, 0, top + (top >> 1)), 2},            // 1.5 to even
        {ext(false, 1, top + (top >> 2)), 2},            // 2.5 to even
        {ext(false, -2, ~std::uint64_t{0}), 0},          // just below 0.5
        {ext(false, -1, top + 1), 1},                    // just above 0.5
        {ext(false, 63, ~std::uint64_t{0}), ~std::uint64_t{0}},
        {ext(false, 62, ~std::uint64_t{0}), top},        // 2^63 - 0.5 to even
    };
    for (const Rounding& r : roundings) EXPECT_EQ(arithmetic::round_to_uint64(r.value), r.integer);
}

// Conversions: exact from binary64, subnormals and zeros included; to
// binary64 with ties to even, overflow to infinity and gradual underflow.
TEST(ExtendedConversions, ToAndFromBinary64) {
    const std::uint64_t exact[] = {0x0000000000000001, 0x000FFFFFFFFFFFFF, 0x0010000000000000,
                                   0x3FF0000000000000, 0xBFF8000000000001, 0x7FEFFFFFFFFFFFFF,
                                   0x8000000000000000, 0x0000000000000000};
    for (std::uint64_t bits : exact) {
        // Compared as bits, since == on doubles would accept +0 for -0.
        EXPECT_EQ(binary64_bits(arithmetic::to_binary64(arithmetic::from_binary64(binary64_from_bits(bits)))), bits)
            << std::hex << bits;
    }
    struct Case {
        Extended value;
        std::uint64_t bits;
    };
    // Binary64 keeps 53 of the 64 significand bits, so in the normal range the low 11 are rounded
    // off and 1 << 10 is exactly half a unit. Below 2^-1022 more bits go: 2^-1075 is halfway
    // between 0 and the least subnormal.
    const Case cases[] = {
        {ext(false, 0, top | (std::uint64_t{1} << 10)), 0x3FF0000000000000},  // half, to even
        {ext(false, 0, top | (std::uint64_t{3} << 10)), 0x3FF0000000000002},  // half, to even (up)
        {ext(false, 0, top | (std::uint64_t{1} << 10) | 1), 0x3FF0000000000001},
        {ext(false, 0, ~std::uint64_t{0}), 0x4000000000000000},               // up to the next binade
        {ext(false, 1024, top), 0x7FF0000000000000},                          // overflow
        {ext(true, 1023, ~std::uint64_t{0}), 0xFFF0000000000000},             // rounds up into overflow
        {ext(false, -1074, top), 0x0000000000000001},                         // least subnormal
        {ext(false, -1075, top), 0x0000000000000000},                         // half of it, to even 0
        {ext(false, -1075, top + 1), 0x0000000000000001},
        {ext(false, -1023, ~std::uint64_t{0}), 0x0010000000000000},           // up to the least normal
    };
    for (const Case& c : cases) {
        EXPECT_EQ(binary64_bits(arithmetic::to_binary64(c.value)), c.bits) << std::hex << c.bits;
    }
}

long double as_long_double(const Extended& value) {
    // Bit 63 of the integer significand has the weight 2^exponent, hence the - 63. The conversion
    // is exact where long double has a 64-bit significand.
    long double magnitude = std::ldexp(static_cast<long double>(value.significand), value.exponent - 63);
    return value.sign ? -magnitude : magnitude;
}

// Sums and differences of random values against the x87 unit, with exponent
// gaps from none to beyond the significand, where the sticky bit decides.
TEST(ExtendedAdd, AgreesWithTheX87Unit) {
    if (!x87_reference::available()) GTEST_SKIP() << "no x87 unit with an 80-bit long double here";
    const x87_reference::Mode mode;
    // A fixed seed gives the same operands on every run, so a reported disagreement can be
    // reproduced.
    std::mt19937_64 random(2718281828);
    int disagreements = 0;
    for (int i = 0; i < 2000000; ++i) {
        const std::uint64_t r = random();
        // Exponents run from -32 to 31; setting the top bit keeps the random significand
        // normalized.
        Extended a = ext((r & 1) != 0, static_cast<std::int32_t>(r >> 1 & 63) - 32, random() | top);
        // b lies 0 to 127 binary places below a, so gaps reach well past the 64 bits of a
        // significand.
        Extended b = ext((r & 2) != 0, a.exponent - static_cast<std::int32_t>(r >> 8 & 127), random() | top);
        if ((r >> 20 & 7) == 0) b.significand = a.significand;  // equal significands: cancellation
        // The shift is at most 63, so bit 63 survives and b stays normalized.
        if ((r >> 23 & 7) == 0) b.significand &= ~std::uint64_t{0} << (r >> 26 & 63);  // short ones: ties
        // Volatile makes the operands be read and the sum be stored at run time, so the addition
        // is not folded away by the compiler.
        volatile long double x = as_long_double(a);
        volatile long double y = as_long_double(b);
        volatile long double sum = x + y;
        // Counts every disagreement but prints the operands of the first five only. This
        // comparison takes +0 and -0 as equal; the signs of zero sums are checked in the table of
        // additions.
        if (as_long_double(arithmetic::add(a, b)) != sum && ++disagreements <= 5) {
            ADD_FAILURE() << std::hex << a.sign << " " << a.exponent << " " << a.significand << " + " << b.sign
                          << " " << b.exponent << " " << b.significand;
        }
    }
    EXPECT_EQ(disagreements, 0);
}

}  // namespace
