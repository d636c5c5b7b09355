#include "approximation/product_by_runs.hpp"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/chain_method.hpp"
#include "rows/row_groups.hpp"
#include "rows/row_schedule.hpp"
#include "arithmetic/binary64.hpp"
#include "chain_cases.hpp"

namespace {

using approximation::continue_by_runs;
using approximation::continue_by_steps;
using approximation::product_by;
using approximation::product_by_runs;
using approximation::product_by_steps;
using rows::row_factor;
using rows::step_count;
using arithmetic::binary64_bits;
using chain_cases::Start;

struct RowProduct {
    std::uint64_t row;
    std::uint64_t e;  // the bits of its product
};

// The first rows' products, by the program's choice of method and run by run.
TEST(ProductByRuns, FirstRowsGiveTheirProducts) {
    const RowProduct rows[] = {{1, 0x4005BF0A2FEB8C13}, {2, 0x4005BF0A4E52D54A}, {3, 0x4005BF0A5D867514}};
    for (const RowProduct& r : rows) {
        const double factor = row_factor(r.row);
        EXPECT_EQ(binary64_bits(product_by(factor, step_count(r.row))), r.e) << "row " << r.row;
        EXPECT_EQ(binary64_bits(product_by_runs(factor, step_count(r.row))), r.e) << "row " << r.row;
    }
}

// Complete rows run by run against the literal chain: early ones, where runs
// are a step or two long and zones are skipped, and one beyond the stepped
// rows, which the program itself takes by runs, crossing 2 on the way.
TEST(ProductByRuns, CompleteRowsMatchTheLiteralChain) {
    for (std::uint64_t row : {5, 9, 14, 20, 149}) {
        const double factor = row_factor(row);
        const std::uint64_t s = step_count(row);
        EXPECT_EQ(binary64_bits(continue_by_runs(1.0, factor, s)), binary64_bits(product_by_steps(factor, s)))
            << "row " << row;
    }
}

// Partial counts from 1 for factors spread over all rows, the last one and the
// rows whose factor is itself double-rounded included, by the program's
// choice of method and run by run from an e of 1.
TEST(ProductByRuns, PartialCountsOverAllRows) {
    std::vector<std::uint64_t> rows = chain_cases::rows_across_the_run(200);
    rows.insert(rows.end(), {6023, 7078, 10233, rows::row_count});
    std::mt19937_64 random(12345);
    for (std::uint64_t row : rows) {
        const double factor = row_factor(row);
        std::uint64_t count = chain_cases::log_uniform_count(random, 1, 10000000);
        if (count > step_count(row)) count = step_count(row);
        const std::uint64_t expected = binary64_bits(product_by_steps(factor, count));
        EXPECT_EQ(binary64_bits(product_by(factor, count)), expected) << "row " << row << " x" << count;
        EXPECT_EQ(binary64_bits(continue_by_runs(1.0, factor, count)), expected)
            << "row " << row << " x" << count;
    }
}

void expect_same_chain(const Start& start, const char* what) {
    EXPECT_EQ(binary64_bits(continue_by_runs(start.e, start.factor, start.count)),
              binary64_bits(continue_by_steps(start.e, start.factor, start.count)))
        << what << ": e " << std::hex << binary64_bits(start.e) << " factor " << binary64_bits(start.factor)
        << std::dec << " x" << start.count;
}

// Late rows, where a tie zone lasts thousands of steps: chains that start
// before a tie zone and pass through it, start inside one on an odd or an even
// significand, or end inside one.
TEST(ProductByRuns, TieZones) {
    const std::uint64_t rows[] = {rows::row_count, 9999999, 5000000, 1000000, 123457,
                                  10233, 7078, 6023, 1000, 300};
    int checked = 0;
    for (std::uint64_t row : rows) {
        const double factor = row_factor(row);
        for (std::uint64_t zone_pick = 0; zone_pick < 4; ++zone_pick) {
            const chain_cases::TieZone zone = chain_cases::tie_zone_in_first_binade(factor, zone_pick);
            ASSERT_TRUE(chain_cases::lands_halfway(zone.first, factor)) << "row " << row;
            ASSERT_FALSE(chain_cases::lands_halfway(zone.first - 1, factor)) << "row " << row;
            ASSERT_TRUE(chain_cases::lands_halfway(zone.last, factor)) << "row " << row;
            ASSERT_FALSE(chain_cases::lands_halfway(zone.last + 1, factor)) << "row " << row;
            for (const Start& start : chain_cases::starts_around_tie_zone(zone, factor)) {
                expect_same_chain(start, "tie zone");
                // The same significands above 2: the step, and so every zone,
                // depends on the significand alone.
                expect_same_chain({2.0 * start.e, start.factor, start.count}, "tie zone above 2");
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 100);
}

// Chains that cross 2, the one point where a run has to stop short and the
// step goes through the general operation.
TEST(ProductByRuns, CrossingTwo) {
    const std::uint64_t rows[] = {rows::row_count, 4000000, 10233, 500, 149, 30};
    for (std::uint64_t row : rows) {
        const double factor = row_factor(row);
        for (const Start& start : chain_cases::starts_crossing_two(factor)) expect_same_chain(start, "crossing 2");
    }
}

// A chain continued count after count by one factor's state, which keeps the
// zone the last runs ended in: against the literal chain at every cut and at
// the end. The pieces are short against the zones, so that cuts fall inside
// tie zones (on the odd k after the zone has moved on, too), just past zone
// ends and around 2.
void expect_same_continued_chain(const Start& start, std::mt19937_64& random, std::uint64_t longest,
                                 const char* what) {
    approximation::FactorChain chain = approximation::factor_chain(start.factor);
    double e = start.e;
    std::uint64_t done = 0;
    while (done < start.count) {
        const std::uint64_t count = std::min(start.count - done, 1 + random() % longest);
        const double expected = continue_by_steps(e, start.factor, count);
        e = approximation::continue_by(e, chain, count);
        ASSERT_EQ(binary64_bits(e), binary64_bits(expected))
            << what << ": e " << std::hex << binary64_bits(start.e) << " factor " << binary64_bits(start.factor)
            << std::dec << " after " << done << " x" << count;
        done += count;
    }
    EXPECT_EQ(binary64_bits(e), binary64_bits(continue_by_steps(start.e, start.factor, start.count))) << what;
}

TEST(FactorChain, ContinuationsKeepTheLiteralChain) {
    std::mt19937_64 random(35);
    const std::uint64_t rows[] = {rows::row_count, 1000000, 10233, 300};
    for (std::uint64_t row : rows) {
        const double factor = row_factor(row);
        const chain_cases::TieZone zone = chain_cases::tie_zone_in_first_binade(factor, 2);
        const std::uint64_t across = (zone.last - zone.first) / zone.k + 1;
        for (const Start& start : chain_cases::starts_around_tie_zone(zone, factor)) {
            expect_same_continued_chain(start, random, across / 3 + 1, "tie zone");
        }
        for (const Start& start : chain_cases::starts_crossing_two(factor)) {
            expect_same_continued_chain(start, random, 700, "crossing 2");
        }
    }
    // The factors of no zones: 1, one above 2 and a stepped row's; and the
    // products outside the integer form, 0 and the least subnormal.
    const Start others[] = {{1.5, 1.0, 1000}, {1.5, 2.5, 1000}, {1.0, row_factor(50), 100000},
                            {0.0, row_factor(300), 1000}, {4.9406564584124654e-324, row_factor(300), 1000}};
    for (const Start& start : others) expect_same_continued_chain(start, random, 97, "no zones");
}

// A group's rows, each the continuation of the row before by a million steps,
// as the program takes them, against each row's chain set out afresh by runs.
TEST(FactorChain, GroupRowsMatchChainsSetOutAfresh) {
    for (std::uint64_t first : {std::uint64_t{70000}, std::uint64_t{2000000}, rows::row_count - 400}) {
        const double factor = row_factor(first);
        approximation::FactorChain chain = approximation::factor_chain(factor);
        double e = product_by(factor, step_count(first));
        for (std::uint64_t row = first + 1; row <= first + 400; ++row) {
            const double expected = continue_by_runs(e, factor, 1000000);
            e = approximation::continue_by(e, chain, 1000000);
            ASSERT_EQ(binary64_bits(e), binary64_bits(expected)) << "row " << row;
        }
    }
}

}  // namespace
