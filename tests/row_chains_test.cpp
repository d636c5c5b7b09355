// The chains as the workers compute them, each against the literal chain or
// the run-by-run method: two stepped chains interleaved, chains in pieces
// between looks at a stop flag, and the groups of rows that share a factor.

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/product_by_runs.hpp"
#include "approximation/two_chains.hpp"
#include "arithmetic/binary64.hpp"
#include "rows/chain_pieces.hpp"
#include "rows/row_groups.hpp"
#include "rows/row_schedule.hpp"
#include "chain_cases.hpp"

namespace {

using approximation::continue_by_runs;
using approximation::detail::continue_by_general_operation;
using rows::row_factor;
using rows::step_count;
using arithmetic::binary64_bits;
using arithmetic::binary64_from_bits;

// --- two chains side by side ------------------------------------------------

struct TwoChainCase {
    const char* name;
    double e[2];
    double factor[2];
    std::uint64_t count;
};

// Each chain of a pair ends where the general operation, step by step, ends
// alone: from 1 over whole early rows, across 2 at different steps for the
// two, through many binades crossed at different steps, from any binade, and
// where one of them leaves the integer form (a factor outside [1, 2), a
// product that is not a positive normal number, or one that overflows on the
// way while the other goes on).
TEST(TwoChains, EachEndsWhereItEndsAlone) {
    const double row_1 = row_factor(1);
    const double row_2 = row_factor(2);
    const double row_93 = row_factor(93);
    const double below_two = chain_cases::in_first_binade(chain_cases::last_significand_below_two(row_1) - 3000);
    const double largest = std::numeric_limits<double>::max();
    const TwoChainCase cases[] = {
        {"rows 1 and 2 from 1, the first row's count", {1.0, 1.0}, {row_1, row_2}, step_count(1)},
        {"row 2 from 1, its whole count", {1.0, 1.0}, {row_2, row_1}, step_count(2)},
        {"the last stepped row, in part", {1.0, 1.0}, {row_93, row_factor(92)}, 3000000},
        {"across 2, one chain first", {below_two, 1.9}, {row_1, row_2}, 40000},
        {"both across 2 at once", {below_two, below_two}, {row_1, row_1}, 10000},
        {"in a higher and a lower binade", {1000.5, 0.001}, {row_2, row_1}, 100000},
        {"many binades, crossed at different steps", {1.0, 1.0}, {1.5, 1.25}, 1500},
        {"one overflows, the other goes on", {1.0, 1.0}, {1.5, 1.25}, 3000},
        {"no steps", {1.5, 1.25}, {row_1, row_2}, 0},
        {"one step", {1.5, 1.9999999999}, {row_1, row_2}, 1},
        {"the factor 1", {1.5, 1.25}, {1.0, row_2}, 1000},
        {"a factor below 1", {1.5, 1.25}, {row_1, 0.9999}, 1000},
        {"a factor of 2 or more", {1.5, 1.25}, {3.0, row_1}, 100},
        {"a product of 0", {0.0, 1.25}, {row_1, row_2}, 100},
        {"a subnormal product", {binary64_from_bits(1), 1.25}, {row_1, row_2}, 1000},
        {"an infinite product", {1.25, std::numeric_limits<double>::infinity()}, {row_1, row_2}, 100},
        {"a product that overflows", {largest / 1.001, 1.25}, {1.0001, row_2}, 100},
        {"the other one overflows", {1.25, largest / 1.001}, {row_2, 1.0001}, 100},
    };
    for (const TwoChainCase& c : cases) {
        double e[2] = {c.e[0], c.e[1]};
        approximation::continue_two_by_steps(e, c.factor, c.count);
        for (int i = 0; i < 2; ++i) {
            const double alone = continue_by_general_operation(c.e[i], c.factor[i], c.count);
            EXPECT_EQ(binary64_bits(e[i]), binary64_bits(alone)) << c.name << ", chain " << i;
        }
    }
}

// --- chains in pieces -------------------------------------------------------

struct PieceCase {
    const char* name;
    std::uint64_t row;  // whose factor
    double e;
    std::uint64_t count;
};

// Many pieces make the same chain as one call: stepped, by runs near the
// change to runs and far above it, across 2, and for whole rows.
TEST(ChainPieces, SameChainAsInOneCall) {
    const std::atomic<bool> running{false};
    const PieceCase cases[] = {
        {"stepped row, 8 pieces", 50, 1.0, 1000000},
        {"stepped row, whole", 5, 1.0, step_count(5)},
        {"first rows by runs, about 70 pieces", 200, 1.0, 10000000},
        {"s = 10^10, whole, about 30 pieces", 9999, 1.0, step_count(9999)},
        {"s = 10^10 above 2", 9999, 2.5, 1000000000},
        {"the last row, whole", rows::row_count, 1.0, step_count(rows::row_count)},
    };
    for (const PieceCase& c : cases) {
        const double factor = row_factor(c.row);
        double e = c.e;
        ASSERT_TRUE(rows::continue_in_pieces(e, factor, c.count, running)) << c.name;
        EXPECT_EQ(binary64_bits(e), binary64_bits(continue_by_runs(c.e, factor, c.count))) << c.name;
    }
}

// A set stop flag ends the chain before its next piece.
TEST(ChainPieces, StopBeforeTheNextPiece) {
    const std::atomic<bool> stop{true};
    double e = 1.0;
    EXPECT_FALSE(rows::continue_in_pieces(e, row_factor(50), 1000000, stop));
    EXPECT_EQ(e, 1.0);
    // Nothing to do is done, stopped or not.
    EXPECT_TRUE(rows::continue_in_pieces(e, row_factor(50), 0, stop));
}

// --- groups of rows ---------------------------------------------------------

// The last row of every group over the whole run, from the factor of every
// row: the reference for group_end.
std::vector<std::uint64_t> group_ends_by_scan() {
    std::vector<std::uint64_t> ends;
    std::uint64_t bits = rows::row_factor_bits(1);
    for (std::uint64_t row = 2; row <= rows::row_count; ++row) {
        const std::uint64_t next = rows::row_factor_bits(row);
        if (next != bits) ends.push_back(row - 1);
        bits = next;
    }
    ends.push_back(rows::row_count);
    return ends;
}

// Walking the run group by group finds exactly the groups that the factor of
// every row shows: 133,767 of them, the first two rows that share a factor at
// s = 67,336,000,000, the largest group 22,131 rows long near the end.
TEST(RowGroups, GroupEndFindsEveryGroupOfTheRun) {
    const std::vector<std::uint64_t> expected = group_ends_by_scan();
    std::vector<std::uint64_t> found;
    for (std::uint64_t row = 1; row <= rows::row_count; row = found.back() + 1) {
        found.push_back(rows::group_end(row, rows::row_count));
    }
    ASSERT_EQ(found, expected);
    EXPECT_EQ(found.size(), 133767u);

    std::uint64_t first_shared = 0;
    std::uint64_t largest = 0;
    std::uint64_t previous_end = 0;
    for (std::uint64_t end : found) {
        if (first_shared == 0 && end - previous_end > 1) first_shared = previous_end + 1;
        if (end - previous_end > largest) largest = end - previous_end;
        previous_end = end;
    }
    EXPECT_EQ(step_count(first_shared), 67336000000u);
    EXPECT_EQ(largest, 22131u);
}

// A group that goes on beyond `last` ends at last; any row of a group finds
// the group's own end.
TEST(RowGroups, GroupEndStopsAtLast) {
    // The largest group, rows 9,974,755 to 9,996,885, and the last one, cut
    // short by the end of the run.
    const std::uint64_t first = 9974755;
    const std::uint64_t end = 9996885;
    ASSERT_EQ(rows::group_end(first, rows::row_count), end);
    for (std::uint64_t last : {first, first + 1, first + 1000, first + 16385, end - 1}) {
        EXPECT_EQ(rows::group_end(first, last), last);
    }
    for (std::uint64_t row : {first + 1, first + 11000, end - 1, end}) {
        EXPECT_EQ(rows::group_end(row, rows::row_count), end);
    }
    EXPECT_EQ(rows::group_end(end + 1, rows::row_count), rows::row_count);
    EXPECT_EQ(rows::group_end(rows::row_count, rows::row_count),
              rows::row_count);
    EXPECT_EQ(rows::group_end(1, 1), 1u);
    EXPECT_EQ(rows::group_end(1, rows::row_count), 1u);
}

}  // namespace
