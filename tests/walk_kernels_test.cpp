// The vector kernels' blocks, each variant forced: single zones with rare
// and frequent ties, pairs without falls and with them (the re-division of a
// fall included), in each kind's form of comparisons, in every number of
// registers a call takes and in a call cut short, each lane's whole state
// after the block against the scalar block's. And the kernels' proof at start-up:
// its lanes' products are the scalar walk's, every kernel here gives them,
// and a kernel that gives one wrong bit is passed over.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/kernels.hpp"
#include "approximation/step_lanes.hpp"
#include "approximation/walk_lanes.hpp"
#include "approximation/zone_walk.hpp"
#include "approximation/zone_walk_blocks.hpp"
#include "arithmetic/binary64.hpp"
#include "walk_kernel_portable.hpp"
#include "zone_walk_cases.hpp"

namespace {

using approximation::LaneState;
using approximation::WalkKernel;
using approximation::WalkLane;
using approximation::detail::WalkBlocks;
using approximation::detail::ZonePairs;
using approximation::detail::SingleZones;
using zone_walk_cases::factor_of;

struct Kernel {
    const char* name;
    const WalkBlocks* blocks;
};

// The kernels this CPU runs, and the vector source built for any CPU in
// every form.
std::vector<Kernel> kernels_here() {
    std::vector<Kernel> kernels{{"portable4", &approximation::detail::portable4::blocks},
                                {"portable8", &approximation::detail::portable8::blocks},
                                {"portable4_spreads", &approximation::detail::portable4_spreads::blocks},
                                {"portable8_swapped", &approximation::detail::portable8_swapped::blocks}};
    if (approximation::kernel_runs_here(WalkKernel::avx2)) {
        kernels.push_back({"avx2", approximation::detail::walk_blocks_of(WalkKernel::avx2)});
    }
    if (approximation::kernel_runs_here(WalkKernel::avx512)) {
        kernels.push_back({"avx512", approximation::detail::walk_blocks_of(WalkKernel::avx512)});
    }
    return kernels;
}

// The first lane from e = 1 of row s, settled into its first block.
WalkLane settled_lane(double s) {
    approximation::WalkLanes lanes;
    approximation::start_lanes(lanes, WalkKernel::scalar);
    EXPECT_TRUE(approximation::add_lane(lanes, 1.0, factor_of(s), static_cast<std::uint64_t>(3 * s)));
    WalkLane lane = lanes.lane[0];
    approximation::detail::settle(lane);
    return lane;
}

bool has_falls(const WalkLane& lane) { return lane.pairs.to_tie.fall != 0 || lane.pairs.through.fall != 0; }

std::string state_of(const SingleZones& z) {
    return std::to_string(z.zone) + " " + std::to_string(z.offset) + " " + std::to_string(z.end) + " " +
           std::to_string(z.carry) + " " + std::to_string(z.end_rest.fraction) + " " + std::to_string(z.run.whole) +
           " " + std::to_string(z.run.rest) + " " + std::to_string(z.left);
}

std::string state_of(const approximation::detail::FallingQuotient& q) {
    return std::to_string(q.whole) + " " + std::to_string(q.rest) + " " + std::to_string(q.fall) + " " +
           std::to_string(q.fall_rest);
}

std::string state_of(const ZonePairs& p) {
    return std::to_string(p.zone) + " " + std::to_string(p.start) + " " + std::to_string(p.offset) + " " +
           std::to_string(p.tie_start) + " " + std::to_string(p.tie_start_rest.fraction) + " " +
           std::to_string(p.pair_end) + " " + std::to_string(p.pair_end_rest.fraction) + " | " +
           state_of(p.to_tie) + " | " + state_of(p.through) + " | " + std::to_string(p.left);
}

// The lanes' blocks of at most `most` zones (pairs) in the kernel, in one
// call, against the scalar block of each lane alone.
void expect_blocks(const Kernel& kernel, std::vector<WalkLane> lanes, LaneState regime, std::uint64_t most,
                   const std::string& what) {
    const unsigned count = static_cast<unsigned>(lanes.size());
    std::uint64_t n = most;
    for (const WalkLane& lane : lanes) {
        ASSERT_EQ(lane.state, regime) << what;
        n = std::min(n, regime == LaneState::pairs ? approximation::detail::pair_block_length(lane.walk, lane.pairs)
                                                   : approximation::detail::single_block_length(lane.walk, lane.singles));
    }
    ASSERT_GT(n, 0u) << what;
    std::vector<WalkLane> alone = lanes;
    for (WalkLane& lane : alone) {
        if (regime == LaneState::pairs) {
            approximation::detail::walk_pair_block(lane.walk, lane.pairs, lane.pairs.zone + 2 * (n - 1));
        } else {
            approximation::detail::walk_single_zones(lane.walk, lane.singles, n);
        }
    }
    const approximation::detail::ZoneWalk* walks[approximation::most_lanes];
    SingleZones* singles[approximation::most_lanes];
    ZonePairs* pairs[approximation::most_lanes];
    for (unsigned i = 0; i < count; ++i) {
        walks[i] = &lanes[i].walk;
        singles[i] = &lanes[i].singles;
        pairs[i] = &lanes[i].pairs;
        if (regime == LaneState::pairs) {
            ASSERT_TRUE(approximation::detail::pairs_fit_lanes(lanes[i].walk, lanes[i].pairs)) << what;
        }
    }
    if (regime == LaneState::pairs) {
        kernel.blocks->pairs(walks, pairs, count, n);
    } else {
        kernel.blocks->singles(walks, singles, count, n);
    }
    for (unsigned i = 0; i < count; ++i) {
        const std::string lane = what + ", " + kernel.name + ", lane " + std::to_string(i) + " of " +
                                 std::to_string(count) + ", " + std::to_string(n) + " zones";
        if (regime == LaneState::pairs) {
            EXPECT_EQ(state_of(lanes[i].pairs), state_of(alone[i].pairs)) << lane;
        } else {
            EXPECT_EQ(state_of(lanes[i].singles), state_of(alone[i].singles)) << lane;
        }
    }
}

// Lanes of consecutive rows from s, one per 10^6 of s.
std::vector<WalkLane> lanes_from(double s, unsigned count) {
    std::vector<WalkLane> lanes;
    for (unsigned i = 0; i < count; ++i) lanes.push_back(settled_lane(s + 1e6 * i));
    return lanes;
}

// The first row from s on whose first pairs have a fall through zone k + 1
// but none to the tie point, where falls begin.
WalkLane lane_with_a_fall_through_alone(double s) {
    for (int i = 0; i < 4000; ++i, s += 1e6) {
        const WalkLane lane = settled_lane(s);
        if (lane.state == LaneState::pairs && lane.pairs.to_tie.fall == 0 && lane.pairs.through.fall != 0) return lane;
    }
    ADD_FAILURE() << "no row with a fall through zone k + 1 alone from " << s;
    return settled_lane(s);
}

// The numbers of lanes that force every call of a kind of the given shape:
// one register up to the shape's registers, and one more than those (a call
// of all of them and one of a single register), up to most_lanes.
std::vector<unsigned> lane_counts(const WalkBlocks& blocks, const approximation::detail::BlockShape& shape) {
    std::vector<unsigned> counts;
    for (unsigned registers = 1; registers <= shape.registers + 1; ++registers) {
        const unsigned lanes = registers * blocks.register_lanes;
        if (lanes <= approximation::most_lanes) counts.push_back(lanes);
    }
    return counts;
}

const approximation::detail::BlockShape& shape_of(const WalkBlocks& blocks, LaneState regime, bool falls) {
    if (regime == LaneState::singles) return blocks.singles_shape;
    return falls ? blocks.falling_pairs_shape : blocks.pairs_shape;
}

// Each band's lanes in every call its kind takes; single zones with rare
// ties (10^9) and frequent ones (2 * 10^9), pairs without falls (3.3 * 10^9,
// where they begin, and 10^10) and with them (6.7 * 10^10, 10^11: falls
// re-divided along the block).
TEST(WalkKernels, EveryVariantMatchesTheScalarBlocks) {
    struct Band {
        double s;
        LaneState regime;
        bool falls;
    };
    const Band bands[] = {{1.0e9, LaneState::singles, false},  {2.0e9, LaneState::singles, false},
                          {3.3e9, LaneState::pairs, false},  {1.0e10, LaneState::pairs, false},
                          {6.7e10, LaneState::pairs, true},    {1.0e11, LaneState::pairs, true}};
    for (const Kernel& kernel : kernels_here()) {
        for (const Band& band : bands) {
            for (const unsigned count : lane_counts(*kernel.blocks, shape_of(*kernel.blocks, band.regime, band.falls))) {
                std::vector<WalkLane> lanes = lanes_from(band.s, count);
                for (const WalkLane& lane : lanes) {
                    if (band.regime == LaneState::pairs) {
                        ASSERT_EQ(has_falls(lane), band.falls) << band.s;
                    }
                }
                expect_blocks(kernel, lanes, band.regime, 4000, "band " + std::to_string(band.s));
            }
        }
    }
}

// Where falls begin: one lane's only fall is through zone k + 1, the others'
// have none; the block must still take the falls, in whichever call of the
// kernel's the lane falls.
TEST(WalkKernels, OneFallThroughZoneKPlusOneTakesTheFallingBlock) {
    const WalkLane falling = lane_with_a_fall_through_alone(2.0e10);
    for (const Kernel& kernel : kernels_here()) {
        for (const unsigned count : lane_counts(*kernel.blocks, kernel.blocks->pairs_shape)) {
            for (unsigned at : {0u, count / 2, count - 1}) {
                std::vector<WalkLane> lanes = lanes_from(1.2e10, count);
                for (const WalkLane& lane : lanes) ASSERT_FALSE(has_falls(lane));
                lanes[at] = falling;
                expect_blocks(kernel, lanes, LaneState::pairs, 2000,
                              "a fall through alone in lane " + std::to_string(at));
            }
        }
    }
}

// The proof's lanes give the scalar walk's products.
TEST(KernelProof, LanesHoldTheScalarWalksProducts) {
    unsigned count = 0;
    const approximation::detail::ProofLane* lanes = approximation::detail::walk_proof_lanes(count);
    ASSERT_GT(count, approximation::most_lanes);
    for (unsigned i = 0; i < count; ++i) {
        const double product =
            approximation::detail::continue_by_walk_in<arithmetic::uint128>(lanes[i].e, lanes[i].factor, lanes[i].count);
        EXPECT_EQ(arithmetic::binary64_bits(product), lanes[i].product_bits) << "proof lane " << i;
    }
}

// The proof's walks take the calls the kernels carry: its first most_lanes
// lanes all start in single zones (a call of every register the widest
// kernel carries), its next most_lanes in pairs or, across 2, in single
// zones first; of those the first half without falls (pair calls without
// falls even in the widest kernel) and the second half mostly with them.
TEST(KernelProof, WalksFillTheWidestCalls) {
    unsigned count = 0;
    const approximation::detail::ProofLane* proof = approximation::detail::walk_proof_lanes(count);
    ASSERT_GE(count, 2 * approximation::most_lanes);
    struct Stretch {
        unsigned first;
        unsigned count;
        unsigned least_singles;  // lanes that start in single zones, at least
        unsigned least_plain;    // lanes that start in pairs without falls, at least
        unsigned least_falling;  // lanes that start in pairs with falls, at least
    };
    constexpr unsigned half = approximation::most_lanes / 2;
    const Stretch stretches[] = {
        {0, approximation::most_lanes, approximation::most_lanes, 0, 0},
        {approximation::most_lanes, half, 0, half - 2, 0},
        {approximation::most_lanes + half, half, 0, 0, half - 4},
    };
    for (const Stretch& stretch : stretches) {
        unsigned singles = 0;
        unsigned plain = 0;
        unsigned falling = 0;
        for (unsigned i = stretch.first; i < stretch.first + stretch.count; ++i) {
            approximation::WalkLanes lanes;
            approximation::start_lanes(lanes, WalkKernel::scalar);
            ASSERT_TRUE(approximation::add_lane(lanes, proof[i].e, proof[i].factor, proof[i].count)) << i;
            WalkLane lane = lanes.lane[0];
            approximation::detail::settle(lane);
            singles += lane.state == LaneState::singles;
            plain += lane.state == LaneState::pairs && !has_falls(lane);
            falling += lane.state == LaneState::pairs && has_falls(lane);
        }
        EXPECT_GE(singles, stretch.least_singles) << "from proof lane " << stretch.first;
        EXPECT_GE(plain, stretch.least_plain) << "from proof lane " << stretch.first;
        EXPECT_GE(falling, stretch.least_falling) << "from proof lane " << stretch.first;
        if (stretch.least_plain != 0) {
            EXPECT_EQ(falling, 0u) << "from proof lane " << stretch.first;
        }
    }
}

TEST(KernelProof, EveryKernelHereProvesItself) {
    for (const Kernel& kernel : kernels_here()) {
        EXPECT_TRUE(approximation::walk_blocks_prove_themselves(*kernel.blocks)) << kernel.name;
    }
}

// A kernel whose blocks leave one lane one step off: its blocks are the
// portable eight-lane ones, the last lane of a pairs call a step short.
void pairs_one_off(const approximation::detail::ZoneWalk* const walks[], ZonePairs* const pairs[], unsigned lanes,
                   std::uint64_t n) {
    approximation::detail::portable8::blocks.pairs(walks, pairs, lanes, n);
    ++pairs[lanes - 1]->left;
}

const WalkBlocks off_by_one{8,
                             approximation::detail::portable8::blocks.singles_shape,
                             approximation::detail::portable8::blocks.pairs_shape,
                             approximation::detail::portable8::blocks.falling_pairs_shape,
                             approximation::detail::portable8::blocks.singles,
                             pairs_one_off};

bool runs_everywhere(WalkKernel) { return true; }

// avx512 stands for the faulty kernel, avx2 for a sound one.
const WalkBlocks* faulty_widest(WalkKernel kernel) {
    return kernel == WalkKernel::avx512 ? &off_by_one : &approximation::detail::portable4::blocks;
}

const WalkBlocks* faulty_both(WalkKernel) { return &off_by_one; }

TEST(KernelProof, AKernelWithAWrongAnswerIsPassedOver) {
    EXPECT_FALSE(approximation::walk_blocks_prove_themselves(off_by_one));
    EXPECT_EQ(approximation::widest_proven_walk_kernel(runs_everywhere, faulty_widest), WalkKernel::avx2);
    EXPECT_EQ(approximation::widest_proven_walk_kernel(runs_everywhere, faulty_both), WalkKernel::scalar);
}

// The step lanes' proof: its products are the literal chain's, every step
// kernel here gives them, and one that leaves a lane a step short is passed
// over.
TEST(KernelProof, StepLanesHoldTheLiteralChainsProducts) {
    unsigned count = 0;
    const approximation::detail::ProofLane* lanes = approximation::detail::step_proof_lanes(count);
    ASSERT_GT(count, approximation::most_step_lanes);
    for (unsigned i = 0; i < count; ++i) {
        const double product = approximation::continue_by_steps(lanes[i].e, lanes[i].factor, lanes[i].count);
        EXPECT_EQ(arithmetic::binary64_bits(product), lanes[i].product_bits) << "step proof lane " << i;
    }
}

TEST(KernelProof, EveryStepKernelHereProvesItself) {
    using approximation::StepKernel;
    for (const StepKernel kernel : {StepKernel::scalar, StepKernel::ifma_emulated, StepKernel::ifma, StepKernel::avx2}) {
        if (!approximation::step_kernel_runs_here(kernel)) continue;
        EXPECT_TRUE(approximation::step_block_proves_itself(approximation::detail::step_block_of(kernel)))
            << static_cast<int>(kernel);
    }
}

// The ifma source on its stand-ins, its last lane with steps left a step
// short.
void steps_one_short(approximation::StepLanes& lanes, std::uint64_t n) {
    approximation::detail::step_block_ifma_emulated(lanes, n);
    for (unsigned i = lanes.count; i-- > 0;) {
        if (lanes.d[i] != 0) {
            lanes.m[i] -= 1;
            return;
        }
    }
}

bool steps_run_everywhere(approximation::StepKernel) { return true; }
approximation::detail::StepBlock faulty_steps(approximation::StepKernel) { return steps_one_short; }
approximation::detail::StepBlock sound_steps(approximation::StepKernel) {
    return approximation::detail::step_block_ifma_emulated;
}
// ifma stands for the faulty kernel, avx2 for a sound one.
approximation::detail::StepBlock faulty_widest_steps(approximation::StepKernel kernel) {
    return kernel == approximation::StepKernel::ifma ? steps_one_short : approximation::detail::step_block_ifma_emulated;
}

TEST(KernelProof, AStepKernelWithAWrongAnswerIsPassedOver) {
    using approximation::StepKernel;
    EXPECT_FALSE(approximation::step_block_proves_itself(steps_one_short));
    EXPECT_EQ(approximation::widest_proven_step_kernel(steps_run_everywhere, faulty_steps), StepKernel::scalar);
    EXPECT_EQ(approximation::widest_proven_step_kernel(steps_run_everywhere, faulty_widest_steps), StepKernel::avx2);
    EXPECT_EQ(approximation::widest_proven_step_kernel(steps_run_everywhere, sound_steps), StepKernel::ifma);
}

// The program's choice: the widest kernels this CPU runs (every one here
// proves itself).
TEST(KernelProof, TheProgramTakesTheWidestKernelThatRunsHere) {
    WalkKernel widest = WalkKernel::scalar;
    for (const WalkKernel kernel : {WalkKernel::avx2, WalkKernel::avx512}) {
        if (approximation::kernel_runs_here(kernel)) widest = kernel;
    }
    EXPECT_EQ(approximation::choose_kernels().walk, widest);
    approximation::StepKernel step = approximation::StepKernel::scalar;
    for (const auto kernel : {approximation::StepKernel::avx2, approximation::StepKernel::ifma}) {
        if (approximation::step_kernel_runs_here(kernel)) step = kernel;
    }
    EXPECT_EQ(approximation::choose_kernels().step, step);
}

}  // namespace
