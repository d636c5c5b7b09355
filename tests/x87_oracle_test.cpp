// The arithmetic rule against the x87 unit. The reference is the hardware's
// own extended precision: each operation in long double with a 64-bit
// significand, rounded to nearest, and the result stored as double. The
// operands are random, taken from the range the run works in, and built so
// that the exact product lies right next to a binary64 halfway point, where
// rounding twice and rounding once part ways. An independent integer
// placement of each exact product counts how many such cases were covered.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/binade_chain.hpp"
#include "arithmetic/binary64.hpp"
#include "arithmetic/uint128.hpp"
#include "x87_reference.hpp"

namespace {

using approximation::compounding_factor;
using approximation::continue_by_steps;
using approximation::multiply_once;
using approximation::product_by_steps;
using arithmetic::binary64_bits;
using arithmetic::binary64_from_bits;
using arithmetic::uint128;
using arithmetic::binary64::fraction_mask;
using arithmetic::binary64::implicit_bit;
using arithmetic::binary64::sign_bit;
namespace binary64 = arithmetic::binary64;
namespace wide = arithmetic::wide;

constexpr std::uint64_t one_bits = binary64::pack(false, binary64::exponent_bias, 0);  // 1.0

double bits(std::uint64_t pattern) { return binary64_from_bits(pattern); }

// The reference, x87_reference.hpp, in its mode for each test, whatever the
// mode was, and restored afterwards.
class X87Oracle : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x87_reference::available()) GTEST_SKIP() << "no x87 unit with an 80-bit long double here";
        mode_.emplace();
    }
    void TearDown() override { mode_.reset(); }

private:
    std::optional<x87_reference::Mode> mode_;
};

// ---------------------------------------------------------------------------
// Where an exact product lies among the binary64 rounding points, in integers.

struct Placement {
    bool beside_halfway = false;  // within 2^-12 ulp of a halfway point, not on it
    bool once_differs = false;    // and a single rounding goes to the other neighbour
};

struct Decoded {
    std::uint64_t significand;  // value = significand * 2^exponent
    int exponent;
};

Decoded decode(double value) {
    std::uint64_t pattern = binary64_bits(value);
    auto field = static_cast<int>(arithmetic::binary64::exponent_field(pattern));
    if (field == 0) return {arithmetic::binary64::fraction(pattern), -1074};
    return {arithmetic::binary64::significand(pattern), field - 1075};
}

int bit_length(uint128 value) { return 128 - wide::leading_zeros(value); }

// For two finite operands. The first rounding keeps 64 bits of the exact
// product; it lands on a halfway point of the binary64 grid (normal or
// subnormal) exactly when the product is within half its own unit of one.
Placement place(double a, double b) {
    Decoded x = decode(a);
    Decoded y = decode(b);
    if (x.significand == 0 || y.significand == 0) return {};
    uint128 product = wide::product<uint128>(x.significand, y.significand);
    int scale = x.exponent + y.exponent;
    int length = bit_length(product);
    int top = length - 1 + scale;  // floor(log2 |a * b|)
    if (top > 1023) return {};
    int unit = std::max(top - 52, -1074);
    int dropped = unit - scale;        // bits below the binary64 unit
    int first_dropped = length - 64;   // bits below the 64-bit unit
    if (first_dropped <= 0 || dropped >= 128) return {};
    const uint128 one = wide::from_uint64<uint128>(1);
    uint128 low = wide::low_bits(product, dropped);
    uint128 half = wide::shift_left(one, dropped - 1);
    uint128 reach = wide::shift_left(one, first_dropped - 1);
    bool above = wide::less(half, low);
    uint128 distance = above ? wide::subtract(low, half) : wide::subtract(half, low);
    bool kept_odd = (wide::low(wide::shift_right(product, dropped)) & 1) != 0;
    Placement placement;
    placement.beside_halfway = !wide::is_zero(distance) && !wide::less(reach, distance);
    placement.once_differs = placement.beside_halfway && (above != kept_odd);
    return placement;
}

// ---------------------------------------------------------------------------
// Comparison with counts.

class ProductCheck {
public:
    explicit ProductCheck(const char* name) : name_(name) {}
    ~ProductCheck() {
        std::printf("[ %s ] %ld products, %ld beside a halfway point, %ld where one rounding differs; "
                    "%ld binade steps, %ld crossings\n",
                    name_, compared, beside_halfway, once_differs, binade_steps, crossings);
    }
    ProductCheck(const ProductCheck&) = delete;
    ProductCheck& operator=(const ProductCheck&) = delete;

