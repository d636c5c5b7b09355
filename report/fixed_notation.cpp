#include "report/fixed_notation.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "arithmetic/binary64.hpp"
#include "arithmetic/extended.hpp"
#include "report/decimal_scaling.hpp"

// The value's digits come from one unsigned 64-bit integer N: the magnitude is
// scaled by a power of ten in extended precision to at most 19 digits before
// the point (20 after the correction), rounded to N, and every further place
// is filled with "0". Steps, in order: non-finite texts, sign, zero, estimate
// of the decimal exponent, digit count, scaling, one correction, N, fill,
// layout.
namespace report {

namespace {

using arithmetic::Extended;

constexpr int largest_place_count = 40;
constexpr int digit_string_capacity = 40;
constexpr int taken_digit_limit = 19;

// A finite magnitude in decimal: the digit string and the decimal exponent,
// the count of digits before the point (zero or less: that many zeros after
// the point before the first digit).
struct DecimalDigits {
    char digits[digit_string_capacity];
    int length;
    int exponent;
};

void set_zero_result(DecimalDigits& result, int places) {
    result.exponent = 1;
    result.length = std::min(places + 1, digit_string_capacity);
    for (int i = 0; i < result.length; ++i) result.digits[i] = '0';
}

// The digit string of N when 10^(count - 1) <= N < 10^count: exactly count digits.
void set_integer_digits(DecimalDigits& result, std::uint64_t integer, int count) {
    for (int i = count - 1; i >= 0; --i) {
        result.digits[i] = static_cast<char>('0' + integer % 10);
        integer /= 10;
    }
    result.length = count;
}

// Appends "0" up to exponent + places characters, never beyond the capacity.
void fill_places(DecimalDigits& result, int places) {
    int wanted = std::min(result.exponent + places, digit_string_capacity);
    while (result.length < wanted) result.digits[result.length++] = '0';
}

// The decimal exponent and digit string of a finite magnitude a.
void decimal_digits(Extended magnitude, int places, DecimalDigits& result) {
    if (magnitude.significand == 0) {
        set_zero_result(result, places);
        return;
    }
    int exponent = estimate_decimal_exponent(magnitude);
    int count = exponent + places;
    if (count < 0) {
        set_zero_result(result, places);
        return;
    }
    if (count > taken_digit_limit) count = taken_digit_limit;

    int scale = count - exponent;
    Extended scaled = magnitude;
    if (scale > 0) scaled = arithmetic::multiply(magnitude, power_of_ten(scale));
    if (scale < 0) scaled = arithmetic::divide(magnitude, power_of_ten(-scale));

    // The estimate may be one too low, and one comparison puts it right. One
    // too high it is only for magnitudes below 10^-117, whose digit count is
    // already below 0 with at most 40 places: here 10^(count - 1) <= scaled
    // always holds (tests/powers_of_ten_test.cpp tries every exponent and
    // lead bits).
    if (arithmetic::compare(scaled, power_of_ten(count)) > 0) {
        ++exponent;
        ++count;
    }

    // scaled <= 10^count < 2^64 here, so N fits; from 2^63 on, scaled is
    // already an integer.
    std::uint64_t integer = arithmetic::round_to_uint64(scaled);
    if (count < 20 && integer == uint64_powers_of_ten[count]) {
        result.digits[0] = '1';
        for (int i = 1; i <= count; ++i) result.digits[i] = '0';
        result.length = count + 1;
        ++exponent;
    } else if (integer == 0) {
        set_zero_result(result, places);
        return;
    } else {
        set_integer_digits(result, integer, count);
    }
    result.exponent = exponent;
    fill_places(result, places);
}

std::size_t put_text(char* out, std::size_t at, const char* text) {
    while (*text != '\0') out[at++] = *text++;
    return at;
}

std::size_t put_zeros(char* out, std::size_t at, int count) {
    for (int i = 0; i < count; ++i) out[at++] = '0';
    return at;
}

std::size_t put_digits(char* out, std::size_t at, const DecimalDigits& d, int from, int to) {
    for (int i = from; i < to; ++i) out[at++] = d.digits[i];
    return at;
}

std::size_t put_decimal(char* out, std::size_t at, int value) {
    // An exponent has at most four digits: 12 bytes are room to spare.
    return static_cast<std::size_t>(std::to_chars(out + at, out + at + 12, value).ptr - out);
}

// Fixed form for up to 40 digits before the point, exponent form beyond.
std::size_t lay_out(const DecimalDigits& d, char* out, std::size_t at) {
    if (d.exponent <= 0) {
        at = put_text(out, at, "0.");
        at = put_zeros(out, at, -d.exponent);
        return put_digits(out, at, d, 0, d.length);
    }
    if (d.exponent <= digit_string_capacity) {
        at = put_digits(out, at, d, 0, d.exponent);
        if (d.length > d.exponent) {
            out[at++] = '.';
            at = put_digits(out, at, d, d.exponent, d.length);
        }
        return at;
    }
    at = put_digits(out, at, d, 0, 1);
    out[at++] = '.';
    at = put_digits(out, at, d, 1, d.length);
    at = put_text(out, at, "e+");
    return put_decimal(out, at, d.exponent - 1);
}

}  // namespace

std::size_t render_fixed(double value, int places, char* out) {
    std::uint64_t bits = arithmetic::binary64_bits(value);
    bool negative = arithmetic::binary64::sign(bits);
    std::size_t length = 0;
    out[length++] = negative ? '-' : '+';
    if (!arithmetic::binary64::is_finite(bits)) {
        return put_text(out, length, arithmetic::binary64::is_nan(bits) ? "NAN" : "INF");
    }
    if (!negative) length = 0;

    if (places < 0) places = 0;
    if (places > largest_place_count) places = largest_place_count;
    Extended magnitude = arithmetic::from_binary64(value);
    magnitude.sign = false;
    DecimalDigits digits;
    decimal_digits(magnitude, places, digits);
    return lay_out(digits, out, length);
}

}  // namespace report
