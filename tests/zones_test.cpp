#include "approximation/zones.hpp"

#include <cstdint>

#include <gtest/gtest.h>

#include "rows/row_groups.hpp"
#include "rows/row_schedule.hpp"
#include "chain_cases.hpp"

namespace {

using approximation::detail::locate;
using approximation::detail::next_zone;
using approximation::detail::Zone;

void expect_same_zone(const Zone& moved, const Zone& found, std::uint64_t row, std::uint64_t steps) {
    EXPECT_EQ(moved.k, found.k) << "row " << row << " after " << steps;
    EXPECT_EQ(moved.a, found.a) << "row " << row << " after " << steps;
    EXPECT_EQ(moved.a_rest, found.a_rest) << "row " << row << " after " << steps;
    EXPECT_EQ(moved.b, found.b) << "row " << row << " after " << steps;
    EXPECT_EQ(moved.b_rest, found.b_rest) << "row " << row << " after " << steps;
}

// Moving from zone to zone by additions lands on the zone a fresh division
// finds, over the whole first binade of rows across the run, and the
// thresholds are where the ties begin and end.
TEST(Zones, MovingOnMatchesLocating) {
    const std::uint64_t rows[] = {rows::row_count, 7654321, 1000000, 99999, 10233, 7078, 6023,
                                  2500, 300, 89};
    for (std::uint64_t row : rows) {
        const double factor = rows::row_factor(row);
        const std::uint64_t d = chain_cases::fraction(factor);
        const std::uint64_t below_two = chain_cases::last_significand_below_two(factor);
        const approximation::detail::ZoneStep step = approximation::detail::zone_step(d);
        Zone zone = locate(chain_cases::implicit_bit, d);
        std::uint64_t moves = 0;
        const std::uint64_t check_every = zone.k / 1000 + 1;
        while (zone.b <= below_two) {
            Zone found = locate(zone.b, d);
            next_zone(zone, step, d);
            ++moves;
            if (moves % check_every != 0) continue;
            expect_same_zone(zone, found, row, moves);
            ASSERT_TRUE(chain_cases::lands_halfway(zone.a, factor)) << "row " << row;
            ASSERT_FALSE(chain_cases::lands_halfway(zone.a - 1, factor)) << "row " << row;
            ASSERT_TRUE(chain_cases::lands_halfway(zone.b - 1, factor)) << "row " << row;
            ASSERT_FALSE(chain_cases::lands_halfway(zone.b, factor)) << "row " << row;
        }
        EXPECT_GT(moves, 400u) << "row " << row;
    }
}

// Every run from a start at or above the anchor to every end, for small
// increments: the count of steps and where the last lands, against the plain
// ceiling division.
TEST(Zones, RunLengthWithoutWaitingForTheStart) {
    const std::uint64_t anchor = 1000003;
    for (std::uint64_t q = 1; q <= 13; ++q) {
        for (std::uint64_t end = anchor + 1; end <= anchor + 70; ++end) {
            for (std::uint64_t m = anchor; m < end; ++m) {
                const approximation::detail::RunEnd run = approximation::detail::run_to(anchor, m, end, q);
                const std::uint64_t steps = (end - m + q - 1) / q;
                ASSERT_EQ(run.steps, steps) << "q " << q << " end " << end - anchor << " m " << m - anchor;
                ASSERT_EQ(run.past_end, m + steps * q - end) << "q " << q << " end " << end - anchor << " m "
                                                             << m - anchor;
            }
        }
    }
}

}  // namespace
