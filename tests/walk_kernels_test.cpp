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
#include "approximation/chain_method.hpp"
#include "approximation/kernels.hpp"
#include "approximation/step_lanes.hpp"
#include "approximation/walk_lanes.hpp"
#include "approximation/zone_walk.hpp"
#include "approximation/zone_walk_blocks.hpp"
#include "arithmetic/binary64.hpp"
#include "rows/row_groups.hpp"
#include "rows/row_schedule.hpp"
#include "step_block_portable.hpp"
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
    if (approximation::walk_kernel_runs_here(WalkKernel::avx2)) {
        kernels.push_back({"avx2", approximation::detail::walk_blocks_of(WalkKernel::avx2)});
    }
    if (approximation::walk_kernel_runs_here(WalkKernel::avx512)) {
        kernels.push_back({"avx512", approximation::detail::walk_blocks_of(WalkKernel::avx512)});
    }
    if (approximation::walk_kernel_runs_here(WalkKernel::neon)) {
        kernels.push_back({"neon", approximation::detail::walk_blocks_of(WalkKernel::neon)});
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
    const approximation::detail::ZoneWalk* walks[approximation::most_walk_lanes];
    SingleZones* singles[approximation::most_walk_lanes];
    ZonePairs* pairs[approximation::most_walk_lanes];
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
// of all of them and one of a single register), up to most_walk_lanes.
std::vector<unsigned> lane_counts(const WalkBlocks& blocks, const approximation::detail::BlockShape& shape) {
    std::vector<unsigned> counts;
    for (unsigned registers = 1; registers <= shape.registers + 1; ++registers) {
        const unsigned lanes = registers * blocks.register_lanes;
        if (lanes <= approximation::most_walk_lanes) counts.push_back(lanes);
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
    ASSERT_GT(count, approximation::most_walk_lanes);
    for (unsigned i = 0; i < count; ++i) {
        const double product =
            approximation::detail::continue_by_walk_in<arithmetic::uint128>(lanes[i].e, lanes[i].factor, lanes[i].count);
        EXPECT_EQ(arithmetic::binary64_bits(product), lanes[i].product_bits) << "proof lane " << i;
    }
}

// The proof's walks take the calls the kernels carry: its first most_walk_lanes
// lanes all start in single zones (a call of every register the widest
// kernel carries), its next most_walk_lanes in pairs or, across 2, in single
// zones first; of those the first half without falls (pair calls without
// falls even in the widest kernel) and the second half mostly with them.
TEST(KernelProof, WalksFillTheWidestCalls) {
    unsigned count = 0;
    const approximation::detail::ProofLane* proof = approximation::detail::walk_proof_lanes(count);
    ASSERT_GE(count, 2 * approximation::most_walk_lanes);
    struct Stretch {
        unsigned first;
        unsigned count;
        unsigned least_singles;  // lanes that start in single zones, at least
        unsigned least_plain;    // lanes that start in pairs without falls, at least
        unsigned least_falling;  // lanes that start in pairs with falls, at least
    };
    constexpr unsigned half = approximation::most_walk_lanes / 2;
    const Stretch stretches[] = {
        {0, approximation::most_walk_lanes, approximation::most_walk_lanes, 0, 0},
        {approximation::most_walk_lanes, half, 0, half - 2, 0},
        {approximation::most_walk_lanes + half, half, 0, 0, half - 4},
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

// Each walk proof lane has its row's factor, and each but those placed at a
// tie zone's edge is a stretch of its row's chain, e the chain's product
// after the lane's start; each step lane of a row has a stepped row's
// factor.
TEST(KernelProof, LanesAreTheRunsOwnRows) {
    unsigned count = 0;
    unsigned on_chains = 0;
    const approximation::detail::ProofLane* walk = approximation::detail::walk_proof_lanes(count);
    for (unsigned i = 0; i < count; ++i) {
        ASSERT_NE(walk[i].row, 0u) << "walk proof lane " << i;
        EXPECT_EQ(arithmetic::binary64_bits(walk[i].factor), rows::row_factor_bits(walk[i].row)) << "walk proof lane " << i;
        if (walk[i].start == approximation::detail::placed) continue;
        ++on_chains;
        EXPECT_EQ(arithmetic::binary64_bits(walk[i].e),
                  arithmetic::binary64_bits(approximation::product_by(walk[i].factor, walk[i].start)))
            << "walk proof lane " << i;
        EXPECT_LE(walk[i].start + walk[i].count, rows::step_count(walk[i].row)) << "walk proof lane " << i;
    }
    EXPECT_GE(on_chains, 3 * approximation::most_walk_lanes);
    const approximation::detail::ProofLane* step = approximation::detail::step_proof_lanes(count);
    unsigned of_rows = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (step[i].row == 0) continue;
        ++of_rows;
        EXPECT_EQ(arithmetic::binary64_bits(step[i].factor), rows::row_factor_bits(step[i].row)) << "step proof lane " << i;
        EXPECT_TRUE(approximation::cheaper_by_steps(step[i].factor)) << "step proof lane " << i;
    }
    EXPECT_GE(of_rows, approximation::most_step_lanes);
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

// Calls of the faulty blocks below since the count was last set to 0.
unsigned faulty_calls = 0;

// Calls after which the faulty blocks below behave: far more than a proof
// may take, so that a proof without its bound of rounds ends all the same
// (and passes or fails on its products), rather than running for good.
constexpr unsigned calls_before_behaving = 10 * approximation::detail::most_step_proof_rounds;

// A kernel whose blocks do not move on: every round finds its lanes where the
// last one left them, and a proof without a bound would never end.
void singles_standing(const approximation::detail::ZoneWalk* const walks[], SingleZones* const zones[], unsigned lanes,
                      std::uint64_t n) {
    if (++faulty_calls > calls_before_behaving) approximation::detail::portable8::blocks.singles(walks, zones, lanes, n);
}
void pairs_standing(const approximation::detail::ZoneWalk* const walks[], ZonePairs* const pairs[], unsigned lanes,
                    std::uint64_t n) {
    if (++faulty_calls > calls_before_behaving) approximation::detail::portable8::blocks.pairs(walks, pairs, lanes, n);
}

const WalkBlocks standing{8,
                           approximation::detail::portable8::blocks.singles_shape,
                           approximation::detail::portable8::blocks.pairs_shape,
                           approximation::detail::portable8::blocks.falling_pairs_shape,
                           singles_standing,
                           pairs_standing};

// The ifma source on its stand-ins, its last lane with steps left a step
// short.
void steps_one_short(approximation::StepLanes& lanes, std::uint64_t n) {
    approximation::detail::step_block_portable(lanes, n);
    for (unsigned i = lanes.count; i-- > 0;) {
        if (lanes.d[i] != 0) {
            lanes.m[i] -= 1;
            return;
        }
    }
}

// A step kernel whose rounds never shorten the lanes' counts: it gives back
// the steps each round takes, so that no lane is ever done.
void steps_never_ending(approximation::StepLanes& lanes, std::uint64_t n) {
    approximation::detail::step_block_portable(lanes, n);
    if (++faulty_calls > calls_before_behaving) return;
    for (unsigned i = 0; i < lanes.count; ++i) {
        if (lanes.d[i] != 0) lanes.left[i] += n;
    }
}

using approximation::CpuFeatures;
using approximation::KernelEntry;
using approximation::KernelTable;
using approximation::StepKernel;
namespace cpu = approximation::cpu;

// A table of stand-ins: the widest entry's parts given, the next one sound,
// neither needing a feature.
struct StandInTable {
    KernelEntry entry[3];
    KernelTable table() const { return KernelTable{entry, 3}; }
};

StandInTable stand_ins(const WalkBlocks* widest_walk, approximation::detail::StepBlock widest_step) {
    return StandInTable{{
        {"wide", {"wide", WalkKernel::avx512, 0, widest_walk}, {"wide", StepKernel::ifma, 0, widest_step}},
        {"narrow",
         {"narrow", WalkKernel::avx2, 0, &approximation::detail::portable4::blocks},
         {"narrow", StepKernel::avx2, 0, approximation::detail::step_block_portable}},
        {"scalar", {"scalar", WalkKernel::scalar, 0, nullptr},
         {"scalar", StepKernel::scalar, 0, approximation::detail::step_block_scalar}},
    }};
}

const approximation::KernelProofs real_proofs{approximation::walk_blocks_prove_themselves,
                                              approximation::step_block_proves_itself};

// A part that fails its proof is passed over for the next narrower one, the
// walk and the step part each on its own; a proof that would never end is
// refused within its bound of rounds, and the choice goes on.
TEST(KernelProof, AKernelThatFailsItsProofIsPassedOver) {
    EXPECT_FALSE(approximation::walk_blocks_prove_themselves(off_by_one));
    // Refused within the bound: no more calls than rounds a proof may take.
    faulty_calls = 0;
    EXPECT_FALSE(approximation::walk_blocks_prove_themselves(standing));
    EXPECT_LE(faulty_calls, approximation::detail::most_walk_proof_rounds);
    faulty_calls = 0;
    EXPECT_FALSE(approximation::step_block_proves_itself(steps_one_short));
    faulty_calls = 0;
    EXPECT_FALSE(approximation::step_block_proves_itself(steps_never_ending));
    EXPECT_LE(faulty_calls, approximation::detail::most_step_proof_rounds);
    const struct {
        const char* name;
        const WalkBlocks* walk;
        approximation::detail::StepBlock step;
        WalkKernel expected_walk;
        StepKernel expected_step;
    } cases[] = {
        {"both sound", &approximation::detail::portable8::blocks, approximation::detail::step_block_portable,
         WalkKernel::avx512, StepKernel::ifma},
        {"a walk a step off", &off_by_one, approximation::detail::step_block_portable, WalkKernel::avx2,
         StepKernel::ifma},
        {"a walk standing still", &standing, approximation::detail::step_block_portable, WalkKernel::avx2,
         StepKernel::ifma},
        {"a step block a step short", &approximation::detail::portable8::blocks, steps_one_short, WalkKernel::avx512,
         StepKernel::avx2},
        {"a step block never ending", &approximation::detail::portable8::blocks, steps_never_ending,
         WalkKernel::avx512, StepKernel::avx2},
        {"both faulty", &standing, steps_never_ending, WalkKernel::avx2, StepKernel::avx2},
    };
    for (const auto& c : cases) {
        faulty_calls = 0;
        const StandInTable table = stand_ins(c.walk, c.step);
        const approximation::Kernels chosen = approximation::choose_kernels(table.table(), 0, real_proofs);
        EXPECT_EQ(chosen.walk, c.expected_walk) << c.name;
        EXPECT_EQ(chosen.step, c.expected_step) << c.name;
        EXPECT_EQ(chosen.walk_blocks, table.entry[c.expected_walk == WalkKernel::avx512 ? 0 : 1].walk.blocks) << c.name;
        EXPECT_EQ(chosen.step_block, table.entry[c.expected_step == StepKernel::ifma ? 0 : 1].step.block) << c.name;
    }
    // With every vector part faulty, the scalar kernels.
    StandInTable faulty = stand_ins(&standing, steps_never_ending);
    faulty.entry[1].walk.blocks = &off_by_one;
    faulty.entry[1].step.block = steps_one_short;
    faulty_calls = 0;
    const approximation::Kernels chosen = approximation::choose_kernels(faulty.table(), 0, real_proofs);
    EXPECT_EQ(chosen.walk, WalkKernel::scalar);
    EXPECT_EQ(chosen.step, StepKernel::scalar);
    EXPECT_EQ(chosen.walk_blocks, nullptr);
    EXPECT_EQ(chosen.step_block, approximation::detail::step_block_scalar);
}

// The step lanes' proof: its products are the literal chain's, and every
// step kernel here and the stand-ins give them.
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
    EXPECT_TRUE(approximation::step_block_proves_itself(approximation::detail::step_block_portable));
    EXPECT_TRUE(approximation::step_block_proves_itself(approximation::detail::step_block_scalar));
    for (const StepKernel kernel : {StepKernel::ifma, StepKernel::avx2}) {
        if (!approximation::step_kernel_runs_here(kernel)) continue;
        EXPECT_TRUE(approximation::step_block_proves_itself(approximation::detail::step_block_of(kernel)))
            << approximation::step_kernel_name(kernel);
    }
}

bool passes(const WalkBlocks&) { return true; }
bool passes_steps(approximation::detail::StepBlock) { return true; }

// The kernels each set of CPU features gets from this build's table, every
// proof passed: written out, not worked out, so that a choice that skips a
// feature check fails on every machine. The expected kernels are this
// build's: a build capped below avx512 (or not on x86) holds fewer.
TEST(KernelTable, EachSetOfFeaturesGetsItsKernels) {
    const CpuFeatures ifma_set = cpu::avx512f | cpu::avx512dq | cpu::avx512vl | cpu::avx512ifma;
    const struct {
        const char* name;
        CpuFeatures features;
        WalkKernel walk;
        StepKernel step;
    } cases[] = {
#if defined(ELIMIT_WALK_AVX512) && defined(ELIMIT_STEP_IFMA) && defined(ELIMIT_WALK_AVX2) && defined(ELIMIT_STEP_AVX2)
        {"none", 0, WalkKernel::scalar, StepKernel::scalar},
        {"neon", cpu::neon, WalkKernel::scalar, StepKernel::scalar},
        {"avx2", cpu::avx2, WalkKernel::avx2, StepKernel::avx2},
        {"avx2 and neon", cpu::avx2 | cpu::neon, WalkKernel::avx2, StepKernel::avx2},
        {"avx512f without avx2", cpu::avx512f, WalkKernel::avx512, StepKernel::scalar},
        {"avx2, avx512f without ifma", cpu::avx2 | cpu::avx512f | cpu::avx512dq | cpu::avx512vl, WalkKernel::avx512,
         StepKernel::avx2},
        {"avx2, avx512f with ifma", cpu::avx2 | ifma_set, WalkKernel::avx512, StepKernel::ifma},
        {"ifma without vl", cpu::avx2 | cpu::avx512f | cpu::avx512dq | cpu::avx512ifma, WalkKernel::avx512,
         StepKernel::avx2},
        {"ifma without dq", cpu::avx2 | cpu::avx512f | cpu::avx512vl | cpu::avx512ifma, WalkKernel::avx512,
         StepKernel::avx2},
        {"ifma's set without f", cpu::avx2 | cpu::avx512dq | cpu::avx512vl | cpu::avx512ifma, WalkKernel::avx2,
         StepKernel::avx2},
#elif defined(ELIMIT_WALK_NEON)
        {"none", 0, WalkKernel::scalar, StepKernel::scalar},
        {"neon", cpu::neon, WalkKernel::neon, StepKernel::scalar},
        {"avx2, avx512f with ifma", cpu::avx2 | ifma_set, WalkKernel::scalar, StepKernel::scalar},
        {"every feature", cpu::neon | cpu::avx2 | ifma_set, WalkKernel::neon, StepKernel::scalar},
#elif defined(ELIMIT_WALK_AVX2) && defined(ELIMIT_STEP_AVX2)
        {"none", 0, WalkKernel::scalar, StepKernel::scalar},
        {"avx2", cpu::avx2, WalkKernel::avx2, StepKernel::avx2},
        {"avx2, avx512f without ifma", cpu::avx2 | cpu::avx512f | cpu::avx512dq | cpu::avx512vl, WalkKernel::avx2,
         StepKernel::avx2},
        {"avx2, avx512f with ifma", cpu::avx2 | ifma_set, WalkKernel::avx2, StepKernel::avx2},
#else
        {"none", 0, WalkKernel::scalar, StepKernel::scalar},
        {"avx2", cpu::avx2, WalkKernel::scalar, StepKernel::scalar},
        {"avx2, avx512f with ifma", cpu::avx2 | ifma_set, WalkKernel::scalar, StepKernel::scalar},
#endif
    };
    for (const auto& c : cases) {
        const approximation::Kernels chosen =
            approximation::choose_kernels(approximation::kernel_table(), c.features, {passes, passes_steps});
        EXPECT_EQ(chosen.walk, c.walk) << c.name;
        EXPECT_EQ(chosen.step, c.step) << c.name;
        EXPECT_EQ(chosen.walk_blocks, approximation::detail::walk_blocks_of(c.walk)) << c.name;
        EXPECT_EQ(chosen.step_block, approximation::detail::step_block_of(c.step)) << c.name;
    }
}

// The program's choice on this CPU: every kernel this CPU runs proves
// itself, so the proofs change nothing of what its features give.
TEST(KernelTable, EveryKernelThisCpuRunsProvesItself) {
    const CpuFeatures features = approximation::this_cpu_features();
    const approximation::Kernels chosen = approximation::choose_kernels(features);
    const approximation::Kernels unproven =
        approximation::choose_kernels(approximation::kernel_table(), features, {passes, passes_steps});
    EXPECT_EQ(chosen.walk, unproven.walk);
    EXPECT_EQ(chosen.step, unproven.step);
}

}  // namespace
