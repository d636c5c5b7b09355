#include "approximation/kernels.hpp"

#include <initializer_list>

#include "approximation/walk_lanes.hpp"
#include "arithmetic/binary64.hpp"

namespace approximation {

namespace {

// Rows' chains in every regime of the lanes' walk, each about 2,000 zones
// (pairs: 1,000) long, one from 1 and one that crosses 2 halfway: single
// zones with rare ties (10^9) and frequent ones (2 * 10^9), single zones
// after pairs (3.3 * 10^9), pairs without falls (10^10), pairs where falls
// begin (2.5 and 3 * 10^10) and with them (6.7 * 10^10, 10^11). Sixteen
// lanes, two calls of two avx2 registers or one of two avx512 ones, then
// three for a call of one register. The products are the scalar walk's
// (a test holds them to it).
constexpr detail::ProofLane walk_proof[] = {
    {0x1p+0, 0x1.000000044b83p+0, 444089, 0x3ff001d1c3b77933},  // s = 1e+09, from 1
    {0x1.ffe2e713b0c75p+0, 0x1.000000044b83p+0, 444089, 0x400000e8e1dcbdcf},  // s = 1e+09, across 2
    {0x1p+0, 0x1.0000000225c18p+0, 1776356, 0x3ff003a3bc65800d},  // s = 2e+09, from 1
    {0x1.ffc5d175d96adp+0, 0x1.0000000225c18p+0, 1776356, 0x400001d1de334220},  // s = 2e+09, across 2
    {0x1p+0, 0x1.000000014d2f7p+0, 4836131, 0x3ff00601cef73848},  // s = 3.3e+09, from 1
    {0x1.ffa00716df6bfp+0, 0x1.000000014d2f7p+0, 4836131, 0x40000300e76cb1dc},  // s = 3.3e+09, across 2
    {0x1p+0, 0x1.000000006df38p+0, 44408920, 0x3ff0123af7de514a},  // s = 1e+10, from 1
    {0x1.fedd9b43e8c2cp+0, 0x1.000000006df38p+0, 44408920, 0x4000091d7b010434},  // s = 1e+10, across 2
    {0x1p+0, 0x1.000000002bfbp+0, 277555756, 0x3ff02dba657e10aa},  // s = 2.5e+10, from 1
    {0x1.fd2c6bc0bef4cp+0, 0x1.000000002bfbp+0, 277555756, 0x400016dd23900186},  // s = 2.5e+10, across 2
    {0x1p+0, 0x1.0000000024a68p+0, 399680288, 0x3ff036ef4fed50bd},  // s = 3e+10, from 1
    {0x1.fc9ca9a7b2ae4p+0, 0x1.0000000024a68p+0, 399680288, 0x40001b778da97757},  // s = 3e+10, across 2
    {0x1p+0, 0x1.0000000010692p+0, 1993516463, 0x3ff07bb4242f83c4},  // s = 6.7e+10, from 1
    {0x1.f87ea0aa0b06bp+0, 0x1.0000000010692p+0, 1993516463, 0x40003dd8f115a161},  // s = 6.7e+10, across 2
    {0x1p+0, 0x1.000000000afecp+0, 4440892098, 0x3ff0b9ff95fc332b},  // s = 1e+11, from 1
    {0x1.f4e0d630aac2cp+0, 0x1.000000000afecp+0, 4440892098, 0x40005cfbf79d865c},  // s = 1e+11, across 2
    {0x1p+0, 0x1.00000002dd02p+0, 999200, 0x3ff002bab963d5d1},  // s = 1.5e+09, from 1
    {0x1.ffd45bdbb6439p+0, 0x1.00000002dd02p+0, 999200, 0x4000015d5cb2f4e5},  // s = 1.5e+09, across 2
    {0x1p+0, 0x1.000000001b7cep+0, 710542735, 0x3ff04968df83e5f8},  // s = 4e+10, from 1
};
constexpr unsigned walk_proof_length = sizeof walk_proof / sizeof walk_proof[0];
constexpr unsigned walk_proof_short = 3;

Kernels kernels{WalkKernel::scalar};

// Lanes first to first + count walked together by the blocks: whether each
// gives its product.
bool proves(const detail::WalkBlocks& blocks, unsigned first, unsigned count) {
    WalkLanes lanes;
    start_lanes_with(lanes, &blocks);
    for (unsigned i = 0; i < count; ++i) {
        const detail::ProofLane& lane = walk_proof[first + i];
        if (!add_lane(lanes, lane.e, lane.factor, lane.count)) return false;
    }
    while (walk_lanes_round(lanes)) {
    }
    for (unsigned i = 0; i < count; ++i) {
        if (!lane_done(lanes, i)) return false;
        if (arithmetic::binary64_bits(lane_product(lanes, i)) != walk_proof[first + i].product_bits) return false;
    }
    return true;
}

}  // namespace

bool walk_blocks_prove_themselves(const detail::WalkBlocks& blocks) {
    return proves(blocks, 0, most_lanes) && proves(blocks, most_lanes, walk_proof_short);
}

WalkKernel widest_proven_walk_kernel(bool (*runs_here)(WalkKernel),
                                     const detail::WalkBlocks* (*blocks_of)(WalkKernel)) {
    for (const WalkKernel kernel : {WalkKernel::avx512, WalkKernel::avx2}) {
        const detail::WalkBlocks* blocks = blocks_of(kernel);
        if (blocks != nullptr && runs_here(kernel) && walk_blocks_prove_themselves(*blocks)) return kernel;
    }
    return WalkKernel::scalar;
}

Kernels choose_kernels() { return Kernels{widest_proven_walk_kernel(kernel_runs_here, detail::walk_blocks_of)}; }

void use_kernels(const Kernels& chosen) { kernels = chosen; }

const Kernels& kernels_in_use() { return kernels; }

namespace detail {

const ProofLane* walk_proof_lanes(unsigned& count) {
    count = walk_proof_length;
    return walk_proof;
}

}  // namespace detail

}  // namespace approximation
