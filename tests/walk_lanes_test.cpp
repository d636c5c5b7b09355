// The lanes' walk, in every kernel this build holds and this CPU runs, and
// in the vector kernels' source built for any CPU (four and eight lanes a
// register), against the scalar walk and the literal chain: rows from 1 in every band
// of the walked rows, lanes of mixed regimes, lanes that end at different
// zones, and every way a lane leaves its block (a tie zone, its count's
// end, the binade's limit, the crossing of 2).

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/kernels.hpp"
#include "approximation/walk_lanes.hpp"
#include "approximation/zone_walk.hpp"
#include "chain_cases.hpp"
#include "walk_kernel_portable.hpp"
#include "walk_lanes_cases.hpp"
#include "zone_walk_cases.hpp"

namespace {

using approximation::WalkKernel;
using arithmetic::binary64_bits;
using chain_cases::Start;
using walk_lanes_cases::expect_lanes;
using walk_lanes_cases::Reference;
using zone_walk_cases::factor_of;

// A kernel to test: a build's own (scalar, avx2, avx512) or the vector
// source built for any CPU.
struct Kernel {
    const char* name;
    WalkKernel kernel;
    const approximation::detail::WalkBlocks* portable;
};

void PrintTo(const Kernel& kernel, std::ostream* out) { *out << kernel.name; }

const approximation::detail::WalkBlocks* blocks_of(const Kernel& kernel) {
    return kernel.portable != nullptr ? kernel.portable : approximation::detail::walk_blocks_of(kernel.kernel);
}

class WalkLanesIn : public testing::TestWithParam<Kernel> {
protected:
    void SetUp() override {
        if (GetParam().portable != nullptr) return;
        if (!approximation::walk_kernel_built(GetParam().kernel)) GTEST_SKIP() << "kernel not built";
        if (!approximation::walk_kernel_runs_here(GetParam().kernel)) GTEST_SKIP() << "this CPU does not run the kernel";
    }
    const approximation::detail::WalkBlocks* blocks() const { return blocks_of(GetParam()); }
};

// Consecutive rows from 1, as the rows' tasks set them out: a whole row in
// every lane from s = 10^10 on, the first part of each row below that (a
// whole row there is hundreds of millions of zones), and the part of each
// row that crosses 2. Single zones with rare ties near 10^9, frequent ones
// near 2 * 10^9, single zones after pairs near 3.3 * 10^9, pairs above, the
// first falls from 2.3 to 3.3 * 10^10 (lanes with and without them side by
// side), a new fall now and then near 10^11 and every pair near 10^13.
TEST_P(WalkLanesIn, ConsecutiveRowsMatchTheScalarWalk) {
    const double bands[] = {9.5e7, 3.0e8, 1.0e9, 2.0e9, 3.3e9, 1.0e10, 2.3e10,
                            2.7e10, 3.3e10, 6.7e10, 1.0e11, 1.0e12, 1.0e13};
    for (double band : bands) {
        for (unsigned lanes : {1u, 5u, 16u}) {
            std::vector<Start> starts;
            for (unsigned i = 0; i < lanes; ++i) {
                const double s = band + 1e6 * i;
                const double factor = factor_of(s);
                if (band >= 1e10) {
                    starts.push_back({1.0, factor, static_cast<std::uint64_t>(s)});
                } else {
                    starts.push_back({1.0, factor, static_cast<std::uint64_t>(s / 400)});
                }
            }
            expect_lanes(blocks(), starts, Reference::scalar_walk, "rows from 1 at " + std::to_string(band));
        }
        if (band < 1e10) {
            std::vector<Start> crossing;
            for (unsigned i = 0; i < 16; ++i) {
                const double factor = factor_of(band + 1e6 * i);
                const std::uint64_t back = 3 * (2 * chain_cases::fraction(factor) + 1) * (i + 1) * 40;
                crossing.push_back({chain_cases::in_first_binade(
                                        chain_cases::last_significand_below_two(factor) - back * 100),
                                    factor, static_cast<std::uint64_t>(band / 300)});
            }
            expect_lanes(blocks(), crossing, Reference::scalar_walk, "across 2 at " + std::to_string(band));
        }
    }
}

// Lanes of every regime at once, and lanes whose counts end after one zone,
// a few, a block, or most of the way: each leaves the lanes at its own zone,
// and the others go on without it.
TEST_P(WalkLanesIn, MixedRegimesAndEndsMatchTheScalarWalk) {
    const double regimes[] = {1.0e9, 2.0e9, 3.3e9, 3.6e9, 1.0e10, 6.7e10, 1.0e11, 1.0e12};
    std::vector<Start> mixed;
    for (double s : regimes) mixed.push_back({1.0, factor_of(s), static_cast<std::uint64_t>(s / 100)});
    for (double s : regimes) mixed.push_back({1.9, factor_of(s + 1e6), static_cast<std::uint64_t>(s / 20)});
    expect_lanes(blocks(), mixed, Reference::scalar_walk, "mixed regimes");

    std::vector<Start> ends;
    const std::uint64_t counts[] = {0, 1, 100, 5000, 40000, 300000, 1000000, 3000000,
                                    10000000, 30000000, 100000000, 100000001};
    std::uint64_t i = 0;
    for (std::uint64_t count : counts) ends.push_back({1.0, factor_of(1.0e10 + 1e6 * static_cast<double>(i++)), count});
    for (const std::uint64_t count : {7u, 20000000u, 9999999u, 654321u}) {
        ends.push_back({1.0, factor_of(2.0e9 + 1e6 * static_cast<double>(i++)), count});
    }
    expect_lanes(blocks(), ends, Reference::scalar_walk, "counts that end at different zones");
}

// Against the literal chain: starts around tie zones (before, inside on an
// odd and an even significand, ending inside), just below 2 and across it,
// and from 1, in lanes of up to 16 of them.
TEST_P(WalkLanesIn, FallbacksMatchTheLiteralChain) {
    std::vector<Start> starts;
    for (double s : {9.5e7, 1.0e9, 2.0e9, 3.4e9, 9.0e9, 6.0e10, 1.0e12, 10000001000000.0}) {
        const double factor = factor_of(s);
        for (std::uint64_t pick = 0; pick < 4; ++pick) {
            const chain_cases::TieZone zone = chain_cases::tie_zone_in_first_binade(factor, pick);
            for (const Start& start : chain_cases::starts_around_tie_zone(zone, factor)) starts.push_back(start);
        }
        for (const Start& start : chain_cases::starts_crossing_two(factor)) starts.push_back(start);
        starts.push_back({1.0, factor, 1500000});
    }
    expect_lanes(blocks(), starts, Reference::literal_chain, "fallbacks");
}

// From entries that meet tie zones at their edges, in single zones of both
// tie sizes (the remainder exactly R41 included) and in pairs, lanes that
// walk a few zones on: the edges of the blocks' tie tests.
TEST_P(WalkLanesIn, TieZoneEdgesMatchTheScalarWalk) {
    std::vector<Start> starts;
    for (double s : {1.0e9, 2.0e9, 3.6e9, 5.0e9, 6.0e10}) {
        const double factor = factor_of(s);
        const std::uint64_t d = chain_cases::fraction(factor);
        const std::uint64_t t = zone_walk_cases::tie_width(d);
        const std::uint64_t first = approximation::detail::zone_of<arithmetic::uint128>(chain_cases::implicit_bit, d) + 2;
        std::vector<std::uint64_t> zones = {first | 1, (first + 2) | 1};
        for (std::uint64_t k : zone_walk_cases::zones_at_the_tie_sizes(d, first > t ? first : t + 1, first + 4 * d)) {
            zones.push_back(k);
        }
        for (std::uint64_t k : zones) {
            if (k <= t && (k & 1) == 0) continue;
            for (std::uint64_t m : zone_walk_cases::entries_meeting_the_tie_zone(d, k)) {
                starts.push_back({chain_cases::in_first_binade(m), factor,
                                  40 * zone_walk_cases::steps_per_zone(d, k) + 5});
            }
        }
    }
    expect_lanes(blocks(), starts, Reference::scalar_walk, "tie zone edges");
}

// Random tie starts of random factors, walking on for up to 40 zones.
TEST_P(WalkLanesIn, RandomTieStartsMatchTheScalarWalk) {
    std::mt19937_64 random(21);
    std::vector<Start> starts;
    for (int i = 0; i < 48; ++i) {
        const double factor = zone_walk_cases::factor_of_log_uniform_s(random, 9.5e7, 1e13);
        starts.push_back(zone_walk_cases::start_near_a_random_tie_zone(random, factor, 40));
    }
    expect_lanes(blocks(), starts, Reference::scalar_walk, "random tie starts");
}

// A factor the zones do not fit is not taken, nor a lane beyond the last.
TEST(WalkLanes, TakesWalkedFactorsAndNoMoreLanesThanItHas) {
    approximation::WalkLanes lanes;
    approximation::start_lanes(lanes, WalkKernel::scalar);
    EXPECT_FALSE(approximation::add_lane(lanes, 1.0, factor_of(9.0e7), 10));
    EXPECT_FALSE(approximation::add_lane(lanes, 1.0, 1.0, 10));
    EXPECT_FALSE(approximation::add_lane(lanes, 1.0, 2.5, 10));
    for (unsigned i = 0; i < approximation::most_walk_lanes; ++i) {
        EXPECT_TRUE(approximation::add_lane(lanes, 1.0, factor_of(1e10), 10));
    }
    EXPECT_FALSE(approximation::add_lane(lanes, 1.0, factor_of(1e10), 10));
}

std::string kernel_name(const testing::TestParamInfo<Kernel>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Kernels, WalkLanesIn,
                         testing::Values(Kernel{"scalar", WalkKernel::scalar, nullptr},
                                         Kernel{"avx2", WalkKernel::avx2, nullptr},
                                         Kernel{"avx512", WalkKernel::avx512, nullptr},
                                         Kernel{"neon", WalkKernel::neon, nullptr},
                                         Kernel{"portable4", WalkKernel::scalar, &approximation::detail::portable4::blocks},
                                         Kernel{"portable8", WalkKernel::scalar, &approximation::detail::portable8::blocks}),
                         kernel_name);

}  // namespace
