#include "approximation/zones.hpp"

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "approximation/binade_chain.hpp"
#include "arithmetic/uint128.hpp"
#include "chain_cases.hpp"
#include "rows/row_groups.hpp"
#include "rows/row_schedule.hpp"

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

// The zone found for m against its definition, by multiplications alone: m d
// lies above 2^52 (k - 1) + C2 and at most 2^52 k + C2, so that
// B(k - 1) <= m < B(k); 2^52 k + C1 = a d - a_rest and
// 2^52 k + C2 = (b - 1) d + b_rest, both rests below d. From both ends of the
// binade, its limit, 2^53, and random significands, over rows across the run
// and the smallest and largest fraction fields.
TEST(Zones, LocatedZoneMeetsItsDefinition) {
    namespace wide = arithmetic::wide;
    using chain_cases::widen;
    const std::uint64_t c1 = approximation::detail::tie_low_offset;
    const std::uint64_t c2 = approximation::detail::tie_high_offset;
    std::mt19937_64 random(52);
    std::vector<std::uint64_t> fields = {1, 2, 3, 450, 47453132, 47453133, (std::uint64_t{1} << 52) - 1};
    for (std::uint64_t row : chain_cases::rows_across_the_run(40)) {
        fields.push_back(chain_cases::fraction(rows::row_factor(row)));
    }
    for (std::uint64_t d : fields) {
        const std::uint64_t limit = approximation::detail::binade_limit(d);
        std::vector<std::uint64_t> significands = {chain_cases::implicit_bit, chain_cases::implicit_bit + 1, limit,
                                                   limit + 1, 2 * chain_cases::implicit_bit - 1,
                                                   2 * chain_cases::implicit_bit};
        for (int i = 0; i < 20; ++i) significands.push_back(chain_cases::implicit_bit | (random() >> 12));
        for (std::uint64_t m : significands) {
            const Zone zone = locate(m, d);
            const arithmetic::uint128 md = wide::product<arithmetic::uint128>(m, d);
            const arithmetic::uint128 zone_start = wide::shift_left(widen(zone.k), 52);
            const arithmetic::uint128 high = wide::add(zone_start, widen(c2));
            ASSERT_FALSE(wide::less(high, md)) << "d " << d << " m " << m;
            ASSERT_TRUE(wide::less(wide::subtract(high, wide::shift_left(widen(1), 52)), md))
                << "d " << d << " m " << m;
            ASSERT_LT(zone.a_rest, d) << "d " << d << " m " << m;
            ASSERT_LT(zone.b_rest, d) << "d " << d << " m " << m;
            const arithmetic::uint128 above_tie_start =
                wide::subtract(wide::product<arithmetic::uint128>(zone.a, d), widen(zone.a_rest));
            ASSERT_TRUE(wide::equal(above_tie_start, wide::add(zone_start, widen(c1)))) << "d " << d << " m " << m;
            const arithmetic::uint128 below_end =
                wide::add(wide::product<arithmetic::uint128>(zone.b - 1, d), widen(zone.b_rest));
            ASSERT_TRUE(wide::equal(below_end, high)) << "d " << d << " m " << m;
        }
    }
}

// The zone for m from a zone found before: for significands below that
// zone, at its first and last, in the next zone, two zones on and far above,
// the zone locate finds afresh, field by field; and whether a zone holds m
// against the zone locate finds. Fraction fields from both ends, where zones
// are a significand or two wide or a whole binade, and across the run.
TEST(Zones, ZoneFromAnEarlierZoneIsTheLocatedOne) {
    using approximation::detail::zone_from;
    using approximation::detail::zone_holds;
    std::vector<std::uint64_t> fields = {1, 3, 47453132};
    for (std::uint64_t row : {std::uint64_t{94}, std::uint64_t{10233}, rows::row_count}) {
        fields.push_back(chain_cases::fraction(rows::row_factor(row)));
    }
    for (std::uint64_t d : fields) {
        const approximation::detail::ZoneStep step = approximation::detail::zone_step(d);
        for (std::uint64_t m0 : {chain_cases::implicit_bit + 1, chain_cases::implicit_bit + chain_cases::implicit_bit / 3,
                                 approximation::detail::binade_limit(d) - 1}) {
            const Zone before = locate(m0, d);
            Zone after = before;
            next_zone(after, step, d);
            Zone two_on = after;
            next_zone(two_on, step, d);
            std::uint64_t rest = 0;
            const std::uint64_t first = approximation::detail::zone_end(before.k - 1, d, &rest);  // B(k - 1)
            const std::uint64_t ms[] = {first - 1,   first,   m0,           before.b - 1,   before.b,
                                        after.b - 1, after.b, two_on.b - 1, two_on.b + 12345};
            for (std::uint64_t m : ms) {
                const Zone found = locate(m, d);
                const Zone from = zone_from(before, step, m, d);
                EXPECT_EQ(from.k, found.k) << "d " << d << " m " << m;
                EXPECT_EQ(from.a, found.a) << "d " << d << " m " << m;
                EXPECT_EQ(from.a_rest, found.a_rest) << "d " << d << " m " << m;
                EXPECT_EQ(from.b, found.b) << "d " << d << " m " << m;
                EXPECT_EQ(from.b_rest, found.b_rest) << "d " << d << " m " << m;
                EXPECT_EQ(zone_holds(before, step, m), found.k == before.k) << "d " << d << " m " << m;
            }
        }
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