    void check(double e, double factor) {
        ++compared;
        if (std::isfinite(e) && std::isfinite(factor)) {
            Placement placement = place(e, factor);
            beside_halfway += placement.beside_halfway;
            once_differs += placement.once_differs;
        }
        report(e, factor, binary64_bits(multiply_once(e, factor)), "multiply_once");
    }
    // One step of the chain type from e = m * 2^(E-52) by factor = 1 + d * 2^-52:
    // the integer step inside the binade, or the crossing through the general
    // operation, after which the chain holds the product in the binade above.
    void check_chain_step(std::uint64_t exponent_bits, std::uint64_t m, std::uint64_t d) {
        using Chain = approximation::detail::BinadeChain<>;
        const double e = approximation::detail::compose(exponent_bits, m);
        const double factor = approximation::detail::compose(one_bits, implicit_bit + d);
        Chain chain = Chain::start(e, factor);
        if (chain.inside()) {
            ++binade_steps;
            chain.step();
            report(e, factor, binary64_bits(chain.value()), "binade step");
            return;
        }
        ++crossings;
        double product = 0;
        const bool in_form = chain.cross(product);
        report(e, factor, binary64_bits(product), "crossing");
        if (in_form) report(e, factor, binary64_bits(chain.value()), "chain after a crossing");
    }
    bool stopped() const { return failures >= 10; }

    long compared = 0;
    long beside_halfway = 0;
    long once_differs = 0;
    long binade_steps = 0;
    long crossings = 0;
    int failures = 0;

private:
    void report(double e, double factor, std::uint64_t actual, const char* what) {
        std::uint64_t expected = binary64_bits(x87_reference::product(e, factor));
        if (actual != expected && failures < 10) {
            ++failures;
            ADD_FAILURE() << what << ": " << std::hex << std::uppercase << binary64_bits(e) << " * "
                          << binary64_bits(factor) << " gives " << actual << ", the x87 unit " << expected;
        }
    }
    const char* name_;
};

// ---------------------------------------------------------------------------
// Operands.

using Random = std::mt19937_64;

std::uint64_t below(Random& random, std::uint64_t bound) { return random() % bound; }
std::int64_t between(Random& random, std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(below(random, static_cast<std::uint64_t>(high - low + 1)));
}

std::uint64_t random_significand(Random& random) { return implicit_bit | (random() & fraction_mask); }

double compose(bool negative, std::int64_t unbiased_exponent, std::uint64_t significand) {
    const auto field = static_cast<std::uint64_t>(unbiased_exponent + 1023);
    return bits(binary64::pack(negative, field, significand & fraction_mask));
}

// Two normal exponents whose sum is the given one.
std::pair<std::int64_t, std::int64_t> split_exponent(Random& random, std::int64_t sum) {
    std::int64_t first = between(random, std::max<std::int64_t>(-1022, sum - 1023),
                                 std::min<std::int64_t>(1023, sum + 1022));
    return {first, sum - first};
}

// The inverse of an odd number modulo 2^64, by Newton's iteration.
std::uint64_t inverse(std::uint64_t odd) {
    std::uint64_t y = odd;  // right to 3 bits
    for (int i = 0; i < 5; ++i) y *= 2 - odd * y;
    return y;
}

std::uint64_t low_mask(int count) { return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1; }

// An offset from a halfway point, within reach of it or just beyond: mostly
// uniform, sometimes the edges (an exact tie, one unit off, the boundary of
// the first rounding and one unit either side of it).
std::int64_t halfway_offset(Random& random, std::int64_t reach) {
    if (below(random, 4) == 0) {
        const std::int64_t edges[] = {0, 1, reach - 1, reach, reach + 1};
        std::int64_t edge = edges[below(random, 5)];
        return below(random, 2) ? edge : -edge;
    }
    return between(random, -reach, reach);
}

// A significand mb in [2^52, 2^53) with ma * mb = target modulo 2^count, for
// odd ma and count at most 53; 0 where there is none.
std::uint64_t matching_significand(Random& random, std::uint64_t ma, std::uint64_t target, int count) {
    std::uint64_t residue = (target * inverse(ma)) & low_mask(count);
    if (count == 53) return residue >= implicit_bit ? residue : 0;
    std::uint64_t high = count == 52 ? 0 : below(random, std::uint64_t{1} << (52 - count)) << count;
    return implicit_bit | high | residue;
}

struct Pair {
    double e;
    double factor;
};

