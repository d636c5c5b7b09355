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

// The starts in lanes of up to most_lanes at a time, walked by the blocks
// (none: the scalar walk); every lane's product against the reference's bits.
inline void expect_lanes(const approximation::detail::WalkBlocks* blocks,
                         const std::vector<chain_cases::Start>& starts, Reference reference, const std::string& what) {
    using arithmetic::binary64_bits;
    for (std::size_t first = 0; first < starts.size(); first += approximation::most_lanes) {
        approximation::WalkLanes lanes;
        approximation::start_lanes_with(lanes, blocks);
        const std::size_t end = std::min(starts.size(), first + approximation::most_lanes);
        for (std::size_t i = first; i < end; ++i) {
            ASSERT_TRUE(approximation::add_lane(lanes, starts[i].e, starts[i].factor, starts[i].count)) << what;
        }
        while (approximation::walk_lanes_round(lanes)) {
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
