#pragma once

#include <cstdint>

#include "approximation/step_lanes.hpp"
#include "approximation/walk_lanes.hpp"

// The kernels the program runs, chosen once at start-up, before any thread
// that computes rows is started, and read by every such thread afterwards.
namespace approximation {

struct Kernels {
    WalkKernel walk;  // of the lanes' walk
    StepKernel step;  // of the step lanes
};

// The widest kernels this build holds that this CPU runs and that prove
// themselves: each vector kernel first walks a fixed set of lanes whose
// products are known (every block kind, ties, the crossing of 2), in a few
// tens of microseconds, and one that does not give them all is passed over
// for the next narrower one. The scalar walk needs no proof: it defines the
// result.
Kernels choose_kernels();

// The kernels in use: the scalar ones until use_kernels is called.
void use_kernels(const Kernels& kernels);
const Kernels& kernels_in_use();

// The walk kernel's proof: whether its blocks give every known product.
bool walk_blocks_prove_themselves(const detail::WalkBlocks& blocks);

// The widest of avx512 and avx2 for which runs_here holds and whose blocks
// (blocks_of; none: not built) prove themselves, else scalar.
WalkKernel widest_proven_walk_kernel(bool (*runs_here)(WalkKernel), const detail::WalkBlocks* (*blocks_of)(WalkKernel));

// The step kernel's proof: whether its block gives every known product.
bool step_block_proves_itself(detail::StepBlock block);

// The widest of ifma and avx2 for which runs_here holds and whose block
// (block_of; none: not built) proves itself, else scalar.
StepKernel widest_proven_step_kernel(bool (*runs_here)(StepKernel), detail::StepBlock (*block_of)(StepKernel));

namespace detail {

// A lane of the proof: count multiplications of e by factor, and the bits of
// the product continue_by_steps gives.
struct ProofLane {
    double e;
    double factor;
    std::uint64_t count;
    std::uint64_t product_bits;
};

// The walk's and the step lanes' proof lanes, and how many.
const ProofLane* walk_proof_lanes(unsigned& count);
const ProofLane* step_proof_lanes(unsigned& count);

}  // namespace detail

}  // namespace approximation