// A pair whose exact product lies within reach of a halfway point of the
// binary64 grid (or just beyond it), with a normal result, or with a
// subnormal one of 45 to 52 significant bits. The low bits of the significand
// product are set by choosing the second significand modulo a power of two;
// the bits above the lowest 53 fall where they may.
Pair near_halfway_pair(Random& random, bool subnormal) {
    for (;;) {
        std::uint64_t ma = random_significand(random) | 1;
        int length = below(random, 2) ? 105 : 106;  // bits of the significand product
        int kept = subnormal ? static_cast<int>(between(random, 45, 52)) : 53;
        int dropped = length - kept;  // the binary64 unit lies at this bit of the product
        int set = std::min(dropped, 53);
        // Where the halfway bit lies above bit 52, the low 53 bits of the
        // target are the offset alone, in two's complement.
        auto reach = static_cast<std::int64_t>(std::uint64_t{1} << (length - 65));
        std::uint64_t target = (dropped <= 53 ? std::uint64_t{1} << (dropped - 1) : 0) +
                               static_cast<std::uint64_t>(halfway_offset(random, reach));
        std::uint64_t mb = matching_significand(random, ma, target, set);
        if (mb == 0 || bit_length(wide::product<uint128>(ma, mb)) != length) continue;
        // The product is ma * mb * 2^scale: a normal one with its leading bit
        // anywhere in the normal range, a subnormal one with the unit 2^-1074
        // at bit `dropped`.
        std::int64_t scale = subnormal ? -1074 - dropped : between(random, -1022, 1022) - (length - 1);
        auto [ea, eb] = split_exponent(random, scale + 104);
        if (below(random, 2)) std::swap(ma, mb);
        bool negative_e = below(random, 2);
        bool negative_factor = below(random, 2);
        return {compose(negative_e, ea, ma), compose(negative_factor, eb, mb)};
    }
}

// A fraction field of random length: factors from just above 1 to just below 2.
std::uint64_t random_fraction(Random& random, int max_length) {
    int length = static_cast<int>(between(random, 1, max_length));
    return (std::uint64_t{1} << (length - 1)) | (random() & low_mask(length - 1));
}

// e in [1, 3) as the exponent field (in place) and significand.
struct RunValue {
    std::uint64_t exponent_bits;
    std::uint64_t m;
};

RunValue run_value(std::uint64_t m, Random& random) {
    constexpr std::uint64_t three_halves = implicit_bit | (implicit_bit >> 1);
    bool upper = m < three_halves && below(random, 2);
    return {binary64::pack(false, upper ? 1024u : 1023u, 0), m};
}

double run_factor(std::uint64_t d) { return bits(one_bits | d); }

// ---------------------------------------------------------------------------

TEST_F(X87Oracle, ReferenceReproducesTheFirstRow) {
    const double factor = x87_reference::factor(2000000.0);
    EXPECT_EQ(binary64_bits(factor), 0x3FF000008637BD06u);
    EXPECT_EQ(binary64_bits(x87_reference::chain(1.0, factor, 2000000)), 0x4005BF0A2FEB8C13u);
    EXPECT_EQ(binary64_bits(x87_reference::product(bits(0x3FF00126B0F17850), factor)), 0x3FF001273732DD62u);
}

// Every bit pattern but NaN times NaN, where the x87 unit passes on the NaN
// with the larger significand rather than the first.
TEST_F(X87Oracle, MultiplyOnceOnRandomPatterns) {
    Random random(0x87A1);
    ProductCheck check("random patterns");
    for (long i = 0; i < 3000000 && !check.stopped(); ++i) {
        std::uint64_t a = random();
        std::uint64_t b = random();
        if (binary64::is_nan(a) && binary64::is_nan(b)) b &= fraction_mask;
        check.check(bits(a), bits(b));
    }
}

// Random significands with products near the bottom and the top of the range:
// gradual underflow to subnormals and zero, and overflow to infinity.
TEST_F(X87Oracle, MultiplyOnceAtTheEdgesOfTheRange) {
    Random random(0x87A2);
    ProductCheck check("edges of the range");
    for (long i = 0; i < 1000000 && !check.stopped(); ++i) {
        std::int64_t exponent = below(random, 2) ? between(random, -1130, -1015) : between(random, 1015, 1025);
        auto [ea, eb] = split_exponent(random, exponent);
        std::uint64_t ma = random_significand(random);
        std::uint64_t mb = random_significand(random);
        if (below(random, 2)) mb &= ~low_mask(static_cast<int>(between(random, 1, 52)));  // fewer bits
        bool negative_e = below(random, 2);
        bool negative_factor = below(random, 2);
        check.check(compose(negative_e, ea, ma), compose(negative_factor, eb, mb));
    }
}

