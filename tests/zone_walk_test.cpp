// The zone walk: its carry accumulator against exact remainders, its
// quotients against divisions, where it starts and stops, and its chains
// against the run-by-run method and the literal chain over the walked rows
// (s from 9.5 * 10^7 to the last row), in both 128-bit types.

#include "approximation/zone_walk.hpp"

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/binade_chain.hpp"
#include "approximation/chain_method.hpp"
#include "approximation/product_by_runs.hpp"
#include "approximation/zones.hpp"
#include "arithmetic/binary64.hpp"
#include "arithmetic/uint128.hpp"
#include "chain_cases.hpp"
#include "zone_walk_cases.hpp"

namespace {

using approximation::continue_by_runs;
using approximation::continue_by_steps;
using approximation::detail::CarryAccumulator;
using approximation::detail::FallingQuotient;
using approximation::detail::Quotient;
using approximation::detail::WalkEnd;
using approximation::detail::ZoneWalk;
using arithmetic::binary64_bits;
using chain_cases::Start;
using zone_walk_cases::factor_of;
using zone_walk_cases::in_zone;
using zone_walk_cases::significand_of;
using zone_walk_cases::zone_of;

#if defined(ELIMIT_HAS_NATIVE_UINT128)
using WideTypes = testing::Types<arithmetic::PortableUint128, arithmetic::NativeUint128>;
#else
using WideTypes = testing::Types<arithmetic::PortableUint128>;
#endif

// --- the carry accumulator -----------------------------------------------------

struct RemainderCase {
    std::uint64_t d;
    std::uint64_t a;
    std::uint64_t b;
    std::uint64_t steps;  // j runs to steps; (steps + 2) d <= 2^64
};

// Carries and comparisons against the remainders themselves: at every j the
// accumulator is at least the fraction of rest_j and below that of
// rest_j + 1, the sharpest comparisons there are. The largest d runs j to
// the bound (j + 2) d <= 2^64, where the accumulated error is nearly 1/d.
template <typename Wide>
void check_remainders(const RemainderCase& c) {
    namespace detail = approximation::detail;
    std::uint64_t rest = c.b % c.d;
    CarryAccumulator accumulator = detail::carry_accumulator<Wide>(rest, c.a % c.d, c.d);
    for (std::uint64_t j = 0; j <= c.steps; ++j) {
        ASSERT_TRUE(detail::at_least(accumulator, detail::fraction_above<Wide>(rest, c.d))) << c.d << " j " << j;
        if (rest + 1 < c.d) {
            ASSERT_FALSE(detail::at_least(accumulator, detail::fraction_above<Wide>(rest + 1, c.d)))
                << c.d << " j " << j;
        }
        ASSERT_FALSE(detail::at_least(accumulator, ~std::uint64_t{0})) << c.d << " j " << j;
        const std::uint64_t sum = rest + c.a % c.d;  // below 2d
        const std::uint64_t carry = sum >= c.d;
        rest = sum - (carry != 0 ? c.d : 0);
        ASSERT_EQ(detail::carry_on(accumulator), carry) << c.d << " j " << j;
    }
}

TEST(CarryAccumulator, CarriesAndComparisonsMatchExactRemainders) {
    const std::uint64_t two_52 = std::uint64_t{1} << 52;
    const RemainderCase cases[] = {
        {45035996, two_52, two_52 + (std::uint64_t{1} << 51), 200000},  // zone ends at s = 10^8
        {45035996, 2 * two_52, 7, 200000},                             // pairs of zones
        {1125900, two_52, 12345, 2300000},                             // a whole binade at s = 4 * 10^9
        {450, two_52, 3, 100000},                                      // the last row
        {1 << 20, two_52, 5, 10000},                                   // d a power of two: no carry
        {3, 2, 1, 1000},
        {(std::uint64_t{1} << 44) + 12345, 0x9E3779B97F4A7C15, 77, (std::uint64_t{1} << 20) - 2},
    };
    for (const RemainderCase& c : cases) {
        check_remainders<arithmetic::PortableUint128>(c);
#if defined(ELIMIT_HAS_NATIVE_UINT128)
        check_remainders<arithmetic::NativeUint128>(c);
#endif
    }
}

// --- quotients that follow the increment ------------------------------------------

// floor(G / q) one divisor after another, against the division, for zone
// widths of the walked rows from their first zone (q about d) through the
// binade (q to 2d), where the fall is 0 or 1.
TEST(Quotients, OneDivisorAfterAnotherMatchesDivision) {
    struct Case {
        std::uint64_t dividend;
        std::uint64_t first;
        std::uint64_t divisors;
    };
    const Case cases[] = {
        {94906265, 47453132, 200000},  // the first walked d: a zone of one or two steps
        {100019999, 10000, 200000},    // the largest G for q: a fall at nearly every step
        {4000, 63, 1000},
        {1000000007, 31623, 100000},
    };
    for (const Case& c : cases) {
        ASSERT_LT(c.dividend, c.first * (c.first + 2));
        Quotient quotient = approximation::detail::quotient_of(c.dividend, c.first);
        for (std::uint64_t q = c.first + 1; q <= c.first + c.divisors; ++q) {
            approximation::detail::next_divisor(quotient, q);
            ASSERT_EQ(quotient.whole, c.dividend / q) << c.dividend << " over " << q;
            ASSERT_EQ(quotient.rest, c.dividend % q) << c.dividend << " over " << q;
        }
    }
}

// floor(G / q) as q grows by two, against the division: a fall of 0 or 1
// (P = 0), of some tens with P found again now and then, and of millions,
// P found again at every step (the last row).
TEST(Quotients, EveryOtherDivisorMatchesDivision) {
    struct Case {
        std::uint64_t dividend;
        std::uint64_t first;
        std::uint64_t divisors;
    };
    const Case cases[] = {
        {3999999999, 1125901, 600000},           // s = 4 * 10^9: P = 0
        {4503599627, 45037, 22000},              // s = 10^11: P about 100 to 20
        {10007999999, 450, 225},                 // the last row: P in the millions
        {(std::uint64_t{1} << 53) + 1, 3, 1000},  // the largest G, the smallest q
        {1000, 1, 1000},                         // G below q: no fall at all
    };
    for (const Case& c : cases) {
        FallingQuotient quotient = approximation::detail::falling_quotient_of(c.dividend, c.first);
        for (std::uint64_t q = c.first + 2; q <= c.first + 2 * c.divisors; q += 2) {
            approximation::detail::next_divisor_by_two(quotient, q);
            ASSERT_EQ(quotient.whole, c.dividend / q) << c.dividend << " over " << q;
            ASSERT_EQ(quotient.rest, c.dividend % q) << c.dividend << " over " << q;
        }
    }
}

// --- the walk -----------------------------------------------------------------------

template <typename Wide>
class ZoneWalkIn : public testing::Test {
protected:
    static double walk(const Start& start) {
        return approximation::detail::continue_by_walk_in<Wide>(start.e, start.factor, start.count);
    }

