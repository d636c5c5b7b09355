// Long checks of the zone walk: thousands of random chains over the walked
// rows against the run-by-run method, hundreds against the literal chain,
// whole rows where stepping gives way to the walk against the literal
// chain, and random chains in lanes of random size in every kernel this CPU
// runs. Minutes in all; they carry the CTest label "long".

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/kernels.hpp"
#include "approximation/chain_method.hpp"
#include "approximation/product_by_runs.hpp"
#include "approximation/walk_lanes.hpp"
#include "approximation/zone_walk.hpp"
#include "arithmetic/binary64.hpp"
#include "chain_cases.hpp"
#include "walk_lanes_cases.hpp"
#include "zone_walk_cases.hpp"

namespace {

using arithmetic::binary64_bits;
using chain_cases::Start;

// The walk in one 128-bit type or the other, case by case.
double walk(const Start& start, std::uint64_t which) {
#if defined(ELIMIT_HAS_NATIVE_UINT128)
    if ((which & 1) != 0) {
        return approximation::detail::continue_by_walk_in<arithmetic::NativeUint128>(start.e, start.factor,
                                                                                     start.count);
    }
#endif
    static_cast<void>(which);
    return approximation::detail::continue_by_walk_in<arithmetic::PortableUint128>(start.e, start.factor, start.count);
}

std::string describe(const Start& start, const char* kind) {
    return std::string(kind) + ": e " + std::to_string(binary64_bits(start.e)) + " factor " +
           std::to_string(binary64_bits(start.factor)) + " x" + std::to_string(start.count);
}

// One random chain of the given kind: a row from 1 (whole, in part, nearly
// whole), a start anywhere in [1, 4), one just below 2, or one in or near a
// tie zone, with s log-uniform from 9.5 * 10^7 to the last row. Whole rows
// stop at s = 2 * 10^9, which the runs take a fraction of a second for.
Start random_walked_chain(std::mt19937_64& state, std::uint64_t kind) {
    const double factor = zone_walk_cases::factor_of_log_uniform_s(state, 9.5e7, 10000001000000.0);
    const std::uint64_t d = chain_cases::fraction(factor);
    const std::uint64_t s = (std::uint64_t{1} << 52) / d;
    const std::uint64_t most = s < 2000000000 ? s : 2000000000;
    const double unit = static_cast<double>(state() >> 11) * 0x1p-53;
    switch (kind % 6) {
        case 0: return {1.0, factor, most};
        case 1: return {1.0, factor, 1 + state() % most};
        case 2: return {1.0, factor, chain_cases::log_uniform_count(state, 1, most)};
        case 3: return {1.0, factor, most - state() % (most / 100 + 1)};
        case 4: return {1.0 + 3.0 * unit, factor, 1 + state() % (most / 2 + 1)};
        default: break;
    }
    if ((state() & 1) != 0) return {2.0 - unit * 1e-3, factor, 1 + state() % (most / 50 + 10)};
    return zone_walk_cases::start_near_a_random_tie_zone(state, factor, 2000);
}

TEST(ZoneWalkLong, RandomChainsMatchRuns) {
    std::mt19937_64 state(20240101);
    int differing = 0;
    for (std::uint64_t i = 0; i < 4000; ++i) {
        const Start start = random_walked_chain(state, i);
        const double expected = approximation::continue_by_runs(start.e, start.factor, start.count);
        if (binary64_bits(walk(start, i)) != binary64_bits(expected)) {
            ADD_FAILURE() << describe(start, "against runs");
            if (++differing == 20) return;
        }
    }
}

// Against the literal chain: chains of up to three million steps from 1,
// from anywhere in [1, 4) and in or near tie zones, where such a count
// walks (s up to about 4 * 10^9), and zones walked alone further up.
TEST(ZoneWalkLong, RandomChainsMatchTheLiteralChain) {
    std::mt19937_64 state(777);
    int differing = 0;
    for (std::uint64_t i = 0; i < 400; ++i) {
        const double factor = zone_walk_cases::factor_of_log_uniform_s(state, 9.5e7, 4.0e9);
        const double unit = static_cast<double>(state() >> 11) * 0x1p-53;
        Start start{1.0 + 3.0 * unit, factor, 1 + state() % 3000000};
        if (i % 3 == 0) start.e = 1.0;
        if (i % 3 == 1) start = zone_walk_cases::start_near_a_random_tie_zone(state, factor, 3000000 / 2000);
        const double expected = approximation::continue_by_steps(start.e, start.factor, start.count);
        if (binary64_bits(walk(start, i)) != binary64_bits(expected)) {
            ADD_FAILURE() << describe(start, "against the literal chain");
            if (++differing == 20) return;
        }
    }
}

// Whole rows from the first walked one, s = 9.5 * 10^7, where stepping gave
// way to the walk, against the literal chain.
class WholeRowAtTheChange : public testing::TestWithParam<double> {};

TEST_P(WholeRowAtTheChange, WalkMatchesTheLiteralChain) {
    const double s = GetParam();
    const double factor = zone_walk_cases::factor_of(s);
    const auto count = static_cast<std::uint64_t>(s);
    ASSERT_EQ(approximation::chain_method(factor, count), approximation::ChainMethod::walk);
    EXPECT_EQ(binary64_bits(approximation::product_by(factor, count)),
              binary64_bits(approximation::product_by_steps(factor, count)));
}

INSTANTIATE_TEST_SUITE_P(StepsToWalk, WholeRowAtTheChange,
                         testing::Values(9.5e7, 9.6e7, 1.0e8, 1.1e8, 1.18e8, 1.5e8, 3.0e8));

// Random chains of every kind above, in lanes of 1 to 16 of them at once,
// each lane against the scalar walk of its chain alone: in the scalar kernel
// and each vector one this build holds and this CPU runs. Counts
// stop at 3 * 10^8 to keep each lane within a few tenths of a second.
TEST(ZoneWalkLong, RandomLanesMatchTheScalarWalk) {
    std::vector<approximation::WalkKernel> kernels{approximation::WalkKernel::scalar};
    for (const auto kernel :
         {approximation::WalkKernel::avx2, approximation::WalkKernel::avx512, approximation::WalkKernel::neon}) {
        if (approximation::walk_kernel_runs_here(kernel)) kernels.push_back(kernel);
    }
    std::mt19937_64 state(2121);
    for (int set = 0; set < 120; ++set) {
        std::vector<Start> lanes(1 + state() % approximation::most_walk_lanes);
        for (Start& lane : lanes) {
            lane = random_walked_chain(state, state());
            if (lane.count > 300000000) lane.count = 1 + state() % 300000000;
        }
        for (const approximation::WalkKernel kernel : kernels) {
            walk_lanes_cases::expect_lanes(kernel, lanes, walk_lanes_cases::Reference::scalar_walk,
                                           "random lanes, set " + std::to_string(set));
        }
    }
}

}  // namespace
