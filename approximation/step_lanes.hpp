#pragma once

#include <cstdint>

// Stepped chains side by side, one chain a lane: the chains whose zones are
// too narrow for the walk (cheaper_by_steps) go one multiplication at a time,
// and a chain alone waits on each step's product; several independent chains
// keep the processor busy while each waits. Each lane's bits are
// continue_by_steps's: the integer step of binade_chain.hpp inside a binade,
// taken in blocks with no test while the lane surely stays at or below the
// binade's limit, and the step across a power of two by the general
// operation, one lane at a time.
namespace approximation {

// The code that takes the blocks of integer steps across the lanes. scalar
// runs on every CPU: the lanes' chains eight at a time, interleaved. ifma
// takes eight lanes to a 512-bit register, with avx512 IFMA forming each
// step's integers (x86, where the build holds it). avx2 is the same source
// on avx2, its products formed from 32-bit halves (fraction fields below
// 2^32, as every stepped row's; a block with a wider one goes scalar). Which
// of them this build holds and this CPU runs: the kernel table (kernels.hpp).
enum class StepKernel : std::uint8_t { scalar, ifma, avx2 };

// The lanes a task best gives the kernel: enough chains to hide a step's
// wait, no more (a task's rows are done one after another in row order, so
// more lanes only hold the first row's hand-over back, and on many CPUs the
// last stepped task is the run's longest). Eight for scalar on a 64-bit CPU
// (two on a 32-bit one), its interleaved chains; 16 for avx2, which measured
// best of 8 to 32 in whole runs on all 15 CPUs of the machine of
// doc/figures.md; 32 for ifma, four registers in flight. Never more than
// most_step_lanes.
unsigned step_lanes_per_task(StepKernel kernel);

// Chains stepped together at most.
constexpr unsigned most_step_lanes = 32;

struct StepLanes;

namespace detail {

// A kernel's block: n integer steps in every lane whose d is not 0, each of
// which takes them all at or below its limit; the others keep m.
using StepBlock = void (*)(StepLanes& lanes, std::uint64_t n);

}  // namespace detail

// The lanes' state, one column per quantity. m and d are what a block
// steps: d is the factor's fraction field in the lanes that take the block,
// and 0 in the others (done, never added, or near their limit), from which
// the integer step keeps m as it is.
struct StepLanes {
    alignas(64) std::uint64_t m[most_step_lanes];  // the significand, in [2^52, 2^53]
    alignas(64) std::uint64_t d[most_step_lanes];
    std::uint64_t fraction[most_step_lanes];       // the factor's fraction field
    std::uint64_t limit[most_step_lanes];          // binade_limit(fraction)
    std::uint64_t most_increment[most_step_lanes];  // above every increment from at most the limit
    std::uint64_t left[most_step_lanes];           // multiplications still to take
    std::uint64_t exponent_bits[most_step_lanes];  // the product's exponent field, in place
    double factor[most_step_lanes];
    double e[most_step_lanes];  // the product, once done
    bool done[most_step_lanes];
    unsigned count;
    detail::StepBlock block;  // the kernel's
};

// No lanes yet, to be stepped by kernel, or by the given block (the scalar
// one in the place of a kernel the build does not hold, or of none).
void start_step_lanes(StepLanes& lanes, StepKernel kernel);
void start_step_lanes_with(StepLanes& lanes, detail::StepBlock block);

// A further lane: count multiplications of e by factor. False when the lanes
// are full or the chain is not in the integer form (a factor in [1, 2) and a
// positive normal e); the lanes are then as before.
bool add_step_lane(StepLanes& lanes, double e, double factor, std::uint64_t count);

// One round: every lane near its binade's limit goes up to it and across on
// its own (once a round at most), and then one block of integer steps runs
// across the lanes with steps ahead, of at most 2^17 multiplications in all
// of them together (a third of a millisecond for one lane alone, less for
// more). A lane whose count ends in the round is done at its end. False once
// every lane is done.
bool step_lanes_round(StepLanes& lanes);

// Whether lane i is done, and its product: continue_by_steps(e, factor,
// count)'s bits for the lane's e, factor and count.
inline bool step_lane_done(const StepLanes& lanes, unsigned i) { return lanes.done[i]; }
inline double step_lane_product(const StepLanes& lanes, unsigned i) { return lanes.e[i]; }

}  // namespace approximation

namespace approximation::detail {

// The kernel's block, from the kernel table; none for a kernel not built.
StepBlock step_block_of(StepKernel kernel);

void step_block_scalar(StepLanes& lanes, std::uint64_t n);
#if defined(ELIMIT_STEP_AVX2)
void step_block_avx2(StepLanes& lanes, std::uint64_t n);
void step_block_avx2_vector(StepLanes& lanes, std::uint64_t n);
#endif
#if defined(ELIMIT_STEP_IFMA)
void step_block_ifma(StepLanes& lanes, std::uint64_t n);
#endif

}  // namespace approximation::detail
