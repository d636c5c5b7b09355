// The rendering against a second, independent transcription of its steps in
// the x87 80-bit long double, where the hardware does the extended-precision
// rounding. Only the test uses long double: it is the reference here.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "arithmetic/binary64.hpp"
#include "report/fixed_notation.hpp"

namespace {

struct ReferencePowers {
    long double below_eight[8];
    long double factors[10];  // 10^8, 10^16, ... 10^4096
};

ReferencePowers make_reference_powers() {
    ReferencePowers powers{};
    long double power = 1.0L;
    for (long double& p : powers.below_eight) {
        p = power;
        power *= 10.0L;
    }
    // strtold rounds correctly, so these are the nearest values, found
    // without the rendering's own table.
    const char* texts[10] = {"1e8",   "1e16",  "1e32",   "1e64",   "1e128",
                             "1e256", "1e512", "1e1024", "1e2048", "1e4096"};
    for (int i = 0; i < 10; ++i) powers.factors[i] = std::strtold(texts[i], nullptr);
    return powers;
}

long double reference_power(const ReferencePowers& powers, int m) {
    if (m < 0) {
        volatile long double ten = 10.0L;
        return 1.0L / ten;
    }
    long double power = powers.below_eight[m % 8];
    for (int bit = 3; bit <= 12; ++bit) {
        if ((m >> bit) & 1) power *= powers.factors[bit - 3];
    }
    return power;
}

// How often each branch of the steps ran, to show the random values reach them.
// The downward correction is not among them: an estimate one too high occurs
// only below 10^-117, where with at most 40 places the digit count is already
// negative (DecimalExponentEstimate.NeverTooHighWhereTheRenderingScales tries
// them all), so the rendering has no such branch; this transcription keeps
// it, and would show the case as a difference.
struct Coverage {
    long estimate_low = 0;
    long ten_to_the_n = 0;
    long integer_from_two_to_the_63 = 0;
    long exponent_form = 0;
    long subnormal = 0;
    long zero_after_scaling = 0;
};

std::size_t reference_render(const ReferencePowers& powers, std::uint64_t bits, int places, char* out,
                             Coverage& coverage) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    bool negative = std::signbit(value);
    if (std::isnan(value) || std::isinf(value)) {
        std::memcpy(out, std::isnan(value) ? (negative ? "-NAN" : "+NAN") : (negative ? "-INF" : "+INF"), 4);
        return 4;
    }
    places = places < 0 ? 0 : (places > 40 ? 40 : places);

    char digits[64];
    int length = 0;
    long long decimal_exponent = 1;
    bool zero = true;
    long double a = std::fabs(static_cast<long double>(value));
    if (a != 0.0L) {
        if (std::fpclassify(value) == FP_SUBNORMAL) ++coverage.subnormal;
        int frexp_exponent;
        long double fraction = std::frexp(a, &frexp_exponent);  // a = fraction * 2^e, [0.5, 1)
        long long e2 = frexp_exponent - 1;
        long long t = static_cast<long long>(std::floor((2.0L * fraction - 1.0L) * 128.0L));
        long long d = static_cast<long long>(std::ceil(static_cast<long double>(19728 * e2 + 154 * t) / 65536.0L));
        long long n = d + places;
        if (n >= 0) {
            if (n > 19) n = 19;
            long long k = n - d;
            long double x = a;
            if (k > 0) x = a * reference_power(powers, static_cast<int>(k));
            if (k < 0) x = a / reference_power(powers, static_cast<int>(-k));
            if (x > reference_power(powers, static_cast<int>(n))) {
                ++d;
                ++n;
                ++coverage.estimate_low;
            } else if (x < reference_power(powers, static_cast<int>(n - 1))) {
                --d;
                --n;
            }
            if (n >= 0) {
                if (x >= 9223372036854775808.0L) ++coverage.integer_from_two_to_the_63;
                auto integer = static_cast<unsigned long long>(std::rint(x));
                if (n < 20 && static_cast<long double>(integer) == reference_power(powers, static_cast<int>(n))) {
                    ++coverage.ten_to_the_n;
                    digits[0] = '1';
                    std::memset(digits + 1, '0', static_cast<std::size_t>(n));
                    length = static_cast<int>(n) + 1;
                    decimal_exponent = d + 1;
                    zero = false;
                } else if (integer != 0) {
                    length = std::snprintf(digits, sizeof digits, "%llu", integer);
                    EXPECT_EQ(length, n) << "bits " << std::hex << bits;
                    decimal_exponent = d;
                    zero = false;
                } else {
                    ++coverage.zero_after_scaling;
                }
            }
        }
    }
    if (zero) {
        decimal_exponent = 1;
        length = places + 1 > 40 ? 40 : places + 1;
        std::memset(digits, '0', static_cast<std::size_t>(length));
    }
    long long wanted = decimal_exponent + places > 40 ? 40 : decimal_exponent + places;
    while (length < wanted) digits[length++] = '0';

