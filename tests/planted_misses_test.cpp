// Near misses planted in the portable stand-ins of the vector kernels'
// operations and body, one at a time (planted_misses.hpp): the kernels' proof must
// refuse every one that changes a row the run prints. Here a few of them,
// each of which does; planted_misses_long_test.cpp plants every one.

#include <gtest/gtest.h>

#include "approximation/kernels.hpp"
#include "planted_miss_table.hpp"
#include "step_block_portable.hpp"
#include "walk_kernel_portable.hpp"

namespace {

using planted::Miss;
using planted::PlantedMiss;
using planted::every_miss;
using planted::refused;

// A few misses of every kind, each of which changes sampled rows of the run
// (planted_misses_long_test.cpp): the proof refuses them all, and passes
// the stand-ins again once they are taken out.
TEST(PlantedMisses, TheProofRefusesThem) {
    const Miss planted_here[] = {
        Miss::walk_less_one_off,        Miss::walk_less_unsigned,      Miss::walk_any_lane_short,
        Miss::walk_choose_lane_short,   Miss::walk_shift_right_one_off, Miss::walk_multiply_high_half,
        Miss::walk_quotient_below,      Miss::step_at_most_signed,     Miss::step_high_for_low,
        Miss::step_low_for_high,        Miss::step_low_mask_short,
        // Slips of the walk body itself that only the proof's own sets for
        // them refuse: the falls looked for in the first quotient alone, and
        // the through gap's two carries taken each for the other.
        Miss::walk_falls_first_quotient_only, Miss::walk_through_carries_swapped,
    };
    for (const Miss miss : planted_here) {
        for (const PlantedMiss& planted : every_miss) {
            if (planted.miss == miss) {
                EXPECT_TRUE(refused(planted)) << planted.name;
            }
        }
    }
    EXPECT_TRUE(approximation::walk_blocks_prove_themselves(approximation::detail::portable4::blocks));
    EXPECT_TRUE(approximation::walk_blocks_prove_themselves(approximation::detail::portable8::blocks));
    EXPECT_TRUE(approximation::step_block_proves_itself(approximation::detail::step_block_portable));
}

}  // namespace
