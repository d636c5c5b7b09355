#pragma once

// Lanes of chains walked together, checked lane by lane against a chain
// walked alone. Shared by the quick tests and their long versions.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/walk_lanes.hpp"
#include "approximation/zone_walk.hpp"
#include "chain_cases.hpp"

namespace walk_lanes_cases {

enum class Reference { scalar_walk, literal_chain };

// The multiplications the lanes still have to take, wherever each is.
inline std::uint64_t left_in(const approximation::WalkLanes& lanes) {
    std::uint64_t left = 0;
    for (unsigned i = 0; i < lanes.count; ++i) {
        const approximation::WalkLane& lane = lanes.lane[i];
        switch (lane.state) {
        case approximation::LaneState::settling:
            left += lane.left;
            break;
        case approximation::LaneState::singles:
            left += lane.singles.left;
            break;
        case approximation::LaneState::pairs:
            left += lane.pairs.left;
            break;
        case approximation::LaneState::done:
            break;
        }
    }
    return left;
}

// Rounds in a row that may pass with no multiplication taken: a round's
// zones can all be crossed in none only where zones take fewer than one
// step on average, and then only a few in a row. A kernel whose lanes take
// none for longer, or whose count of steps to take grows, is walking on
// without end.
constexpr unsigned most_rounds_without_a_step = 1000;

// The starts in lanes of up to most_walk_lanes at a time, walked by the blocks
// (none: the scalar walk); every lane's product against the reference's bits.
// A walk whose steps left grow, or stay for most_rounds_without_a_step
// rounds, fails at once instead of going on.
inline void expect_lanes(const approximation::detail::WalkBlocks* blocks,
                         const std::vector<chain_cases::Start>& starts, Reference reference, const std::string& what) {
    using arithmetic::binary64_bits;
    for (std::size_t first = 0; first < starts.size(); first += approximation::most_walk_lanes) {
        approximation::WalkLanes lanes;
        approximation::start_lanes_with(lanes, blocks);
        const std::size_t end = std::min(starts.size(), first + approximation::most_walk_lanes);
        for (std::size_t i = first; i < end; ++i) {
            ASSERT_TRUE(approximation::add_lane(lanes, starts[i].e, starts[i].factor, starts[i].count)) << what;
        }
        std::uint64_t left = left_in(lanes);
        unsigned standing = 0;
        while (approximation::walk_lanes_round(lanes)) {
            const std::uint64_t now = left_in(lanes);
            ASSERT_LE(now, left) << what << ": the lanes' steps left grew";
            standing = now < left ? 0 : standing + 1;
            ASSERT_LT(standing, most_rounds_without_a_step) << what << ": no step taken in as many rounds";
            left = now;
        }
        for (std::size_t i = first; i < end; ++i) {
            const chain_cases::Start& start = starts[i];
            const auto lane = static_cast<unsigned>(i - first);
            ASSERT_TRUE(approximation::lane_done(lanes, lane)) << what;
            const double expected =
                reference == Reference::scalar_walk
                    ? approximation::detail::continue_by_walk_in<arithmetic::uint128>(start.e, start.factor, start.count)
                    : approximation::continue_by_steps(start.e, start.factor, start.count);
            EXPECT_EQ(binary64_bits(approximation::lane_product(lanes, lane)), binary64_bits(expected))
                << what << ", lane " << lane << " of " << end - first << ": e " << std::hex << binary64_bits(start.e)
                << " factor " << binary64_bits(start.factor) << std::dec << " x" << start.count;
        }
    }
}

inline void expect_lanes(approximation::WalkKernel kernel, const std::vector<chain_cases::Start>& starts,
                         Reference reference, const std::string& what) {
    expect_lanes(approximation::detail::walk_blocks_of(kernel), starts, reference, what);
}

}  // namespace walk_lanes_cases