struct HalfwayCase {
    const char* name;
    bool subnormal;
    std::uint64_t seed;
    long pairs;
    long beside_halfway_over;  // more than this many built beside a halfway point
    long once_differs_over;    // and more than this many where a single rounding differs
};

// Products built next to halfway points, where rounding twice and once part
// ways, with normal and with subnormal results.
TEST_F(X87Oracle, MultiplyOnceNearHalfwayPoints) {
    const HalfwayCase cases[] = {
        {"near halfway points", false, 0x87A3, 2500000, 1500000, 700000},
        {"near subnormal halfway points", true, 0x87A4, 500000, 70000, 35000},
    };
    for (const HalfwayCase& c : cases) {
        Random random(c.seed);
        ProductCheck check(c.name);
        for (long i = 0; i < c.pairs && !check.stopped(); ++i) {
            Pair pair = near_halfway_pair(random, c.subnormal);
            check.check(pair.e, pair.factor);
        }
        EXPECT_GT(check.beside_halfway, c.beside_halfway_over) << c.name;
        EXPECT_GT(check.once_differs, c.once_differs_over) << c.name;
    }
}

// e in [1, 3) and factors 1 + d * 2^-52, with the chain type's step (the
// integer step, or the crossing above the binade limit) beside the general
// operation.
TEST_F(X87Oracle, MultiplyOnceInTheRunsRange) {
    Random random(0x87A5);
    ProductCheck check("the run's range");
    for (long i = 0; i < 2000000 && !check.stopped(); ++i) {
        std::uint64_t d = random_fraction(random, below(random, 4) ? 34 : 52);
        RunValue value = run_value(random_significand(random), random);
        check.check(approximation::detail::compose(value.exponent_bits, value.m), run_factor(d));
        check.check_chain_step(value.exponent_bits, value.m, d);
    }
    EXPECT_GT(check.binade_steps, 1900000);
    EXPECT_GT(check.crossings, 15000);
}

// The same with e chosen for d so that m * d lies near 2^51 modulo 2^52: the
// product m * (2^52 + d) then lies near a halfway point.
TEST_F(X87Oracle, MultiplyOnceInTheRunsRangeNearHalfwayPoints) {
    Random random(0x87A6);
    ProductCheck check("the run's range near halfway points");
    constexpr auto reach = static_cast<std::int64_t>(std::uint64_t{1} << 40);
    long built = 0;
    while (built < 1000000 && !check.stopped()) {
        std::uint64_t d = random_fraction(random, below(random, 4) ? 34 : 52);
        int zeros = std::countr_zero(d);
        if (zeros > 30) continue;
        std::uint64_t target = (std::uint64_t{1} << 51) + static_cast<std::uint64_t>(halfway_offset(random, reach));
        target &= ~low_mask(zeros);  // m * d is a multiple of 2^zeros
        int count = 52 - zeros;
        std::uint64_t residue = ((target >> zeros) * inverse(d >> zeros)) & low_mask(count);
        std::uint64_t high = zeros == 0 ? 0 : below(random, std::uint64_t{1} << zeros) << count;
        RunValue value = run_value(implicit_bit | high | residue, random);
        check.check(approximation::detail::compose(value.exponent_bits, value.m), run_factor(d));
        check.check_chain_step(value.exponent_bits, value.m, d);
        ++built;
    }
    EXPECT_GT(check.beside_halfway, 600000);
    EXPECT_GT(check.once_differs, 300000);
    EXPECT_GT(check.binade_steps, 900000);
    EXPECT_GT(check.crossings, 7000);
}

