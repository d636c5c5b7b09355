// The 128-bit integer operations: tables of exact results (worked out
// independently, in arbitrary-precision integers) for every type the
// compiler offers, then the portable type against the native one on random
// operands, and the chain's integer steps and whole chains in both types.
#include "arithmetic/uint128.hpp"

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/binade_chain.hpp"
#include "approximation/chain_method.hpp"
#include "approximation/product_by_runs.hpp"
#include "rows/row_groups.hpp"
#include "rows/row_schedule.hpp"
#include "approximation/zones.hpp"
#include "arithmetic/binary64.hpp"
#include "chain_cases.hpp"

namespace {

namespace wide = arithmetic::wide;
using arithmetic::PortableUint128;

// A 128-bit value as two table entries, the high word first, so that a pair of braces reads from
// left to right like one long hexadecimal number. It belongs to neither integer type, which lets
// one table serve both.
struct Words {
    std::uint64_t high;
    std::uint64_t low;
};

// Wide appears in the return type alone and cannot be deduced, so callers name it, as in
// make<TypeParam>(c.value).
template <typename Wide>
Wide make(Words words) {
    return wide::from_words<Wide>(words.high, words.low);
}

// Compares word by word through high and low rather than through wide::equal, which is itself
// under test and would hide its own mistakes. The result carries both pairs of words in its
// message, where a plain bool would say no more than that the check failed.
template <typename Wide>
::testing::AssertionResult has_words(Wide value, Words want) {
    if (wide::high(value) == want.high && wide::low(value) == want.low) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hex << std::uppercase << "{" << wide::high(value) << ", "
                                         << wide::low(value) << "}, expected {" << want.high << ", " << want.low
                                         << "}";
}

// The fixture holds no state; it is a template so that each test below is built once for every
// type in Types and sees that type as TypeParam.
template <typename Wide>
class Uint128Table : public ::testing::Test {};

#if defined(ELIMIT_HAS_NATIVE_UINT128)
using Types = ::testing::Types<PortableUint128, arithmetic::NativeUint128>;
#else
using Types = ::testing::Types<PortableUint128>;
#endif
// Types has to be complete here, before the first TYPED_TEST. With the native type present each
// table runs twice against the same expected words, so the two types are held to the tables and
// not merely to each other.
TYPED_TEST_SUITE(Uint128Table, Types);

// The expected words can be checked by hand from powers of two. The largest is (2^64 - 1)^2 =
// 2^128 - 2^65 + 1, which is a high word of 2^64 - 2 and a low word of 1. The middle carry row is
// (2^33 - 1) * (2^64 - 2^32) = 2^97 - 2^65 - 2^64 + 2^32, so its high word is 2^33 - 3 and its low
// word 2^32.
TYPED_TEST(Uint128Table, Products) {
    struct Case {
        std::uint64_t a, b;
        Words product;
    };
    const Case cases[] = {
        {0x0000000000000000, 0xFFFFFFFFFFFFFFFF, {0x0000000000000000, 0x0000000000000000}},
        {0x0000000000000001, 0xFFFFFFFFFFFFFFFF, {0x0000000000000000, 0xFFFFFFFFFFFFFFFF}},
        {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, {0xFFFFFFFFFFFFFFFE, 0x0000000000000001}},  // the largest
        {0x0000000100000000, 0x0000000100000000, {0x0000000000000001, 0x0000000000000000}},  // 2^32 * 2^32
        {0x00000000FFFFFFFF, 0x00000000FFFFFFFF, {0x0000000000000000, 0xFFFFFFFE00000001}},  // low halves only
        {0xFFFFFFFF00000001, 0xFFFFFFFF00000001, {0xFFFFFFFE00000002, 0xFFFFFFFE00000001}},  // middle sums
        {0x00000001FFFFFFFF, 0xFFFFFFFF00000000, {0x00000001FFFFFFFD, 0x0000000100000000}},  // middle carry
        {0x000008637BD06000, 0x1A2B3C4D5E6F7081, {0x000000DB8542CFC9, 0x6275D2E62E006000}},  // d * 2^12 of row 1
        {0x9E3779B97F4A7C15, 0xBF58476D1CE4E5B9, {0x7641F3080FF92329, 0xD67411C46C86742D}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(has_words(wide::product<TypeParam>(c.a, c.b), c.product)) << std::hex << c.a << " * " << c.b;
        // The factors swapped must give the same words. In most rows the two factors differ, so a
        // mix-up between their halves shows in one order or the other.
        EXPECT_TRUE(has_words(wide::product<TypeParam>(c.b, c.a), c.product)) << std::hex << c.b << " * " << c.a;
    }
}

// The counts lie on both sides of the word boundary, and 0 and 64 need the most care: a two-word
// shift that moves bits across by 64 - count would shift a 64-bit word by 64 at count 0, which C++
// leaves undefined. The counts end at 127, because a shift of the native type by 128 is undefined
// too.
TYPED_TEST(Uint128Table, Shifts) {
    struct Case {
        Words value;
        int count;
        // Both are results of shifting the same value, not one after the other. At count 65 the
        // left shift moves the low word up and doubles it, 0xFEDCBA9876543211 to
        // 0xFDB97530ECA86422, with zeros below; the right shift halves the high word into the low
        // one.
        Words left, right;
    };
    const Case cases[] = {
        {{0x8123456789ABCDEF, 0xFEDCBA9876543211}, 0, {0x8123456789ABCDEF, 0xFEDCBA9876543211}, {0x8123456789ABCDEF, 0xFEDCBA9876543211}},
        {{0x8123456789ABCDEF, 0xFEDCBA9876543211}, 1, {0x02468ACF13579BDF, 0xFDB97530ECA86422}, {0x4091A2B3C4D5E6F7, 0xFF6E5D4C3B2A1908}},
        {{0x8123456789ABCDEF, 0xFEDCBA9876543211}, 31, {0xC4D5E6F7FF6E5D4C, 0x3B2A190880000000}, {0x0000000102468ACF, 0x13579BDFFDB97530}},
        {{0x8123456789ABCDEF, 0xFEDCBA9876543211}, 32, {0x89ABCDEFFEDCBA98, 0x7654321100000000}, {0x0000000081234567, 0x89ABCDEFFEDCBA98}},
        {{0x8123456789ABCDEF, 0xFEDCBA9876543211}, 63, {0xFF6E5D4C3B2A1908, 0x8000000000000000}, {0x0000000000000001, 0x02468ACF13579BDF}},
        {{0x8123456789ABCDEF, 0xFEDCBA9876543211}, 64, {0xFEDCBA9876543211, 0x0000000000000000}, {0x0000000000000000, 0x8123456789ABCDEF}},
        {{0x8123456789ABCDEF, 0xFEDCBA9876543211}, 65, {0xFDB97530ECA86422, 0x0000000000000000}, {0x0000000000000000, 0x4091A2B3C4D5E6F7}},
        {{0x8123456789ABCDEF, 0xFEDCBA9876543211}, 100, {0x6543211000000000, 0x0000000000000000}, {0x0000000000000000, 0x0000000008123456}},
        {{0x8123456789ABCDEF, 0xFEDCBA9876543211}, 127, {0x8000000000000000, 0x0000000000000000}, {0x0000000000000000, 0x0000000000000001}},
        {{0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF}, 1, {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFE}, {0x7FFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF}},
        {{0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF}, 63, {0xFFFFFFFFFFFFFFFF, 0x8000000000000000}, {0x0000000000000001, 0xFFFFFFFFFFFFFFFF}},
        {{0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF}, 64, {0xFFFFFFFFFFFFFFFF, 0x0000000000000000}, {0x0000000000000000, 0xFFFFFFFFFFFFFFFF}},
        {{0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF}, 65, {0xFFFFFFFFFFFFFFFE, 0x0000000000000000}, {0x0000000000000000, 0x7FFFFFFFFFFFFFFF}},
        {{0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF}, 127, {0x8000000000000000, 0x0000000000000000}, {0x0000000000000000, 0x0000000000000001}},
    };
    for (const Case& c : cases) {
        const TypeParam value = make<TypeParam>(c.value);
        EXPECT_TRUE(has_words(wide::shift_left(value, c.count), c.left)) << "<< " << c.count;
        EXPECT_TRUE(has_words(wide::shift_right(value, c.count), c.right)) << ">> " << c.count;
    }
}

// Both operations change their behaviour where one word ends and the other begins, so the counts
// sit close around 0 and 64.
TYPED_TEST(Uint128Table, LowBitsAndLeadingZeros) {
    const TypeParam value = make<TypeParam>({0x8123456789ABCDEF, 0xFEDCBA9876543211});
    struct LowBits {
        int count;
        Words kept;
    };
    // Count 0 keeps nothing and 64 keeps the low word whole. At 63 the top digit F of the low word
    // loses its highest bit and becomes 7; at 65 the lowest bit of the high word, a 1, comes back
    // in.
    const LowBits masks[] = {
        {0, {0x0000000000000000, 0x0000000000000000}},   {1, {0x0000000000000000, 0x0000000000000001}},
        {63, {0x0000000000000000, 0x7EDCBA9876543211}},  {64, {0x0000000000000000, 0xFEDCBA9876543211}},
        {65, {0x0000000000000001, 0xFEDCBA9876543211}},  {127, {0x0123456789ABCDEF, 0xFEDCBA9876543211}},
    };
    for (const LowBits& m : masks) EXPECT_TRUE(has_words(wide::low_bits(value, m.count), m.kept)) << m.count;

    struct Zeros {
        Words value;
        int count;
    };
    // Zero has no highest set bit and counts as 128, a case of its own. The middle rows straddle
    // the boundary: a low word of all ones gives 64, and a 1 just above it gives 63.
    const Zeros zeros[] = {
        {{0, 0}, 128}, {{0, 1}, 127}, {{0, 0xFFFFFFFFFFFFFFFF}, 64}, {{1, 0}, 63}, {{0x8000000000000000, 0}, 0},
    };
    // The count also names the row in a failure, as no two rows share one.
    for (const Zeros& z : zeros) EXPECT_EQ(wide::leading_zeros(make<TypeParam>(z.value)), z.count) << z.count;
}

// Sums and differences wrap modulo 2^128, as unsigned arithmetic does: 2^128 - 1 plus 1 is 0, and
// 0 minus 1 is 2^128 - 1. In the last row 7 - 9 borrows, so the low word is 2^64 - 2 and the high
// word 5 - 3 - 1 = 1.
TYPED_TEST(Uint128Table, SumsDifferencesAndOrder) {
    struct Case {
        Words x, y;
        Words sum, difference;
    };
    const Case cases[] = {
        // A carry out of the low word; the borrow that undoes it.
        {{0x0000000000000000, 0xFFFFFFFFFFFFFFFF}, {0x0000000000000000, 0x0000000000000001},
         {0x0000000000000001, 0x0000000000000000}, {0x0000000000000000, 0xFFFFFFFFFFFFFFFE}},
        // Around 2^128, both ways.
        {{0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF}, {0x0000000000000000, 0x0000000000000001},
         {0x0000000000000000, 0x0000000000000000}, {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFE}},
        {{0x0000000000000000, 0x0000000000000000}, {0x0000000000000000, 0x0000000000000001},
         {0x0000000000000000, 0x0000000000000001}, {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF}},
        // A borrow from the high word.
        {{0x0000000000000001, 0x0000000000000000}, {0x0000000000000000, 0x0000000000000001},
         {0x0000000000000001, 0x0000000000000001}, {0x0000000000000000, 0xFFFFFFFFFFFFFFFF}},
        // A carry that leaves a zero low word; a borrow.
        {{0x0123456789ABCDEF, 0xFEDCBA9876543210}, {0x0000000000000001, 0x0123456789ABCDF0},
         {0x0123456789ABCDF1, 0x0000000000000000}, {0x0123456789ABCDEE, 0xFDB97530ECA86420}},
        // The high words decide the order, against the low words.
        {{0x0000000000000005, 0x0000000000000007}, {0x0000000000000003, 0x0000000000000009},
         {0x0000000000000008, 0x0000000000000010}, {0x0000000000000001, 0xFFFFFFFFFFFFFFFE}},
    };
    for (const Case& c : cases) {
        const TypeParam x = make<TypeParam>(c.x);
        const TypeParam y = make<TypeParam>(c.y);
        EXPECT_TRUE(has_words(wide::add(x, y), c.sum));
        // The carry must come out the same whichever operand is first. The difference below has no
        // such twin, since the table holds x - y alone.
        EXPECT_TRUE(has_words(wide::add(y, x), c.sum));
        EXPECT_TRUE(has_words(wide::subtract(x, y), c.difference));
        // The expected order is worked out from the table's words and not from the type under
        // test: the high words decide, and the low words count when the high ones are equal.
        const bool x_below = c.x.high < c.y.high || (c.x.high == c.y.high && c.x.low < c.y.low);
        EXPECT_EQ(wide::less(x, y), x_below);
        // This, and the inequality after it, rely on x and y differing in every row. A new row
        // with equal operands would fail here, since neither would be less than the other.
        EXPECT_EQ(wide::less(y, x), !x_below);
        EXPECT_FALSE(wide::equal(x, y));
        EXPECT_TRUE(wide::equal(x, make<TypeParam>(c.x)));
        // The order is strict: a value is not less than itself.
        EXPECT_FALSE(wide::less(x, x));
    }
    // One set bit in either word is enough to make the value nonzero, so a test that looked at a
    // single word would fail one of the next two lines.
    EXPECT_TRUE(wide::is_zero(make<TypeParam>({0, 0})));
    EXPECT_FALSE(wide::is_zero(make<TypeParam>({1, 0})));
    EXPECT_FALSE(wide::is_zero(make<TypeParam>({0, 1})));
}

// Divisions with a 64-bit quotient. The ones from random search take every
// way through the long division: each quotient digit estimated right, one or
// two too large, and the estimate's remainder reaching 2^32, in both digits.
TYPED_TEST(Uint128Table, Divisions) {
    // In every row the high word of the dividend is below the divisor, which is exactly what makes
    // the quotient fit in 64 bits; a new row must keep to that. The fourth row is the extreme:
    // with D = 2^64 - 1 the dividend is D * 2^64 - 1, giving quotient D and remainder D - 1.
    struct Case {
        Words dividend;
        std::uint64_t divisor, quotient, remainder;
    };
    const Case cases[] = {
        {{0x0000000000000000, 0x0000000000000000}, 0x0000000000000001, 0x0000000000000000, 0x0000000000000000},
        {{0x0000000000000000, 0xFFFFFFFFFFFFFFFF}, 0x0000000000000001, 0xFFFFFFFFFFFFFFFF, 0x0000000000000000},
        {{0x0000000000000000, 0x0000000000000006}, 0x0000000000000007, 0x0000000000000000, 0x0000000000000006},
        {{0xFFFFFFFFFFFFFFFE, 0xFFFFFFFFFFFFFFFF}, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFE},
        {{0x0000000000000001, 0x0000000000000000}, 0x0000000000000002, 0x8000000000000000, 0x0000000000000000},
        {{0x3C739CD5D185C692, 0x6CAD4A268D116ECE}, 0x9738F7D93D9C1724, 0x665631002991E4CF, 0x3D6F9D80D7DAA8B2},
        {{0x00000045EE61AB5A, 0x881ED162AE2EB154}, 0x000000807F150524, 0x8B5270A9CDB2B442, 0x00000067BC1E0E0C},
        {{0x128B2F330C5C7FD0, 0xA6A3A4506513270E}, 0xF2A74DE4FFFFFFFE, 0x13904A2D3BBCE6C6, 0xD5363B8CDC8CF49A},
        {{0x03BB1AC6FB715FEF, 0xF363417BAA3D9B35}, 0x87AB1905FFFFFFFC, 0x070A3D27C2B2441B, 0x5BAEFA78B506ABA1},
        {{0x000000164540F426, 0x2D8AD8C0AC127E93}, 0x00000020721888FF, 0xAFB783241A47EC5E, 0x00000014440C1CF1},
        {{0x988AF3FBD39630D6, 0x9C9011EF256BADF9}, 0xFFFFFFFCA7E6529B, 0x988AF3FDD1B61D93, 0x3B4749775F9CAFF8},
        {{0x9531985D5D9DC9F7, 0xFFFFFFFFF94F2AB6}, 0x9531985D5D9DC9F8, 0xFFFFFFFFFFFFFFFF, 0x9531985D56ECF4AE},
        {{0x8C0D0033FC2325A9, 0xF8FDD20854348156}, 0xDD385E06FFFFFFF8, 0xA211BDBC466D5FDA, 0xC9AC14F4879F8026},
        {{0x58F92DEAFD4BD030, 0x679A44DD23C49CAE}, 0xA2CF62BABA958810, 0x8BE6790DF55549D2, 0x247B80CDF3FE6F8E},
        {{0x9474031B7F26144B, 0x98289FCD59A54A7B}, 0xD7124242FFFFFFFA, 0xB0B44844B0D2C7F2, 0xD0A799137E95FA27},
        {{0x3F50C3BAB62760C9, 0xE8EE65A123A9A9DA}, 0x816B2332CFED943B, 0x7D3E3695E48B3D27, 0x749CB6FCD21D05DD},
        {{0x7153E7D73530D319, 0xA4D94355339DA4A1}, 0xA16934B5FFFFFFFF, 0xB3BD47DDD05FBCEB, 0x7AC3802103FD618C},
        {{0x01F2639027F061DA, 0x147BF2510E85400D}, 0x02000000535CE4B6, 0xF931C7EB6568C1B5, 0x0090C2325D7A555F},
        {{0x000008004265BB30, 0xFFFF1A30A56E690F}, 0x000008004265BB31, 0xFFFFFFFFFFFFFFE3, 0x000002382AF49D9C},
        {{0xFA86F7A2FFFFFFF8, 0xF46C861978C41F87}, 0xFA86F7A2FFFFFFF9, 0xFFFFFFFFFFFFFFFF, 0xEEF37DBC78C41F80},
        {{0x400000007403E42F, 0xFFFFAC2EC182E404}, 0x400000007403E430, 0xFFFFFFFFFFFFFFFF, 0x3FFFAC2F3586C834},
        // The estimate's remainder exactly 2^32 after one correction.
        {{0x5C08550604966B20, 0x237751AA4462EBFC}, 0xF687A66E9CFBAC6E, 0x5F915EF0CCFAA32F, 0xC2E96F1927F839CA},
        {{0x76DAC385BA85F392, 0x569C803601A5BA50}, 0xAFA73207DDD6FF55, 0xAD38835E9A54C2BF, 0xA9B9D5DFA6DACFE5},
    };
    for (const Case& c : cases) {
        // Starts as the complement of the expected remainder, so it is wrong in every bit until
        // divide writes it. Starting from 0 would let a divide that left it alone pass the rows
        // whose remainder is 0.
        std::uint64_t remainder = ~c.remainder;
        EXPECT_EQ(wide::divide(make<TypeParam>(c.dividend), c.divisor, &remainder), c.quotient)
            << std::hex << c.dividend.high << " " << c.dividend.low << " / " << c.divisor;
        EXPECT_EQ(remainder, c.remainder) << std::hex << c.dividend.high << " " << c.dividend.low << " / " << c.divisor;
    }
}

// Quotient and remainder put back together give the dividend, on random
// divisors of every length and dividends up to the largest allowed.
TYPED_TEST(Uint128Table, DivisionsUndoneByProducts) {
    // The seed is fixed and the standard prescribes this generator's output, so a failure comes
    // back on the next run with the same operands.
    std::mt19937_64 random(0x128);
    for (int i = 0; i < 200000; ++i) {
        const int length = 1 + static_cast<int>(random() % 64);
        // Keeps length random bits and sets the highest of them, so the divisor has exactly that
        // length and cannot be 0. With length 3 the shift by 61 leaves 0 to 7, and setting the bit
        // of value 4 makes it 4 to 7. The shift stays between 0 and 63.
        std::uint64_t divisor = (random() >> (64 - length)) | (std::uint64_t{1} << (length - 1));
        // Either way high is below the divisor, so the quotient fits in 64 bits. Every fourth
        // round takes the largest such value, which random draws would hardly ever hit for long
        // divisors; for a divisor of 1 both ways give 0.
        const std::uint64_t high = i % 4 == 0 ? divisor - 1 : random() % divisor;
        const TypeParam dividend = wide::from_words<TypeParam>(high, random());
        std::uint64_t remainder = 0;
        const std::uint64_t quotient = wide::divide(dividend, divisor, &remainder);
        // Putting the dividend back together does not prove the division by itself: 7 / 3 given as
        // quotient 1 and remainder 4 also adds up to 7. The remainder must be below the divisor as
        // well.
        ASSERT_LT(remainder, divisor);
        // A correct result cannot overflow here, as the sum is the dividend itself. The check
        // leans on product and add, which have their own tables above.
        const TypeParam back =
            wide::add(wide::product<TypeParam>(quotient, divisor), wide::from_uint64<TypeParam>(remainder));
        ASSERT_TRUE(wide::equal(back, dividend)) << std::hex << high << " / " << divisor;
    }
}

#if defined(ELIMIT_HAS_NATIVE_UINT128)

using arithmetic::NativeUint128;

// The two types have no common comparison, so they are compared through their words.
bool same(PortableUint128 portable, NativeUint128 native) {
    return wide::high(portable) == wide::high(native) && wide::low(portable) == wide::low(native);
}

// Operands with long runs of ones and zeros as well as random ones, where
// carries and borrows travel furthest.
std::uint64_t operand(std::mt19937_64& random) {
    const std::uint64_t word = random();
    // Each case draws again from the same generator, so the number of draws varies from operand to
    // operand; adding or reordering one changes all operands after it.
    switch (random() % 4) {
        case 0: return word;
        case 1: return word >> (random() % 64);
        // The mirror of the case above: the complement turns the leading zeros left by the shift
        // into leading ones.
        case 2: return ~(word >> (random() % 64));
        // A power of two give or take 2, from 2^k - 2 to 2^k + 2, in arithmetic that wraps: for k
        // = 0 the sum may be 2^64 - 1, 0, 1, 2 or 3. Zero is therefore a possible operand.
        default: return (std::uint64_t{1} << (random() % 64)) + (random() % 5) - 2;
    }
}

TEST(PortableUint128, AgreesWithTheNativeType) {
    std::mt19937_64 random(0x1281);
    for (int i = 0; i < 1000000; ++i) {
        // Each draw is its own initializer, and these run from left to right. As arguments of one
        // call they could be drawn in any order, and the same seed would give different operands
        // on another compiler.
        const std::uint64_t a = operand(random), b = operand(random), c = operand(random), d = operand(random);
        // From 0 to 127, the counts for which the native shifts are defined.
        const int count = static_cast<int>(random() % 128);
        const PortableUint128 px = wide::from_words<PortableUint128>(a, b);
        const PortableUint128 py = wide::from_words<PortableUint128>(c, d);
        const NativeUint128 nx = wide::from_words<NativeUint128>(a, b);
        const NativeUint128 ny = wide::from_words<NativeUint128>(c, d);
        // The product takes the two high words, a and c, while the other operations below use all
        // four words.
        ASSERT_TRUE(same(wide::product<PortableUint128>(a, c), wide::product<NativeUint128>(a, c))) << i;
        ASSERT_TRUE(same(wide::add(px, py), wide::add(nx, ny))) << i;
        ASSERT_TRUE(same(wide::subtract(px, py), wide::subtract(nx, ny))) << i;
        ASSERT_TRUE(same(wide::shift_left(px, count), wide::shift_left(nx, count))) << i;
        ASSERT_TRUE(same(wide::shift_right(px, count), wide::shift_right(nx, count))) << i;
        ASSERT_TRUE(same(wide::low_bits(px, count), wide::low_bits(nx, count))) << i;
        ASSERT_EQ(wide::less(px, py), wide::less(nx, ny)) << i;
        ASSERT_EQ(wide::leading_zeros(px), wide::leading_zeros(nx)) << i;
        // Operands can be 0, and both the division and the reduction a % d need a nonzero divisor.
        if (d != 0) {
            // Reducing a modulo d brings the high word below the divisor, so the quotient fits in
            // 64 bits, as in the division table.
            const PortableUint128 dividend = wide::from_words<PortableUint128>(a % d, b);
            std::uint64_t portable_remainder = 0, native_remainder = 0;
            ASSERT_EQ(wide::divide(dividend, d, &portable_remainder),
                      wide::divide(wide::from_words<NativeUint128>(a % d, b), d, &native_remainder))
                << i;
            ASSERT_EQ(portable_remainder, native_remainder) << i;
        }
    }
}

// The integer steps of the chain, and the zones, in both types, on random
// significands and factors of the run's kind.
TEST(PortableUint128, ChainStepsAgreeWithTheNativeType) {
    std::mt19937_64 random(0x1282);
    for (int i = 0; i < 300000; ++i) {
        // The shift is random as well, from 12 to 63 places, so factors of every length turn up. A
        // fixed shift would make nearly all of them close to the top of the range.
        const std::uint64_t d = 1 + (random() >> (12 + random() % 52));  // 1 to 2^52 - 1
        // The implicit bit over 52 random bits gives the significand of a normal binary64 number,
        // from 2^52 to 2^53 - 1.
        const std::uint64_t m = arithmetic::binary64::implicit_bit | (random() >> 12);
        // The native result serves as the reference and also decides below whether the round goes
        // on, so the portable one is compared with it first.
        const std::uint64_t limit = approximation::detail::binade_limit<NativeUint128>(d);
        ASSERT_EQ(approximation::detail::binade_limit<PortableUint128>(d), limit) << d;
        // Increments and zones are compared for significands up to the limit alone. Rounds beyond
        // it still count for the limit, but fewer than all rounds reach the checks below.
        if (m > limit) continue;
        ASSERT_EQ(approximation::detail::binade_increment<PortableUint128>(m, d),
                  approximation::detail::binade_increment<NativeUint128>(m, d))
            << m << " " << d;
        // Every field is compared on its own, the rests included, so a difference too small to
        // change the main values still shows, and the failure names the field.
        const approximation::detail::Zone portable = approximation::detail::locate<PortableUint128>(m, d);
        const approximation::detail::Zone native = approximation::detail::locate<NativeUint128>(m, d);
        ASSERT_EQ(portable.k, native.k) << m << " " << d;
        ASSERT_EQ(portable.a, native.a) << m << " " << d;
        ASSERT_EQ(portable.a_rest, native.a_rest) << m << " " << d;
        ASSERT_EQ(portable.b, native.b) << m << " " << d;
        ASSERT_EQ(portable.b_rest, native.b_rest) << m << " " << d;
    }
}

// Whole chains in both types: partial rows over the whole run, stepped and by
// runs, across 2, through tie zones (in rows up to s = 10^12, where a tie
// zone takes up to about 10^5 steps), and one complete row by the method the
// program takes for it, the zone walk.
TEST(PortableUint128, ChainsAgreeWithTheNativeType) {
    using approximation::detail::continue_by_runs_in;
    using approximation::detail::continue_by_steps_in;
    using approximation::detail::continue_by_in;
    using arithmetic::binary64_bits;
    // All starts are gathered before any chain runs, so the three kinds, from 1, across 2 and
    // around a tie zone, go through the same comparisons.
    std::vector<chain_cases::Start> starts;
    std::mt19937_64 random(1283);
    for (std::uint64_t row : chain_cases::rows_across_the_run(60)) {
        const double factor = rows::row_factor(row);
        starts.push_back({1.0, factor, chain_cases::log_uniform_count(random, 1, 3000000)});
        for (const chain_cases::Start& start : chain_cases::starts_crossing_two(factor)) starts.push_back(start);
        // Higher rows still get the starts above; they skip the tie zones, which would take too
        // long to step through there.
        if (row > 1000000) continue;
        // The remainder of the row, 0 to 3, varies which zone is taken from one row to the next.
        const chain_cases::TieZone zone = chain_cases::tie_zone_in_first_binade(factor, row % 4);
        for (const chain_cases::Start& start : chain_cases::starts_around_tie_zone(zone, factor)) {
            starts.push_back(start);
        }
    }
    for (const chain_cases::Start& s : starts) {
        // Stepping in the native type is the reference for both portable chains. The stepped one
        // is compared first: if it fails, the arithmetic or the steps differ between the types,
        // and if the second alone fails, the way by runs is at fault.
        const std::uint64_t by_steps = binary64_bits(continue_by_steps_in<NativeUint128>(s.e, s.factor, s.count));
        // Comparing bits asks for exactly the same double; a tolerance would hide a single wrong
        // rounding in a long chain.
        ASSERT_EQ(binary64_bits(continue_by_steps_in<PortableUint128>(s.e, s.factor, s.count)), by_steps)
            << std::hex << binary64_bits(s.e) << " " << binary64_bits(s.factor) << std::dec << " x" << s.count;
        ASSERT_EQ(binary64_bits(continue_by_runs_in<PortableUint128>(s.e, s.factor, s.count)), by_steps)
            << std::hex << binary64_bits(s.e) << " " << binary64_bits(s.factor) << std::dec << " x" << s.count;
    }
    const std::uint64_t row = 1499;  // s = 1.5 * 10^9
    const std::uint64_t s = rows::step_count(row);
    const double factor = rows::row_factor(row);
    // Both sides use the same method and differ in the integer type alone, so this shows that the
    // types agree over a complete row, not that the method matches plain stepping.
    EXPECT_EQ(binary64_bits(continue_by_in<PortableUint128>(1.0, factor, s)),
              binary64_bits(continue_by_in<NativeUint128>(1.0, factor, s)));
}

#else

// Has the same name as the test in the other branch, so a build without the native type reports it
// as skipped instead of silently dropping it.
TEST(PortableUint128, AgreesWithTheNativeType) {
    GTEST_SKIP() << "the compiler has no unsigned __int128 here: the tables and the chains' own tests check the "
                    "portable type";
}

#endif

}  // namespace
