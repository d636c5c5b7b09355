// Long cross-checks of the run-by-run method against the literal chain:
// complete rows up to s = 10^10 and chains of 10^10 steps on late rows. Each
// case takes seconds to a minute; they carry the CTest label "long".

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/chain_method.hpp"
#include "approximation/product_by_runs.hpp"
#include "rows/row_groups.hpp"
#include "rows/row_schedule.hpp"
#include "arithmetic/binary64.hpp"
#include "chain_cases.hpp"

namespace {

using rows::row_factor;
using arithmetic::binary64_bits;

// 50 rows: ten around the change from stepping to the zone walk (after row 93), forty spread evenly
// over the orders of magnitude up to s = 10^10.
std::vector<std::uint64_t> complete_rows() {
    std::vector<std::uint64_t> rows = {88, 92, 93, 94, 95, 100, 110, 117, 120, 135};
    for (int i = 0; i < 40; ++i) {
        // s from 1.5 * 10^8 to 10^10, in steps of a constant ratio
        double s = 1.5e8;
        for (int j = 0; j < i; ++j) s *= 1.1136;
        rows.push_back(static_cast<std::uint64_t>(s / 1e6) - 1);
    }
    rows.back() = 9999;  // s = 10^10
    return rows;
}

class CompleteRow : public testing::TestWithParam<std::uint64_t> {};

// Run by run, and by the method the program itself takes for the row (it
// steps the rows up to 93 and walks the zones of the others).
TEST_P(CompleteRow, RunsMatchTheLiteralChain) {
    const std::uint64_t row = GetParam();
    const double factor = row_factor(row);
    const std::uint64_t s = rows::step_count(row);
    const std::uint64_t literal = binary64_bits(approximation::product_by_steps(factor, s));
    EXPECT_EQ(binary64_bits(approximation::continue_by_runs(1.0, factor, s)), literal) << "row " << row;
    EXPECT_EQ(binary64_bits(approximation::product_by(factor, s)), literal)
        << "row " << row << ", the program's method";
}

INSTANTIATE_TEST_SUITE_P(UpToTenToTheTen, CompleteRow, testing::ValuesIn(complete_rows()));

struct LongChain {
    std::uint64_t row;
    bool before_tie_zone;  // start just before a tie zone instead of at 1
};

class LongPartialChain : public testing::TestWithParam<LongChain> {};

TEST_P(LongPartialChain, RunsMatchTheLiteralChain) {
    const LongChain chain = GetParam();
    const double factor = row_factor(chain.row);
    double e = 1.0;
    if (chain.before_tie_zone) {
        const chain_cases::TieZone zone = chain_cases::tie_zone_in_first_binade(factor, 2);
        e = chain_cases::in_first_binade(zone.first - 3 * zone.k);
    }
    const std::uint64_t count = 10000000000;
    EXPECT_EQ(binary64_bits(approximation::continue_by_runs(e, factor, count)),
              binary64_bits(approximation::continue_by_steps(e, factor, count)))
        << "row " << chain.row;
}

INSTANTIATE_TEST_SUITE_P(TenToTheTenSteps, LongPartialChain,
                         testing::Values(LongChain{10000000, false}, LongChain{10000000, true},
                                         LongChain{9999999, true}, LongChain{5000000, true},
                                         LongChain{1000000, false}, LongChain{1000000, true},
                                         LongChain{100000, false}, LongChain{20000, true}),
                         [](const testing::TestParamInfo<LongChain>& info) {
                             return "row" + std::to_string(info.param.row) +
                                    (info.param.before_tie_zone ? "_before_a_tie_zone" : "_from_one");
                         });

}  // namespace
