#pragma once

#include <cstdint>

#include "approximation/binade_chain.hpp"
#include "approximation/zone_walk.hpp"
#include "approximation/zone_walk_blocks.hpp"

// The zone walk of several chains at once, each in a lane of its own: the
// chains of nearby rows cross the same kind of zone over and over, so the
// walk's inner blocks run across the lanes side by side, in vector registers
// where the CPU has them. Each lane's bits are the scalar walk's: a lane that
// leaves its block (a tie zone, its count's end, the binade's limit, the step
// across a power of two) goes on by runs alone up to the next zone entry,
// and the others go on.
namespace approximation {

// The code that runs the inner blocks across the lanes. scalar is the walk
// of one chain at a time, which every CPU runs and which defines the result;
// avx2 takes four lanes per 256-bit register.
enum class WalkKernel : std::uint8_t { scalar, avx2 };

// Whether this build holds the kernel (the avx2 kernel only on x86-64, and
// only where the build's cap allows it).
bool kernel_built(WalkKernel kernel);

// The widest kernel built that this CPU runs, found from its feature flags.
WalkKernel widest_walk_kernel();

// Chains walked together at most.
constexpr unsigned most_lanes = 16;

// Where a lane's chain is.
enum class LaneState : std::uint8_t {
    settling,  // outside a block: by runs up to the next entry
    singles,   // in a block of single zones
    pairs,     // in a block of pairs of zones
    done,      // every multiplication taken
};

struct WalkLane {
    double e;                       // the product, once done
    std::uint64_t left;             // multiplications still to take, while settling
    LaneState state;
    detail::ZoneWalk walk;
    detail::BinadeChain<> chain;    // while settling; its exponent in a block too
    detail::SingleZones singles;
    detail::ZonePairs pairs;
};

struct WalkLanes {
    WalkLane lane[most_lanes];
    unsigned count;
    WalkKernel kernel;
};

// No lanes yet, to be walked by kernel (one that kernel_built).
void start_lanes(WalkLanes& lanes, WalkKernel kernel);

// A further lane: count multiplications of e by factor. The factor must be
// one whose zones fit the walk (a factor in [1, 2) that chain_method does
// not step, other than 1); false when it is not, or the lanes are full.
bool add_lane(WalkLanes& lanes, double e, double factor, std::uint64_t count);

// One round: every lane outside a block goes on by runs to its next block
// (or to its end), and then one block runs across the lanes in the regime
// most of them are in, of at most about 2^18 zones in all its lanes
// together (a fraction of a millisecond). False once every lane is done.
bool walk_lanes_round(WalkLanes& lanes);

// Whether lane i is done, and its product: continue_by_steps(e, factor,
// count)'s bits for the lane's e, factor and count.
inline bool lane_done(const WalkLanes& lanes, unsigned i) { return lanes.lane[i].state == LaneState::done; }
inline double lane_product(const WalkLanes& lanes, unsigned i) { return lanes.lane[i].e; }

}  // namespace approximation

namespace approximation::detail {

// The blocks across lanes in one kernel: n zones (pairs) in each of the
// given lanes, 4, 8, 12 or 16 of them, each of them with a
// block length of at least n (single_block_length, pair_block_length). The
// avx2 kernel takes pairs whose quotients fit it (pairs_fit_avx2).
void walk_single_blocks_avx2(const ZoneWalk* const walks[], SingleZones* const zones[], unsigned lanes,
                             std::uint64_t n);
void walk_pair_blocks_avx2(const ZoneWalk* const walks[], ZonePairs* const pairs[], unsigned lanes,
                           std::uint64_t n);

// Whether the avx2 kernel's pairs take these: both accumulators stepping by
// the walk's pair_step, every divisor of the block below 2^26 (so that
// q (q + 2) stays below 2^52), both dividends 2G below 2^52 and both falls
// below 2^31.
bool pairs_fit_avx2(const ZoneWalk& walk, const ZonePairs& pairs);

}  // namespace approximation::detail
