/*
 * Gives two tests one set of constant rows, so that an independent big-integer calculation and the
 * rendering itself must both arrive at the same literal texts. Each test walks the array from
 * start to end, turns a row's bit pattern and count of places into a string and compares that with
 * the expected one. The rows do not depend on one another, so their order is free and a new row is
 * picked up by both tests without further changes. Being inline and constexpr, the array can be
 * included in several source files without clashing definitions.
 */
#pragma once

// Values, counts of places and the texts the fixed-notation rendering gives
// them, each with what it pins: the rendering and its exact reference are
// both held to this table.

#include <cstdint>

namespace fixed_notation_cases {

// The value is held as its binary64 bit pattern, not as a decimal literal, which fixes the sign of
// a zero or a NaN and tells neighbours apart, such as 0x48078287F49C4A1D and 0x48078287F49C4A1E on
// either side of 10^39. The text is compared whole, so it must hold the sign and all trailing
// zeros. The note in pins takes no part in the comparison and is printed only when a row fails.
// Counts here stay within 0 to 40; clamping has its own test.
struct RenderCase {
    std::uint64_t bits;
    int places;
    const char* text;
    const char* pins;
};

// In the notes, D is the estimated number of digits before the point, n = D + places capped at 19,
// x the value times 10^(n - D), and N is x rounded to an integer, ties to even. A negative n gives
// the zero text. For 2^-7 with 6 places, D = -2, n = 4, x = 7812.5 and N = 7812, printed after
// "0." and two zeros. Zeros pad N to D + places digits, at most 40: D = 21 leaves room for 19
// places, and D above 40 takes the exponent form.
inline constexpr RenderCase edge_cases[] = {
    {0x413E848000000000, 6, "2000000.000000", "s of the first row"},
    {0x42A2309D03C48000, 6, "10000001000000.000000",
     "s of the last row: the estimate (13) is one too low, the correction makes n = 20 and N has 20 digits"},
    {0x4005BF0A2FEB8C13, 20, "2.71828114926894093300",
     "e of the first row: a * 10^18 = ...932.7283 rounds to ...932.75 in extended precision, then N = ...933; "
     "19 digits, then \"00\""},
    {0x4005BF0A2FEB8C13, 6, "2.718281", "the same value with 6 places"},
    {0x4005BF0A294EADE3, 20, "2.71828110000000000600", "exactly ...000567: the 19th digit rounded up"},
    {0x4005BF0A8B145769, 20, "2.71828182845904509100", "exactly ...509079"},
    {0x4005BF0A8B145769, 6, "2.718282", "rounding up in the 6th place"},
    {0x4005BF0A294EADED, 20, "2.71828110000000444600",
     "two roundings: ...4446.5707 becomes ...4446.5 in extended precision, then the even ...4446 "
     "(a single rounding gives ...444700)"},
    {0x4005BF0A294EADF7, 20, "2.71828110000000888800", "two roundings: a single one gives ...888700"},
    {0x0000000000000000, 6, "0.000000", "the zero result"},
    {0x0000000000000000, 20, "0.00000000000000000000", "the zero result"},
    {0x8000000000000000, 6, "-0.000000", "the sign bit alone gives \"-\""},
    {0x3FE0000000000000, 20, "0.50000000000000000000", "D = 0"},
    {0x3FB999999999999A, 20, "0.10000000000000000555", "the estimate is one too low: 20 digits come from N"},
    {0x3FB999999999999A, 6, "0.100000", "0.1 with 6 places"},
    {0x3FD5555555555555, 20, "0.33333333333333331480", "19 digits, then one \"0\""},
    {0x4024000000000000, 20, "10.00000000000000000000", "10, also the value of 9.9999999999999995"},
    {0x4023FFFFFFFFFFFF, 6, "10.000000", "N = 10^n: a new leading \"1\""},
    {0x4023FFFFFFFFFFFF, 20, "9.99999999999999822400", "the largest value below 10"},
    {0x4058FFFFFFFFFFFF, 6, "100.000000", "N = 10^8"},
    {0x4058FFFFFFFFFFFF, 20, "99.99999999999998579000", "19 digits, then \"000\""},
    {0x43ABC16D674EC800, 6, "1000000000000000000.000000", "10^18: x = 10^19 exactly, so N = 10^n"},
    {0x43E158E460913D00, 6, "10000000000000000000.000000", "10^19"},
    {0x441AC53A7E04BCD9, 6, "123456789012345667600.000000", "exactly 123456789012345667584"},
    {0x441AC53A7E04BCD9, 20, "123456789012345667600.0000000000000000000", "21 + 20 > 40: only 19 places"},
    {0x3ABEF2D0F5DA7DD9, 20, "0.00000000000000000000", "10^-25: n < 0 before the scaling"},
    {0xBABEF2D0F5DA7DD9, 6, "-0.000000", "-10^-25"},
    {0x3EA421F5F40D8376, 6, "0.000001", "6 * 10^-7: n = 0, N = 1"},
    {0x3E9AD7F29ABCAF48, 6, "0.000000", "4 * 10^-7: n = 0, N = 0"},
    {0x3CD203AF9EE75616, 20, "0.00000000000000100000", "10^-15: D = -14"},
    {0x3F80000000000000, 6, "0.007812", "a tie (7812.5), to the even integer"},
    {0x3F98000000000000, 6, "0.023438", "a tie (23437.5), to the even integer"},
    {0x3FF0200000000000, 6, "1.007812", "a tie (1007812.5)"},
    {0xC004000000000000, 6, "-2.500000", "a negative value"},
    {0x0000000000000001, 6, "0.000000", "the smallest subnormal"},
    {0x483D6329F1C35CA5, 6, "1.000000000000000030400000000000000000000e+40", "10^40: exponent form"},
    {0x7FF0000000000000, 6, "+INF", "+infinity"},
    {0xFFF0000000000000, 20, "-INF", "-infinity"},
    {0x7FF8000000000000, 6, "+NAN", "a NaN"},
    {0xFFF8000000000000, 20, "-NAN", "a NaN with the sign bit set"},
    // Layout limits.
    {0x4005BF0A2FEB8C13, 0, "3", "no places: no point"},
    {0x3FE6666666666666, 0, "1", "0.7 with no places: n = 0 and N = 1"},
    {0x3FD3333333333333, 0, "0", "0.3 with no places: n = 0 and N = 0"},
    {0x0000000000000000, 0, "0", "zero with no places"},
    {0x0000000000000000, 40, "0.000000000000000000000000000000000000000", "the zero result of 40 characters"},
    {0x3FB999999999999A, 40, "0.1000000000000000055500000000000000000000", "40 places"},
    {0xBFB999999999999A, 40, "-0.1000000000000000055500000000000000000000", "the longest fixed text"},
    {0x4024000000000000, 40, "10.00000000000000000000000000000000000000", "D + P > 40: 38 places"},
    {0x48078287F49C4A1D, 0, "999999999999999939700000000000000000000", "just below 10^39: 39 digits"},
    {0x48078287F49C4A1D, 3, "999999999999999939700000000000000000000.0", "just below 10^39: room for one place"},
    {0x48078287F49C4A1E, 3, "1000000000000000090800000000000000000000",
     "just above 10^39: 40 digits, no point whatever the places"},
    {0x483D6329F1C35CA5, 0, "1.000000000000000030400000000000000000000e+40", "10^40 with no places"},
    {0x483D6329F1C35CA5, 40, "1.000000000000000030400000000000000000000e+40", "10^40 with 40 places"},
    {0x7FEFFFFFFFFFFFFF, 6, "1.797693134862315708000000000000000000000e+308", "the largest value"},
    {0xFFEFFFFFFFFFFFFF, 40, "-1.797693134862315708000000000000000000000e+308", "the longest text"},
};

}  // namespace fixed_notation_cases
