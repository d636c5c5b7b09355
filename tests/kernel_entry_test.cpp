// The kernels on a stack aligned to 4 bytes only, as 32-bit Windows keeps a
// program's stack (its threads' entries and callbacks included), where GCC
// takes 16 bytes for granted: each kernel's entry must still run and give
// its bits. The proof's lanes, kept off the stack, are walked and stepped by
// each kernel with the stack off by 4, 8 and 12 bytes from 16: a misaligned
// aligned move would end the process, a wrong product fail the test.
#include <gtest/gtest.h>

#include <cstdint>

#include "approximation/kernels.hpp"
#include "arithmetic/binary64.hpp"

namespace {

#if defined(_WIN32) && defined(__i386__)

using approximation::StepKernel;
using approximation::WalkKernel;

constexpr WalkKernel walk_kernels[] = {WalkKernel::avx2, WalkKernel::avx512};
constexpr StepKernel step_kernels[] = {StepKernel::avx2, StepKernel::ifma};

// The lanes in static storage: a frame that holds them realigns the stack
// itself, and the kernels are to be reached from a misaligned one.
approximation::WalkLanes walk_lanes;
approximation::StepLanes step_lanes;

// Which of the kernels gave every proof lane's product (first ones only, a
// call's worth).
struct Products {
    bool walk_right[2];
    bool step_right[2];
};

bool walked_right(const approximation::detail::WalkBlocks* blocks) {
    unsigned count = 0;
    const approximation::detail::ProofLane* lanes = approximation::detail::walk_proof_lanes(count);
    approximation::start_lanes_with(walk_lanes, blocks);
    for (unsigned i = 0; i < approximation::most_walk_lanes; ++i) {
        if (!approximation::add_lane(walk_lanes, lanes[i].e, lanes[i].factor, lanes[i].count)) return false;
    }
    while (approximation::walk_lanes_round(walk_lanes)) {
    }
    for (unsigned i = 0; i < approximation::most_walk_lanes; ++i) {
        if (arithmetic::binary64_bits(approximation::lane_product(walk_lanes, i)) != lanes[i].product_bits) return false;
    }
    return true;
}

bool stepped_right(approximation::detail::StepBlock block) {
    unsigned count = 0;
    const approximation::detail::ProofLane* lanes = approximation::detail::step_proof_lanes(count);
    approximation::start_step_lanes_with(step_lanes, block);
    for (unsigned i = 0; i < approximation::most_step_lanes; ++i) {
        if (!approximation::add_step_lane(step_lanes, lanes[i].e, lanes[i].factor, lanes[i].count)) return false;
    }
    while (approximation::step_lanes_round(step_lanes)) {
    }
    for (unsigned i = 0; i < approximation::most_step_lanes; ++i) {
        if (arithmetic::binary64_bits(approximation::step_lane_product(step_lanes, i)) != lanes[i].product_bits) {
            return false;
        }
    }
    return true;
}

void run_kernels(void* context) {
    auto& products = *static_cast<Products*>(context);
    for (unsigned i = 0; i < 2; ++i) {
        products.walk_right[i] = approximation::walk_kernel_runs_here(walk_kernels[i]) &&
                                 walked_right(approximation::detail::walk_blocks_of(walk_kernels[i]));
        products.step_right[i] = approximation::step_kernel_runs_here(step_kernels[i]) &&
                                 stepped_right(approximation::detail::step_block_of(step_kernels[i]));
    }
}

// Calls run(context) with the stack pointer `offset` bytes (a multiple of
// 4) past a multiple of 16 at the call, where GCC's code expects one.
__attribute__((noinline)) void call_with_stack_off_by(unsigned offset, void (*run)(void*), void* context) {
    asm volatile(
        "mov %%esp, %%esi\n\t"
        "and $-16, %%esp\n\t"
        "sub %0, %%esp\n\t"
        "sub $12, %%esp\n\t"
        "push %2\n\t"
        "call *%1\n\t"
        "mov %%esi, %%esp\n\t"
        :
        : "r"(offset), "r"(run), "r"(context)
        : "esi", "eax", "ecx", "edx", "memory", "cc");
}

TEST(KernelEntries, RunOnAStackAlignedToFourBytesOnly) {
    Products aligned{};
    run_kernels(&aligned);
    for (const unsigned offset : {4u, 8u, 12u}) {
        Products misaligned{};
        call_with_stack_off_by(offset, run_kernels, &misaligned);
        for (unsigned i = 0; i < 2; ++i) {
            EXPECT_EQ(misaligned.walk_right[i], aligned.walk_right[i]) << "walk kernel " << i << ", off by " << offset;
            EXPECT_EQ(misaligned.step_right[i], aligned.step_right[i]) << "step kernel " << i << ", off by " << offset;
        }
    }
    // Where no vector kernel runs, the check has nothing to hold.
    if (!aligned.walk_right[0]) GTEST_SKIP() << "no vector kernel runs here";
}

#endif

}  // namespace
