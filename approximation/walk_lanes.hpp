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
// avx2 takes four lanes per 256-bit register, avx512 eight per 512-bit one,
// neon two per 128-bit one (one source for all, walk_kernel_body.hpp).
enum class WalkKernel : std::uint8_t { scalar, avx2, avx512, neon };

// Which of them this build holds and this CPU runs: the kernel table
// (kernels.hpp).

// Chains walked together at most.
constexpr unsigned most_walk_lanes = 32;


namespace detail {
struct WalkBlocks;
}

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
    WalkLane lane[most_walk_lanes];
    unsigned count;
    const detail::WalkBlocks* blocks;  // the vector kernel's, none for the scalar walk
};

// Chains a task of rows walks together by the blocks (none: the scalar
// walk): as many as their widest call of a block carries, at least 16 (the
// scalar walk's and the narrower kernels' tasks stay as they were).
unsigned walk_lanes_per_task(const detail::WalkBlocks* blocks);

// No lanes yet, to be walked by kernel (the scalar walk for one this build
// does not hold), or by the given blocks (none: the scalar walk).
void start_lanes(WalkLanes& lanes, WalkKernel kernel);
void start_lanes_with(WalkLanes& lanes, const detail::WalkBlocks* blocks);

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

// How a kind of block forms the comparisons on its chains in a kernel.
enum class Comparisons : std::uint8_t {
    masks,         // the kernel's comparison, into its masks
    sign_spreads,  // the sign of a difference spread over the lane
};

// How the single zones keep the zone's end on their chain: the end itself,
// or its parity alone in the top bit of a tally of steps, which frees a
// register a lane (walk_kernel_body.hpp). Pairs keep their ends.
enum class ZoneEnds : std::uint8_t {
    kept,
    parity,
};

// How a kind of block runs in a kernel: the form of its comparisons, the
// registers of lanes a call carries (1 to 4), each a chain of its own that
// the others' operations overlap, and for single zones how the end is kept.
struct BlockShape {
    Comparisons comparisons;
    unsigned registers;
    ZoneEnds ends = ZoneEnds::kept;
};

// A vector kernel's entry points: n zones (pairs) in each of the given
// lanes, whole registers of them (a multiple of register_lanes, at most
// most_walk_lanes), each of them with a block length of at least n
// (single_block_length, pair_block_length). The kernel takes them in calls
// of its shape's registers for the kind: single zones, pairs without falls,
// pairs with falls (a call of pairs with a fall in any lane). The pairs only
// where their quotients fit the kernels (pairs_fit_lanes).
struct WalkBlocks {
    unsigned register_lanes;
    BlockShape singles_shape;
    BlockShape pairs_shape;
    BlockShape falling_pairs_shape;
    void (*singles)(const ZoneWalk* const walks[], SingleZones* const zones[], unsigned lanes, std::uint64_t n);
    void (*pairs)(const ZoneWalk* const walks[], ZonePairs* const pairs[], unsigned lanes, std::uint64_t n);
};

// A settling lane by runs to the next entry from which a block goes on (its
// state then singles or pairs), or to its end (done): continue_by_walk_in's
// slow path, go_on_slowly.
void settle(WalkLane& lane);

// The kernel's blocks, from the kernel table; none for the scalar walk or a
// kernel not built.
const WalkBlocks* walk_blocks_of(WalkKernel kernel);

// Whether the vector kernels' pairs take these: both accumulators stepping
// by the walk's pair_step, every divisor of the block below 2^26 (so that
// q (q + 2) stays below 2^52), both dividends 2G below 2^52 and both falls
// below 2^31.
bool pairs_fit_lanes(const ZoneWalk& walk, const ZonePairs& pairs);

// The blocks of the kernels built (walk_kernel_*.cpp).
namespace avx2 {
extern const WalkBlocks blocks;
}
namespace avx512 {
extern const WalkBlocks blocks;
}
namespace neon {
extern const WalkBlocks blocks;
}

}  // namespace approximation::detail
