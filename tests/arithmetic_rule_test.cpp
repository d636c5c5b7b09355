#include "approximation/arithmetic_rule.hpp"

#include <cstdint>

#include <gtest/gtest.h>

#include "arithmetic/binary64.hpp"

namespace {

using approximation::compounding_factor;
using approximation::continue_by_steps;
using approximation::multiply_once;
using approximation::product_by_steps;
using arithmetic::binary64_bits;
using arithmetic::binary64_from_bits;

double bits(std::uint64_t pattern) { return binary64_from_bits(pattern); }

struct FactorCase {
    double s;
    std::uint64_t factor;
};

// Rows 1 to 3, the rows where rounding 1/s + 1 twice differs from once, and
// the last row.
TEST(CompoundingFactor, RowsGiveTheirFactors) {
    const FactorCase cases[] = {
        {2000000.0, 0x3FF000008637BD06},
        {3000000.0, 0x3FF00000597A7E04},
        {4000000.0, 0x3FF00000431BDE83},
        {6024000000.0, 0x3FF00000000B685A},   // a single rounding gives ...6859
        {7079000000.0, 0x3FF000000009B520},   // a single rounding gives ...B51F
        {10234000000.0, 0x3FF000000006B6FE},  // a single rounding gives ...B6FF
        {10000001000000.0, 0x3FF00000000001C2},
    };
    for (const FactorCase& c : cases) {
        EXPECT_EQ(binary64_bits(compounding_factor(c.s)), c.factor) << "s = " << c.s;
    }
}

TEST(MultiplyOnce, RoundsTwice) {
    // A single rounding to binary64 would give 3FF001273732DD63.
    EXPECT_EQ(binary64_bits(multiply_once(bits(0x3FF00126B0F17850), bits(0x3FF000008637BD06))),
              0x3FF001273732DD62u);
}

struct ChainCase {
    std::uint64_t factor;
    std::uint64_t count;
    std::uint64_t e;
};

TEST(ProductBySteps, RowsGiveTheirProducts) {
    const ChainCase cases[] = {
        {0x3FF000008637BD06, 1000000, 0x3FFA612956D388A1},
        {0x3FF000008637BD06, 2000000, 0x4005BF0A2FEB8C13},
        {0x3FF00000597A7E04, 3000000, 0x4005BF0A4E52D54A},
        {0x3FF00000431BDE83, 4000000, 0x4005BF0A5D867514},
        {0x3FF000008637BD06, 0, 0x3FF0000000000000},
        {0x3FF000008637BD06, 1, 0x3FF000008637BD06},
    };
    for (const ChainCase& c : cases) {
        EXPECT_EQ(binary64_bits(product_by_steps(bits(c.factor), c.count)), c.e)
            << std::hex << c.factor << " x" << std::dec << c.count;
    }
}

TEST(ProductBySteps, CountIsExact) {
    const double factor = bits(0x3FF000008637BD06);
    const std::uint64_t row = 0x4005BF0A2FEB8C13;
    EXPECT_NE(binary64_bits(product_by_steps(factor, 1999999)), row);
    EXPECT_NE(binary64_bits(product_by_steps(factor, 2000001)), row);
}

struct StepByStepCase {
    const char* name;
    std::uint64_t e;       // the start
    std::uint64_t factor;
    std::uint64_t count;   // steps walked
    std::uint64_t every;   // the chains compared after every this many steps
    std::uint64_t first;   // and after each of the first steps
};

// The chain against the general operation applied one step at a time: in the
// integer form, through crossings of binades and into overflow; and from
// starts and factors outside it, where the chain is the general operation.
TEST(ContinueBySteps, FollowsTheGeneralOperationStepByStep) {
    const StepByStepCase cases[] = {
        {"the first row's factor, across 2", 0x3FF0000000000000, 0x3FF000008637BD06, 1500000, 99991, 2000},
        {"a short fraction field", 0x3FF0000000000000, 0x3FF0000000B68000, 1500000, 99991, 2000},
        {"1.5, a binade every step or two, then overflow", 0x3FF0000000000000, 0x3FF8000000000000, 3000, 97, 2000},
        {"the largest factor below 2", 0x3FF0000000000000, 0x3FFFFFFFFFFFFFFF, 3000, 97, 2000},
        {"the factor 1", 0x3FF8000000000000, 0x3FF0000000000000, 3000, 97, 10},
        {"from near the top into overflow", 0x7FEF000000000000, 0x3FF0001000000000, 3000, 97, 100},
        {"a factor below 1", 0x3FF0000000000000, 0x3FE8000000000000, 3000, 97, 10},
        {"a negative factor", 0x3FF0000000000000, 0xBFF4000000000000, 3000, 97, 10},
        {"a factor of 2 or more", 0x3FF0000000000000, 0x4008000000000000, 3000, 97, 10},
        {"the factor 0", 0x3FF0000000000000, 0x0000000000000000, 3000, 97, 10},
        {"an infinite factor", 0x3FF0000000000000, 0x7FF0000000000000, 3000, 97, 10},
        {"a subnormal factor", 0x3FF0000000000000, 0x0000000000000003, 3000, 97, 10},
        {"a subnormal start", 0x0000000000123456, 0x3FF8000000000000, 3000, 97, 100},
        {"a negative start", 0xBFF0000000000000, 0x3FF000008637BD06, 3000, 97, 10},
        {"a NaN start", 0x7FF8000000000001, 0x3FF000008637BD06, 3000, 97, 10},
    };
    for (const StepByStepCase& c : cases) {
        double e = bits(c.e);
        for (std::uint64_t count = 1; count <= c.count; ++count) {
            e = multiply_once(e, bits(c.factor));
            if (count % c.every == 0 || count <= c.first) {
                ASSERT_EQ(binary64_bits(continue_by_steps(bits(c.e), bits(c.factor), count)), binary64_bits(e))
                    << c.name << " x" << count;
            }
        }
    }
}

// Products with the general operation that leave the normal range, and specials.
TEST(MultiplyOnce, SpecialOperands) {
    struct Case {
        std::uint64_t a, b, product;
    };
    const Case cases[] = {
        {0x7FEFFFFFFFFFFFFF, 0x4000000000000000, 0x7FF0000000000000},  // overflow
        {0x0010000000000000, 0x3FE0000000000000, 0x0008000000000000},  // to a subnormal
        {0x0000000000000001, 0x3FE0000000000000, 0x0000000000000000},  // half the least: to even 0
        {0x0000000000000001, 0x3FF8000000000000, 0x0000000000000002},  // 1.5 least: to even 2
        {0x8000000000000000, 0x3FF0000000000000, 0x8000000000000000},
        {0x7FF0000000000000, 0xBFF0000000000000, 0xFFF0000000000000},
        {0x7FF0000000000000, 0x0000000000000000, 0xFFF8000000000000},
        {0x7FF4000000000000, 0x3FF0000000000000, 0x7FFC000000000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(binary64_bits(multiply_once(bits(c.a), bits(c.b))), c.product)
            << std::hex << c.a << " * " << c.b;
    }
}

}  // namespace
