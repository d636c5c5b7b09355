#pragma once

#include <cstdint>

#include "approximation/step_lanes.hpp"
#include "approximation/walk_lanes.hpp"

// The kernels the program runs: one table of them, an entry per instruction
// set, widest first, each with the CPU features it needs; chosen once at
// start-up, before any thread that computes rows is started, from the
// features of the CPU (read in one place and passed in), and read by every
// such thread afterwards.
namespace approximation {

// The CPU features the kernels need, a bit each; a set of them is their or.
using CpuFeatures = std::uint32_t;
namespace cpu {
constexpr CpuFeatures avx2 = 1u << 0;
constexpr CpuFeatures avx512f = 1u << 1;
constexpr CpuFeatures avx512dq = 1u << 2;
constexpr CpuFeatures avx512vl = 1u << 3;
constexpr CpuFeatures avx512ifma = 1u << 4;
constexpr CpuFeatures neon = 1u << 5;
}  // namespace cpu

// The features of the CPU this process runs on, each only where the system
// also saves the registers it uses. The only place that asks the CPU.
CpuFeatures this_cpu_features();

// The kernels in use: each family's kernel and the code that runs it (none
// for the scalar walk, which is the walk itself).
struct Kernels {
    WalkKernel walk;
    StepKernel step;
    const detail::WalkBlocks* walk_blocks;
    detail::StepBlock step_block;
};

// An entry of the kernel table: an instruction set, and what it gives each
// kernel family. A family's part is absent where its code is none (not
// built, or no such kernel for the set): the next narrower entry's part
// serves the family then, so that each family gets the widest part the CPU
// runs. The scalar entry comes last, needs nothing, and its walk (code none)
// is the scalar walk itself.
struct WalkPart {
    const char* name;
    WalkKernel kernel;
    CpuFeatures needs;
    const detail::WalkBlocks* blocks;
};

struct StepPart {
    const char* name;
    StepKernel kernel;
    CpuFeatures needs;
    detail::StepBlock block;
};

struct KernelEntry {
    const char* name;  // the instruction set's
    WalkPart walk;
    StepPart step;
};

struct KernelTable {
    const KernelEntry* entry;
    unsigned count;
};

// This build's table: avx512, avx2, neon, scalar.
KernelTable kernel_table();

// The proofs each vector part must pass before it is chosen.
struct KernelProofs {
    bool (*walk)(const detail::WalkBlocks& blocks);
    bool (*step)(detail::StepBlock block);
};

// For each family, the first part of the table whose code is there, whose
// features the CPU has and which proves itself; the scalar kernels where
// none does. The scalar kernels need no proof: they define the result.
Kernels choose_kernels(const KernelTable& table, CpuFeatures features, const KernelProofs& proofs);

// The program's choice: this build's table and the proofs below.
Kernels choose_kernels(CpuFeatures features);

// The kernels given by their names, with this build's code for each (the
// scalar code for one not built).
Kernels kernels_of(WalkKernel walk, StepKernel step);

// The kernels in use: the scalar ones until use_kernels is called.
void use_kernels(const Kernels& kernels);
const Kernels& kernels_in_use();

// Whether this build holds the kernel, and whether this CPU runs it (the
// table's features against this_cpu_features()). The scalar kernels always.
bool walk_kernel_built(WalkKernel kernel);
bool walk_kernel_runs_here(WalkKernel kernel);
bool step_kernel_built(StepKernel kernel);
bool step_kernel_runs_here(StepKernel kernel);

// The names of the kernels, as the table gives them.
const char* walk_kernel_name(WalkKernel kernel);
const char* step_kernel_name(StepKernel kernel);

// The walk kernel's proof: whether its blocks give every known product
// (every regime the run's walked rows go through, each with a row of the
// run near each edge where the blocks' arithmetic changes) within a bound
// of rounds. Its state is in static storage: one proof at a time.
bool walk_blocks_prove_themselves(const detail::WalkBlocks& blocks);

// The step kernel's proof, likewise.
bool step_block_proves_itself(detail::StepBlock block);

namespace detail {

// The start of a proof lane whose product is placed, not one of its row's
// chain.
constexpr std::uint64_t placed = ~std::uint64_t{0};

// A lane of the proof: count multiplications of e by factor, and the bits of
// the product continue_by_steps gives. The factor is row's (0: no row's),
// and e its chain's product after start steps from 1, or placed.
struct ProofLane {
    double e;
    double factor;
    std::uint64_t count;
    std::uint64_t product_bits;
    std::uint64_t row;
    std::uint64_t start;
};

// The walk's and the step lanes' proof lanes, and how many.
const ProofLane* walk_proof_lanes(unsigned& count);
const ProofLane* step_proof_lanes(unsigned& count);

// Rounds a proof may take: a kernel whose proof has not ended by then is
// refused. A sound kernel's proof takes a few tens.
constexpr unsigned most_walk_proof_rounds = 100;
constexpr unsigned most_step_proof_rounds = 200;

}  // namespace detail

}  // namespace approximation