    static void expect_runs_bits(const Start& start, const char* what) {
        EXPECT_EQ(binary64_bits(walk(start)), binary64_bits(continue_by_runs(start.e, start.factor, start.count)))
            << what << ": e " << std::hex << binary64_bits(start.e) << " factor " << binary64_bits(start.factor)
            << std::dec << " x" << start.count;
    }

    static void expect_literal_bits(const Start& start, const char* what) {
        EXPECT_EQ(binary64_bits(walk(start)), binary64_bits(continue_by_steps(start.e, start.factor, start.count)))
            << what << ": e " << std::hex << binary64_bits(start.e) << " factor " << binary64_bits(start.factor)
            << std::dec << " x" << start.count;
    }

    static ZoneWalk walk_for(double factor) {
        EXPECT_EQ(approximation::chain_method(factor, std::uint64_t{1} << 40), approximation::ChainMethod::walk);
        return approximation::detail::prepare_walk<Wide>(approximation::detail::chain_factor<Wide>(factor));
    }

    static WalkEnd walk_zones(const ZoneWalk& walk, double e, std::uint64_t count) {
        return approximation::detail::walk_zones<Wide>(walk, significand_of(e), count);
    }
};

TYPED_TEST_SUITE(ZoneWalkIn, WideTypes);

// Rows from 1 over the walked range: whole, and in part. Single zones up to
// s of about 3 * 10^9, from there single zones after pairs, pairs alone
// from 4.3 * 10^9, the last rows with a fall of millions per pair.
TYPED_TEST(ZoneWalkIn, RowsFromOneMatchRuns) {
    const double whole[] = {9.5e7, 1.2e8, 1.0e9, 3.1e9, 3.6e9, 4.2e9, 5.0e9, 6.7e10, 1.0e11, 1.0e12, 1.0e13};
    for (double s : whole) this->expect_runs_bits({1.0, factor_of(s), static_cast<std::uint64_t>(s)}, "whole row");
    std::mt19937_64 seed(2024);
    const double spread[] = {9.5e7, 1.0e8, 2.5e8, 7.0e8, 2.0e9, 3.0e9, 3.3e9, 3.9e9, 4.3e9, 8.0e9,
                             2.0e10, 4.0e10, 2.0e11, 5.0e11, 3.0e12, 10000001000000.0};
    for (double s : spread) {
        const auto n = static_cast<std::uint64_t>(s);
        this->expect_runs_bits({1.0, factor_of(s), chain_cases::log_uniform_count(seed, 1, n)}, "part of a row");
        this->expect_runs_bits({1.0, factor_of(s), n - seed() % (n / 100)}, "nearly whole");
    }
}

// Against the literal chain itself, the walk alone: whole zones from entries
// near the binade's start, in its middle and near its limit, and the same
// significands above 2, for up to a few million steps.
TYPED_TEST(ZoneWalkIn, WalkedZonesMatchTheLiteralChain) {
    for (double s : {9.5e7, 1.5e8, 1.0e9, 3.5e9, 2.0e10, 5.0e10}) {
        const double factor = factor_of(s);
        const std::uint64_t d = chain_cases::fraction(factor);
        const ZoneWalk walk = this->walk_for(factor);
        const std::uint64_t first = zone_of(chain_cases::implicit_bit, d) + 2;
        for (std::uint64_t k : {first | 1, ((first + walk.last_zone) / 2) | 1, (walk.last_zone - 6) | 1}) {
            const std::uint64_t count = 8 * zone_walk_cases::steps_per_zone(d, k) + 7;
            for (std::uint64_t offset : {std::uint64_t{0}, k / 3, k - 1}) {
                for (double scale : {1.0, 2.0}) {
                    const double e = in_zone(factor, k, offset);
                    const WalkEnd end = this->walk_zones(walk, e, count);
                    EXPECT_GT(end.steps, 0u) << "s " << s << " zone " << k;
                    EXPECT_EQ(binary64_bits(scale * chain_cases::in_first_binade(end.m)),
                              binary64_bits(continue_by_steps(scale * e, factor, end.steps)))
                        << "s " << s << " zone " << k << " offset " << offset << " scale " << scale;
                }
            }
        }
    }
}

// The whole entry against the literal chain: from 1, from inside a tie zone
// and before one, from below 2 and above it, with counts long enough to
// walk (up to two million steps).
TYPED_TEST(ZoneWalkIn, MatchesTheLiteralChain) {
    for (double s : {9.5e7, 1.5e8, 1.0e9, 3.5e9}) {
        const double factor = factor_of(s);
        const chain_cases::TieZone zone = chain_cases::tie_zone_in_first_binade(factor, 2);
        const double below_two =
            chain_cases::in_first_binade(chain_cases::last_significand_below_two(factor) - 1000000000);
        const Start starts[] = {
            {1.0, factor, 2000000},
            {chain_cases::in_first_binade(zone.first + 1), factor, 1500000},
            {chain_cases::in_first_binade(zone.first - zone.k), factor, 1000000},
            {below_two, factor, 2000000},
            {2.0 * below_two, factor, 700000},
        };
        for (const Start& start : starts) this->expect_literal_bits(start, "literal chain");
    }
}

// Starts in and around tie zones, near the start, the middle and the end of
// the binade, and above 2, walking on for hundreds of zones past them.
TYPED_TEST(ZoneWalkIn, TieZoneStarts) {
    int checked = 0;
    for (double s : {9.5e7, 3.0e8, 2.0e9, 3.4e9, 4.1e9, 9.0e9, 6.0e10, 1.0e12, 10000001000000.0}) {
        const double factor = factor_of(s);
        const std::uint64_t d = chain_cases::fraction(factor);
        for (std::uint64_t pick = 0; pick < 4; ++pick) {
            const chain_cases::TieZone zone = chain_cases::tie_zone_in_first_binade(factor, pick);
            const std::uint64_t onwards = 300 * zone_walk_cases::steps_per_zone(d, zone.k);
            for (const Start& around : chain_cases::starts_around_tie_zone(zone, factor)) {
                this->expect_runs_bits({around.e, factor, around.count + onwards}, "tie zone");
                this->expect_runs_bits({2.0 * around.e, factor, around.count + onwards}, "tie zone above 2");
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 250);
}

// Chains that walk up to the binade's limit, cross 2 and walk on above it.
TYPED_TEST(ZoneWalkIn, CrossingTwo) {
    for (double s : {9.5e7, 1.1e9, 3.7e9, 7.0e9, 1.0e11, 10000001000000.0}) {
        const double factor = factor_of(s);
        const std::uint64_t d = chain_cases::fraction(factor);
        const std::uint64_t last = chain_cases::last_significand_below_two(factor);
        const std::uint64_t zone_steps = zone_walk_cases::steps_per_zone(d, 2 * d);
        const std::uint64_t zone = (std::uint64_t{1} << 52) / d;
        for (std::uint64_t back : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{77}, zone - 1, zone + 3,
                                   40 * zone + 11}) {
            // One zone goes by runs alone; 100 and 400 of the narrowest
            // are 50 and 200 of the widest, enough to walk.
            for (std::uint64_t zones : {std::uint64_t{1}, std::uint64_t{100}, std::uint64_t{400}}) {
                this->expect_runs_bits({chain_cases::in_first_binade(last - back), factor, zones * zone_steps},
                                       "crossing 2");
            }
        }
    }
}

// Where the tie zone narrows below a step within the binade (s from 3.04 *
// 10^9 to 4.29 * 10^9, T between d and 2d): pairs up to zone T, single zones
// from T + 1, in one walk from entries of the zones just below.
TYPED_TEST(ZoneWalkIn, PairsThenSingleZonesAtTPlusOne) {
    for (double s : {3.05e9, 3.3e9, 3.8e9, 4.28e9}) {
        const double factor = factor_of(s);
        const std::uint64_t d = chain_cases::fraction(factor);
        const std::uint64_t t = zone_walk_cases::tie_width(d);
        ASSERT_GE(t, d);
        ASSERT_LE(t, 2 * d);
        const ZoneWalk walk = this->walk_for(factor);
        for (std::uint64_t k : {t - 6, t - 5, t - 4, t - 3}) {
            if ((k & 1) == 0) continue;  // the pairs start at odd zones
            for (std::uint64_t offset : {std::uint64_t{0}, k / 2, k - 1}) {
                const double e = in_zone(factor, k, offset);
                const std::uint64_t count = 40 * zone_walk_cases::steps_per_zone(d, k);
                const WalkEnd end = this->walk_zones(walk, e, count);
                EXPECT_GT(zone_of(end.m, d), t + 20) << "s " << s << " from zone " << k;
                EXPECT_EQ(end.m, significand_of(continue_by_runs(e, factor, end.steps))) << "s " << s;
                this->expect_runs_bits({e, factor, count}, "across T + 1");
            }
        }
    }
}

// Zone T of a row where it is even and its tie zone holds T + 1
// significands: a step of T from the tie zone's first point lands on its
// last, so two points of a run meet it. Neither pairs nor single zones take
// such a zone; from an entry whose steps meet the tie zone at its first
// point, the chain is still the runs' and the literal one.
TYPED_TEST(ZoneWalkIn, EvenZoneTWithTwoTiePoints) {
    int found = 0;
    for (double s = 3.1e9; s < 4.2e9 && found < 3; s += 1e6) {
        const double factor = factor_of(s);
        const std::uint64_t d = chain_cases::fraction(factor);
        const std::uint64_t t = zone_walk_cases::tie_width(d);
        const std::uint64_t exact = (std::uint64_t{1} << 41) % d;
        if ((t & 1) != 0 || zone_walk_cases::end_remainder(t, d) > exact) continue;
        ++found;
        const std::uint64_t start = zone_walk_cases::zone_start(t, d);
        const std::uint64_t tie_start = zone_walk_cases::tie_start(t, d);
        ASSERT_EQ(zone_walk_cases::zone_start(t + 1, d) - tie_start, t + 1);
        const double e = chain_cases::in_first_binade(start + (tie_start - start) % t);
        const ZoneWalk walk = this->walk_for(factor);
        EXPECT_EQ(this->walk_zones(walk, e, std::uint64_t{1} << 40).steps, 0u) << "s " << s;
        const std::uint64_t count = 20 * zone_walk_cases::steps_per_zone(d, t);
        this->expect_runs_bits({e, factor, count}, "even zone T");
        this->expect_literal_bits({e, factor, count}, "even zone T");
    }
    EXPECT_EQ(found, 3);
}

// The walk takes a zone entry in a zone it walks and goes as far as the
// count and the binade's limit allow; anything else it leaves untouched.
TYPED_TEST(ZoneWalkIn, WalkStartsAndStopsWhereItMust) {
    const std::uint64_t plenty = std::uint64_t{1} << 60;
    for (double s : {9.5e7, 1.0e9, 3.5e9, 2.0e10, 1.0e12}) {
        const double factor = factor_of(s);
        const std::uint64_t d = chain_cases::fraction(factor);
        const ZoneWalk walk = this->walk_for(factor);
        const std::uint64_t last = zone_walk_cases::last_zone(factor);
        ASSERT_EQ(walk.last_zone, last) << "s " << s;
        const std::uint64_t odd = (zone_of(chain_cases::implicit_bit, d) + 2) | 1;
        const bool wide_ties = odd <= zone_walk_cases::tie_width(d);
        struct Refused {
            const char* what;
            double e;
            std::uint64_t count;
        };
        std::vector<Refused> refused = {
            {"offset of k", in_zone(factor, odd, odd), plenty},
            {"the zone's last point", in_zone(factor, odd + 1, 0) - 0x1p-52, plenty},
            {"count short of a zone", in_zone(factor, odd, 1), zone_walk_cases::steps_per_zone(d, odd) / 2},
            {"zone of the limit", chain_cases::in_first_binade(chain_cases::last_significand_below_two(factor)),
             plenty},
        };
        if (wide_ties) refused.push_back({"even zone with a wide tie zone", in_zone(factor, odd + 1, 0), plenty});
        for (const Refused& r : refused) {
            const WalkEnd end = this->walk_zones(walk, r.e, r.count);
            EXPECT_EQ(end.steps, 0u) << r.what << ", s " << s;
            EXPECT_EQ(end.m, significand_of(r.e)) << r.what << ", s " << s;
        }
        // Up to the limit: the end is the entry of the zone that holds it, or
        // of the last zone when that is odd and would pair with it.
        const double from = in_zone(factor, odd, 0);
        const WalkEnd to_limit = this->walk_zones(walk, from, plenty);
        const std::uint64_t limit_zone = zone_of(to_limit.m, d);
        const bool odd_last_unpaired = (last & 1) != 0 && last <= zone_walk_cases::tie_width(d);
        EXPECT_EQ(limit_zone, odd_last_unpaired ? last : last + 1) << "s " << s;
        EXPECT_EQ(to_limit.m, significand_of(continue_by_runs(from, factor, to_limit.steps))) << "s " << s;
        // Up to the count's end: less than a pair of zones is left.
        const std::uint64_t count = (last - odd) / 2 * zone_walk_cases::steps_per_zone(d, last) + 3;
        const WalkEnd by_count = this->walk_zones(walk, from, count);
        const std::uint64_t end_zone = zone_of(by_count.m, d);
        EXPECT_LT(end_zone, limit_zone) << "s " << s;
        EXPECT_LT(count - by_count.steps, 3 * zone_walk_cases::steps_per_zone(d, end_zone) + 4) << "s " << s;
        EXPECT_EQ(by_count.m, significand_of(continue_by_runs(from, factor, by_count.steps))) << "s " << s;
    }
}

// From entries that meet tie zones at their edges, in single zones of both
// tie sizes (the remainder exactly R41 included) and in pairs, the walk over
// a few zones is the chain.
TYPED_TEST(ZoneWalkIn, TieZoneEdges) {
    int exact_remainders = 0;
    for (double s : {9.5e7, 1.0e9, 2.0e9, 3.6e9, 5.0e9, 6.0e10, 1.0e12}) {
        const double factor = factor_of(s);
        const std::uint64_t d = chain_cases::fraction(factor);
        const ZoneWalk walk = this->walk_for(factor);
        const std::uint64_t t = zone_walk_cases::tie_width(d);
        const std::uint64_t first = zone_of(chain_cases::implicit_bit, d) + 2;
        const std::uint64_t singles = first > t ? first : t + 1;
        std::vector<std::uint64_t> zones = {first | 1, (first + 2) | 1};
        if (singles < walk.last_zone - 4) {
            for (std::uint64_t k : zone_walk_cases::zones_at_the_tie_sizes(d, singles, singles + 4 * d)) {
                zones.push_back(k);
                if ((std::uint64_t{1} << 41) % d == zone_walk_cases::end_remainder(k, d)) ++exact_remainders;
            }
        }
        for (std::uint64_t k : zones) {
            if (k <= t && (k & 1) == 0) continue;
            for (std::uint64_t m : zone_walk_cases::entries_meeting_the_tie_zone(d, k)) {
                const double e = chain_cases::in_first_binade(m);
                const WalkEnd end = this->walk_zones(walk, e, 5 * zone_walk_cases::steps_per_zone(d, k) + 5);
                EXPECT_GT(end.steps, 0u) << "s " << s << " zone " << k;
                const double expected = end.steps < 3000000 ? continue_by_steps(e, factor, end.steps)
                                                            : continue_by_runs(e, factor, end.steps);
                EXPECT_EQ(binary64_bits(chain_cases::in_first_binade(end.m)), binary64_bits(expected))
                    << "s " << s << " zone " << k << " from " << m;
            }
        }
    }
    EXPECT_GT(exact_remainders, 0);
}

// Every count around the end of the first zones, single and in pairs: the
// walk never takes more steps than the count, and stops on the chain.
TYPED_TEST(ZoneWalkIn, CountsAroundAZoneEnd) {
    for (double s : {9.5e7, 1.0e9, 3.5e9, 5.0e9, 2.0e10, 1.0e11}) {
        const double factor = factor_of(s);
        const std::uint64_t d = chain_cases::fraction(factor);
        const ZoneWalk walk = this->walk_for(factor);
        const std::uint64_t k = (zone_of(chain_cases::implicit_bit, d) + 2) | 1;
        const bool pairs = k <= walk.last_pair;
        // The steps of the first zone or pair are whole or whole + 1 (+ 1).
        const std::uint64_t whole = pairs ? walk.to_tie_zone / k + walk.through_next_zone / (k + 1)
                                          : walk.zone_width / k;
        for (std::uint64_t offset : {std::uint64_t{0}, k / 2, k - 1}) {
            const double e = in_zone(factor, k, offset);
            for (std::uint64_t times : {std::uint64_t{1}, std::uint64_t{2}}) {
                for (std::uint64_t count = times * whole - 2; count <= times * (whole + 2) + 2; ++count) {
                    const WalkEnd end = this->walk_zones(walk, e, count);
                    ASSERT_LE(end.steps, count) << "s " << s << " offset " << offset;
                    EXPECT_EQ(end.m, significand_of(continue_by_runs(e, factor, end.steps)))
                        << "s " << s << " offset " << offset << " count " << count;
                }
            }
        }
    }
}

// After steps_to_entry's steps from e the chain stands on the first point of
// a later zone, and the walk goes on from there.
template <typename Wide>
void expect_lands_on_an_entry(const ZoneWalk& walk, double factor, double e, const char* what) {
    const std::uint64_t d = walk.factor.d;
    const std::uint64_t m = significand_of(e);
    const std::uint64_t steps =
        approximation::detail::steps_to_entry(walk, m, approximation::detail::locate<Wide>(m, d));
    ASSERT_GT(steps, 0u) << what;
    const std::uint64_t before = significand_of(continue_by_runs(e, factor, steps - 1));
    const std::uint64_t entry = significand_of(continue_by_runs(e, factor, steps));
    const std::uint64_t k = zone_of(entry, d);
    EXPECT_LT(zone_of(before, d), k) << what << ": d " << d << " from " << significand_of(e);
    const bool walked = k > walk.tie_width ? k <= walk.last_zone : k <= walk.last_pair;
    if (!walked) return;  // the zone that holds the limit, or the last odd zone before it
    const std::uint64_t pair = 4 * zone_walk_cases::steps_per_zone(d, k) + 4;
    const WalkEnd end = approximation::detail::walk_zones<Wide>(walk, entry, pair);
    EXPECT_GT(end.steps, 0u) << what << ": d " << d << " from " << significand_of(e) << " after " << steps;
}

// From random points below the limit, and from every point around the edges
// of tie zones in zones of the last rows, where a zone is a few thousand
// significands wide.
TYPED_TEST(ZoneWalkIn, StepsToEntryLandWhereTheWalkGoesOn) {
    std::mt19937_64 seed(77);
    for (double s : {9.5e7, 6.0e8, 3.2e9, 4.0e9, 1.3e10, 3.0e11, 10000001000000.0}) {
        const double factor = factor_of(s);
        const ZoneWalk walk = this->walk_for(factor);
        const std::uint64_t first = chain_cases::implicit_bit;
        const std::uint64_t span = zone_walk_cases::zone_start(walk.last_zone - 3, walk.factor.d) - first;
        for (int i = 0; i < 40; ++i) {
            const double e = chain_cases::in_first_binade(first + seed() % span);
            expect_lands_on_an_entry<TypeParam>(walk, factor, e, "random start");
        }
    }
    // In single zones: a whole number of steps before a zone's end, and one
    // significand either side.
    for (double s : {9.5e7, 6.0e8, 3.9e9}) {
        const double factor = factor_of(s);
        const ZoneWalk walk = this->walk_for(factor);
        const std::uint64_t k = walk.last_zone - 10;
        const std::uint64_t end = zone_walk_cases::zone_start(k + 1, walk.factor.d);
        for (std::uint64_t steps : {1, 2, 5}) {
            for (std::uint64_t m : {end - steps * k - 1, end - steps * k, end - steps * k + 1}) {
                expect_lands_on_an_entry<TypeParam>(walk, factor, chain_cases::in_first_binade(m), "steps to the end");
            }
        }
    }
    for (double s : {1.0e12, 10000001000000.0}) {
        const double factor = factor_of(s);
        const std::uint64_t d = chain_cases::fraction(factor);
        const ZoneWalk walk = this->walk_for(factor);
        const std::uint64_t first = zone_of(chain_cases::implicit_bit, d) + 1;
        for (std::uint64_t k : {first, first + 1, walk.last_zone - 3, walk.last_zone - 2}) {
            const std::uint64_t tie_start = zone_walk_cases::tie_start(k, d);
            const std::uint64_t end = zone_walk_cases::zone_start(k + 1, d);
            for (std::uint64_t m = tie_start - k - 1; m < tie_start + k + 2; ++m) {
                expect_lands_on_an_entry<TypeParam>(walk, factor, chain_cases::in_first_binade(m), "tie zone's start");
            }
            for (std::uint64_t m = end - 2 * k - 2; m < end; ++m) {
                expect_lands_on_an_entry<TypeParam>(walk, factor, chain_cases::in_first_binade(m), "zone's end");
            }
        }
    }
}

// Products the walk leaves to the general operation, outside the integer
// form or leaving it on the way, products in other binades, and counts too
// short to walk a zone, which it takes by runs.
TYPED_TEST(ZoneWalkIn, FallsBackWhereItMust) {
    const double largest = std::numeric_limits<double>::max();
    const double walked = factor_of(1.0e9);
    const Start starts[] = {
        {0.0, walked, 1000},
        {arithmetic::binary64_from_bits(1), walked, 1000},
        {-1.5, walked, 100000},
        {std::numeric_limits<double>::infinity(), walked, 10},
        {std::numeric_limits<double>::quiet_NaN(), walked, 10},
        {largest / 1.0000001, walked, 10000000},  // overflows on the way
        {1000.5, walked, 300000},                 // another binade
        {0x1p-1000, walked, 300000},
        {1.25, walked, 0},
        {1.25, walked, 1},
        {1.25, walked, 5000},  // less than 32 zones, which chain_method leaves to runs
    };
    for (const Start& start : starts) this->expect_literal_bits(start, "fall-back");
}

}  // namespace