    std::size_t at = 0;
    if (negative) out[at++] = '-';
    if (decimal_exponent <= 0) {
        out[at++] = '0';
        out[at++] = '.';
        std::memset(out + at, '0', static_cast<std::size_t>(-decimal_exponent));
        at += static_cast<std::size_t>(-decimal_exponent);
        std::memcpy(out + at, digits, static_cast<std::size_t>(length));
        return at + static_cast<std::size_t>(length);
    }
    if (decimal_exponent <= 40) {
        std::memcpy(out + at, digits, static_cast<std::size_t>(decimal_exponent));
        at += static_cast<std::size_t>(decimal_exponent);
        if (length > decimal_exponent) {
            out[at++] = '.';
            std::memcpy(out + at, digits + decimal_exponent, static_cast<std::size_t>(length - decimal_exponent));
            at += static_cast<std::size_t>(length - decimal_exponent);
        }
        return at;
    }
    ++coverage.exponent_form;
    out[at++] = digits[0];
    out[at++] = '.';
    std::memcpy(out + at, digits + 1, static_cast<std::size_t>(length - 1));
    at += static_cast<std::size_t>(length - 1);
    return at + static_cast<std::size_t>(std::snprintf(out + at, 48 - at, "e+%lld", decimal_exponent - 1));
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
    using arithmetic::binary64::exponent_mask;
    using arithmetic::binary64::fraction_mask;
    using arithmetic::binary64::pack;
    switch (random() % 8) {
        case 0:
            return word;
        case 1:
        case 2:
            return sign | pack(false, random() % 2048, word & fraction_mask);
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

TEST(RenderFixedDifferential, AgreesWithTheX87Transcription) {
    if (std::numeric_limits<long double>::digits != 64) {
        GTEST_SKIP() << "long double is not the 80-bit extended format here";
    }
    const ReferencePowers powers = make_reference_powers();
    std::mt19937_64 random(0x5EED2718281828ull);
    Coverage coverage;
    int failures = 0;
    constexpr long cases = 1000000;
    for (long i = 0; i < cases && failures < 10; ++i) {
        std::uint64_t bits = random_pattern(random);
        int places = static_cast<int>(random() % 46);
        char expected[64];
        char actual[report::fixed_text_capacity];
        std::size_t expected_length = reference_render(powers, bits, places, expected, coverage);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        std::size_t actual_length = report::render_fixed(value, places, actual);
        ASSERT_LE(actual_length, report::fixed_text_capacity);
        if (actual_length != expected_length || std::memcmp(actual, expected, actual_length) != 0) {
            ++failures;
            ADD_FAILURE() << "bits " << std::hex << std::uppercase << bits << std::dec << ", places " << places
                          << ": \"" << std::string(actual, actual_length) << "\", expected \""
                          << std::string(expected, expected_length) << "\"";
        }
    }
    EXPECT_GT(coverage.estimate_low, 0);
    EXPECT_GT(coverage.ten_to_the_n, 0);
    EXPECT_GT(coverage.integer_from_two_to_the_63, 0);
    EXPECT_GT(coverage.exponent_form, 0);
    EXPECT_GT(coverage.subnormal, 0);
    EXPECT_GT(coverage.zero_after_scaling, 0);
}

}  // namespace