// The chain from many starting points against the x87 chain: walks of random
// segments, each segment continued from the x87 unit's value at its start,
// through binade crossings, into overflow, and outside the integer form.
TEST_F(X87Oracle, ChainFollowsTheX87Chain) {
    Random random(0x87A7);
    std::vector<double> factors = {
        bits(0x3FF000008637BD06), bits(0x3FF00000000B685A), compounding_factor(1e8),
        bits(0x3FF00000000001C2), bits(0x3FF0000000000001), 1.5,
        bits(0x3FFFFFFFFFFFFFFF), 0.75, -1.25, 3.0,
    };
    for (int i = 0; i < 14; ++i) factors.push_back(run_factor(random_fraction(random, 52)));
    long steps = 0;
    long once_differs = 0;
    int failures = 0;
    for (double factor : factors) {
        for (int walk = 0; walk < 8 && failures < 10; ++walk) {
            // Two walks from 1, then random starts: a negative one, three
            // in the middle of the range, one near its top, one near its bottom.
            double e = 1.0;
            if (walk >= 2) {
                std::int64_t exponent = walk == 6 ? between(random, 1000, 1023)
                                        : walk == 7 ? between(random, -1022, -1000)
                                                    : between(random, -20, 20);
                std::uint64_t significand = random_significand(random);
                e = compose(walk == 2, exponent, significand);
            }
            for (long walked = 0; walked < 40000 && failures < 10;) {
                std::uint64_t length = 1 + below(random, below(random, 4) ? 10 : 4000);
                double start = e;
                for (std::uint64_t i = 0; i < length; ++i) {
                    if (std::isfinite(e)) once_differs += place(e, factor).once_differs;
                    e = x87_reference::product(e, factor);
                }
                std::uint64_t actual = binary64_bits(continue_by_steps(start, factor, length));
                if (actual != binary64_bits(e)) {
                    ++failures;
                    ADD_FAILURE() << std::hex << std::uppercase << binary64_bits(start) << " times "
                                  << binary64_bits(factor) << std::dec << ", " << length << " steps: "
                                  << std::hex << actual << ", the x87 unit " << binary64_bits(e);
                }
                walked += static_cast<long>(length);
                steps += static_cast<long>(length);
            }
        }
    }
    std::printf("[ chain ] %ld steps, %ld where one rounding differs\n", steps, once_differs);
    EXPECT_GT(once_differs, 500);
}

// Every row of the run, s = k * 10^6 for k from 2 to 10^7 + 1. The rows where
// the x87 factor differs from 1 + 1/s rounded once, found in integers, are
// counted: 2,417 of them, the first at s = 6,024,000,000.
TEST_F(X87Oracle, CompoundingFactorOfEveryRow) {
    long rows = 0;
    long twice_differs = 0;
    std::uint64_t first = 0;
    int failures = 0;
    for (std::uint64_t k = 2; k <= 10000001; ++k) {
        std::uint64_t step_count = k * 1000000;
        auto s = static_cast<double>(step_count);
        std::uint64_t expected = binary64_bits(x87_reference::factor(s));
        std::uint64_t actual = binary64_bits(compounding_factor(s));
        ++rows;
        if (actual != expected && failures < 10) {
            ++failures;
            ADD_FAILURE() << "s = " << step_count << ": " << std::hex << std::uppercase << actual
                          << ", the x87 unit " << expected;
        }
        // 1 + 1/s rounded once: 2^52 / s rounded to nearest (never a tie here).
        std::uint64_t quotient = implicit_bit / step_count;
        std::uint64_t remainder = implicit_bit % step_count;
        std::uint64_t once = one_bits + quotient + (2 * remainder > step_count);
        if (once != expected) {
            ++twice_differs;
            if (first == 0) first = step_count;
        }
    }
    std::printf("[ every row ] %ld factors, %ld where rounding twice differs from once\n", rows, twice_differs);
    EXPECT_EQ(twice_differs, 2417);
    EXPECT_EQ(first, 6024000000u);
}

TEST_F(X87Oracle, CompoundingFactorOfRandomValues) {
    Random random(0x87A8);
    long integers_twice_differs = 0;
    int failures = 0;
    auto compare = [&](double s) {
        std::uint64_t expected = binary64_bits(x87_reference::factor(s));
        std::uint64_t actual = binary64_bits(compounding_factor(s));
        if (actual != expected && failures < 10) {
            ++failures;
            ADD_FAILURE() << std::hex << std::uppercase << "s = " << binary64_bits(s) << ": " << actual
                          << ", the x87 unit " << expected;
        }
        return expected;
    };
    for (long i = 0; i < 500000; ++i) {  // integers of every length up to 2^53
        int length = static_cast<int>(between(random, 2, 53));
        std::uint64_t n = (std::uint64_t{1} << (length - 1)) | (random() & low_mask(length - 1));
        std::uint64_t expected = compare(static_cast<double>(n));
        std::uint64_t once = one_bits + implicit_bit / n + (2 * (implicit_bit % n) > n);
        if (n > 2 && once != expected) ++integers_twice_differs;
    }
    for (long i = 0; i < 500000; ++i) compare(bits(random()));  // any pattern
    const std::uint64_t specials[] = {0, sign_bit, 0x7FF0000000000000, 0xFFF0000000000000, 0x7FF4000000000000,
                                      0x3FF0000000000000, 0xBFF0000000000000, 0x0000000000000001,
                                      0x8000000000000001, 0x7FEFFFFFFFFFFFFF, 0x3FEFFFFFFFFFFFFF};
    for (std::uint64_t s : specials) compare(bits(s));
    std::printf("[ random s ] %ld integers where rounding twice differs from once\n", integers_twice_differs);
    EXPECT_GT(integers_twice_differs, 50);
}

}  // namespace
