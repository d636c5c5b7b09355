#include "approximation/kernels.hpp"

#include "approximation/step_lanes.hpp"
#include "approximation/walk_lanes.hpp"
#include "arithmetic/binary64.hpp"

namespace approximation {

namespace {

// Rows' chains in every regime of the lanes' walk, each about 2,000 zones
// (pairs: 1,000) long, one from 1 and one that crosses 2 halfway. First 32
// in single zones, with rare ties (4 * 10^8, 10^9) and frequent ones
// (2 * 10^9), so that calls of every width the kernels carry there run,
// up to four avx512 registers; then 32 in pairs: where they begin
// (3.3 * 10^9), without falls (10^10), where falls begin (2.2 to
// 3.5 * 10^10) and with them (up to 10^11), those without falls first, so
// that calls with falls and without run side by side. Then three (1.5 * 10^9 both ways, 4 * 10^10 from 1) for a
// call of one register. The products are the scalar walk's (a test holds
// them to it).
constexpr detail::ProofLane walk_proof[] = {
    {0x1p+0, 0x1.0000000abcc77p+0, 71054, 0x3ff000ba47c46b2a},  // s = 4e+08, from 1
    {0x1.fff45be95eb99p+0, 0x1.0000000abcc77p+0, 71054, 0x4000005d22d32307},  // s = 4e+08, across 2
    {0x1p+0, 0x1.00000007cf1cbp+0, 134337, 0x3ff00100251fc6d7},  // s = 5.5e+08, from 1
    {0x1.ffeffe760020dp+0, 0x1.00000007cf1cbp+0, 134337, 0x4000008010cdd9c0},  // s = 5.5e+08, across 2
    {0x1p+0, 0x1.0000000622bb2p+0, 217604, 0x3ff00146039667ac},  // s = 7e+08, from 1
    {0x1.ffeba0fde6b83p+0, 0x1.0000000622bb2p+0, 217604, 0x400000a2fe8cfa94},  // s = 7e+08, across 2
    {0x1p+0, 0x1.000000050d8b1p+0, 320854, 0x3ff0018be2e39092},  // s = 8.5e+08, from 1
    {0x1.ffe7439cca738p+0, 0x1.000000050d8b1p+0, 320854, 0x400000c5eca99781},  // s = 8.5e+08, across 2
    {0x1p+0, 0x1.000000044b83p+0, 444089, 0x3ff001d1c3b77933},  // s = 1e+09, from 1
    {0x1.ffe2e64425e5ep+0, 0x1.000000044b83p+0, 444089, 0x400000e8db5fa9ba},  // s = 1e+09, across 2
    {0x1p+0, 0x1.00000003e78e5p+0, 537348, 0x3ff002005a401bed},  // s = 1.1e+09, from 1
    {0x1.ffdffd5cbcf9p+0, 0x1.00000003e78e5p+0, 537348, 0x40000100251dbc0b},  // s = 1.1e+09, across 2
    {0x1p+0, 0x1.0000000394428p+0, 639488, 0x3ff0022ef12dd64e},  // s = 1.2e+09, from 1
    {0x1.ffdd148002c49p+0, 0x1.0000000394428p+0, 639488, 0x400001176f0ed136},  // s = 1.2e+09, across 2
    {0x1p+0, 0x1.000000034dc73p+0, 750510, 0x3ff0025d88a48b37},  // s = 1.3e+09, from 1
    {0x1.ffda2ba76e5b7p+0, 0x1.000000034dc73p+0, 750510, 0x4000012eb9227afd},  // s = 1.3e+09, across 2
    {0x1p+0, 0x1.00000003115d9p+0, 870414, 0x3ff0028c20bd6a0f},  // s = 1.4e+09, from 1
    {0x1.ffd742d16d3b4p+0, 0x1.00000003115d9p+0, 870414, 0x4000014603654fdb},  // s = 1.4e+09, across 2
    {0x1p+0, 0x1.00000002af31ep+0, 1136868, 0x3ff002e952982823},  // s = 1.6e+09, from 1
    {0x1.ffd17130fc333p+0, 0x1.00000002af31ep+0, 1136868, 0x400001749859bb3e},  // s = 1.6e+09, across 2
    {0x1p+0, 0x1.00000002744aep+0, 1360023, 0x3ff0032f3959adac},  // s = 1.75e+09, from 1
    {0x1.ffcd1406a1192p+0, 0x1.00000002744aep+0, 1360023, 0x40000197887a62ce},  // s = 1.75e+09, across 2
    {0x1p+0, 0x1.0000000242b0cp+0, 1603161, 0x3ff00375211fa6d0},  // s = 1.9e+09, from 1
    {0x1.ffc8b6e5f1872p+0, 0x1.0000000242b0cp+0, 1603161, 0x400001ba78bbc3ea},  // s = 1.9e+09, across 2
    {0x1p+0, 0x1.0000000225c18p+0, 1776356, 0x3ff003a3bc65800d},  // s = 2e+09, from 1
    {0x1.ffc5ce2721141p+0, 0x1.0000000225c18p+0, 1776356, 0x400001d1c3b77aef},  // s = 2e+09, across 2
    {0x1p+0, 0x1.00000001ff66ap+0, 2052801, 0x3ff003e9a641ee13},  // s = 2.15e+09, from 1
    {0x1.ffc17116e5ebdp+0, 0x1.00000001ff66ap+0, 2052801, 0x400001f4b49666bc},  // s = 2.15e+09, across 2
    {0x1p+0, 0x1.00000001de0c7p+0, 2349231, 0x3ff0042f915c2a0c},  // s = 2.3e+09, from 1
    {0x1.ffbd140d478b6p+0, 0x1.00000001de0c7p+0, 2349231, 0x40000217a5b6d900},  // s = 2.3e+09, across 2
    {0x1p+0, 0x1.00000001b7cep+0, 2775556, 0x3ff0048ccc93f7ed},  // s = 2.5e+09, from 1
    {0x1.ffb742b9f331ep+0, 0x1.00000001b7cep+0, 2775556, 0x400002463ce833b8},  // s = 2.5e+09, across 2
    {0x1p+0, 0x1.000000014d2f7p+0, 4836129, 0x3ff00601cecd82b8},  // s = 3.3e+09, from 1
    {0x1.ff9ffe1c476d9p+0, 0x1.000000014d2f7p+0, 4836129, 0x400003009f534bc7},  // s = 3.3e+09, across 2
    {0x1p+0, 0x1.00000001316b8p+0, 5755393, 0x3ff0068db8791d2e},  // s = 3.6e+09, from 1
    {0x1.ff9744a4f8309p+0, 0x1.00000001316b8p+0, 5755393, 0x400003468671797c},  // s = 3.6e+09, across 2
    {0x1p+0, 0x1.00000000dbe7p+0, 11102225, 0x3ff0091ae47308c2},  // s = 5e+09, from 1
    {0x1.ff6e8fc967d12p+0, 0x1.00000000dbe7p+0, 11102225, 0x4000048ccca1b87e},  // s = 5e+09, across 2
    {0x1p+0, 0x1.000000009d12bp+0, 21760361, 0x3ff00cc0b281d198},  // s = 7e+09, from 1
    {0x1.ff346e810a3c2p+0, 0x1.000000009d12bp+0, 21760361, 0x4000065f1483a144},  // s = 7e+09, across 2
    {0x1p+0, 0x1.000000006df38p+0, 44408900, 0x3ff0123af754445a},  // s = 1e+10, from 1
    {0x1.fedd48e14013cp+0, 0x1.000000006df38p+0, 44408900, 0x4000091ae4730b1f},  // s = 1e+10, across 2
    {0x1p+0, 0x1.000000004e896p+0, 87041444, 0x3ff0198b91bc62d4},  // s = 1.4e+10, from 1
    {0x1.fe692dc783e0fp+0, 0x1.000000004e896p+0, 87041444, 0x40000cc0b3ced58a},  // s = 1.4e+10, across 2
    {0x1p+0, 0x1.0000000040ad6p+0, 128341721, 0x3ff01f0a34e654ea},  // s = 1.7e+10, from 1
    {0x1.fe122ac44039ap+0, 0x1.0000000040ad6p+0, 128341721, 0x40000f7d9ac71f82},  // s = 1.7e+10, across 2
    {0x1.fd81471133894p+0, 0x1.0000000031fa5p+0, 214939076, 0x4000140ecd26887d},  // s = 2.2e+10, across 2
    {0x1.fd2a6b972db4ap+0, 0x1.000000002bfbp+0, 277555625, 0x400016ccf31b7885},  // s = 2.5e+10, across 2
    {0x1.fc99c97b1cabp+0, 0x1.0000000024a68p+0, 399680100, 0x40001b603b9679cf},  // s = 3e+10, across 2
    {0x1p+0, 0x1.0000000031fa5p+0, 214939076, 0x3ff02836bf5bee08},  // s = 2.2e+10, from 1
    {0x1p+0, 0x1.000000002bfbp+0, 277555625, 0x3ff02dba6411f489},  // s = 2.5e+10, from 1
    {0x1p+0, 0x1.0000000024a68p+0, 399680100, 0x3ff036ef4e38e611},  // s = 3e+10, from 1
    {0x1p+0, 0x1.000000001f6a2p+0, 544009025, 0x3ff040296c34434c},  // s = 3.5e+10, from 1
    {0x1.fc09510807dbdp+0, 0x1.000000001f6a2p+0, 544009025, 0x40001ff4cc7e5f7c},  // s = 3.5e+10, across 2
    {0x1p+0, 0x1.00000000186fp+0, 899280225, 0x3ff052ad880c1a70},  // s = 4.5e+10, from 1
    {0x1.fae8d97a81ee9p+0, 0x1.00000000186fp+0, 899280225, 0x40002921e5080d0d},  // s = 4.5e+10, across 2
    {0x1p+0, 0x1.0000000015fd8p+0, 1110222500, 0x3ff05bf77911a226},  // s = 5e+10, from 1
    {0x1.fa58db6efc0e5p+0, 0x1.0000000015fd8p+0, 1110222500, 0x40002dba64113460},  // s = 5e+10, across 2
    {0x1p+0, 0x1.0000000010692p+0, 1993515521, 0x3ff07bb4204c28c4},  // s = 6.7e+10, from 1
    {0x1.f870798145f82p+0, 0x1.0000000010692p+0, 1993515521, 0x40003d644895f07a},  // s = 6.7e+10, across 2
    {0x1p+0, 0x1.000000000dbe7p+0, 2842169600, 0x3ff094228a06160b},  // s = 8e+10, from 1
    {0x1.f6fc4087535aep+0, 0x1.000000000dbe7p+0, 2842169600, 0x40004968dd3a563e},  // s = 8e+10, across 2
    {0x1p+0, 0x1.000000000afecp+0, 4440890000, 0x3ff0b9ff9018ffa9},  // s = 1e+11, from 1
    {0x1.f4c1b1252a295p+0, 0x1.000000000afecp+0, 4440890000, 0x40005bf77911835c},  // s = 1e+11, across 2
    {0x1p+0, 0x1.00000002dd02p+0, 999200, 0x3ff002bab963d5d1},  // s = 1.5e+09, from 1
    {0x1.ffd45bdbb6439p+0, 0x1.00000002dd02p+0, 999200, 0x4000015d5cb2f4e5},  // s = 1.5e+09, across 2
    {0x1p+0, 0x1.000000001b7cep+0, 710542735, 0x3ff04968df83e5f8},  // s = 4e+10, from 1
};
constexpr unsigned walk_proof_length = sizeof walk_proof / sizeof walk_proof[0];
constexpr unsigned walk_proof_short = 3;

// Stepped chains of 32 lanes (four registers of eight), rows' factors
// across the stepped rows from products in [1, 4), a few across 2; then five
// (a register short of lanes): a row's, the widest factor to infinity, a
// short fraction field and one of 34 bits (wider than the avx2 kernel's
// products take). A few thousand steps each: some forty ties among
// them. The products are the literal chain's (a test holds them to it).
constexpr detail::ProofLane step_proof[] = {
    {0x1p+0, 0x1.000008637bd06p+0, 2500, 0x3ff0051f8a09e5e0},  // s = 2e+06
    {0x1.1492492492492p+0, 0x1.0000032a5f063p+0, 2597, 0x3ff14b4fcc1cdfd8},  // s = 5.3e+06
    {0x1.0db6db6db6db7p+0, 0x1.000001f36a307p+0, 2694, 0x3ff0dcc7d67687e0},  // s = 8.6e+06
    {0x1.fff0a191de87cp+0, 0x1.00000168ebef6p+0, 2791, 0x4000007afad258a8},  // s = 1.19e+07, across 2
    {0x1.1b6db6db6db6ep+0, 0x1.0000011a904a9p+0, 2888, 0x3ff1b7b8066487b7},  // s = 1.52e+07
    {0x1.66db6db6db6dcp+0, 0x1.000000e8290fap+0, 2985, 0x3ff66ea40b0fe548},  // s = 1.85e+07
    {0x1.2924924924925p+0, 0x1.000000c504503p+0, 3082, 0x3ff292f53938b0c7},  // s = 2.18e+07
    {0x1.fff7b33e4b03ep+0, 0x1.000000ab1d3e8p+0, 3179, 0x400000426834a3a6},  // s = 2.51e+07, across 2
    {0x1.36db6db6db6dbp+0, 0x1.000000973b32cp+0, 3276, 0x3ff36e49bd76e4ce},  // s = 2.84e+07
    {0x1.b924924924924p+0, 0x1.000000877ce8dp+0, 3373, 0x3ffb93096a94ce2b},  // s = 3.17e+07
    {0x1.4492492492492p+0, 0x1.0000007ab69e3p+0, 3470, 0x3ff449a86205544a},  // s = 3.5e+07
    {0x1.fff9e58ec0b1bp+0, 0x1.0000007023e02p+0, 3567, 0x40000030d4b3f068},  // s = 3.83e+07, across 2
    {0x1.5249249249249p+0, 0x1.000000673e916p+0, 3664, 0x3ff5250c55035613},  // s = 4.16e+07
    {0x1.05b6db6db6db7p+1, 0x1.0000005fa8027p+0, 3761, 0x40005bc782ed7658},  // s = 4.49e+07
    {0x1.6p+0, 0x1.000000591b71dp+0, 3858, 0x3ff600736865c617},  // s = 4.82e+07
    {0x1.fffaf79fdb131p+0, 0x1.0000005365bd8p+0, 3955, 0x4000002843cbb6d5},  // s = 5.15e+07, across 2
    {0x1.6db6db6db6db7p+0, 0x1.0000004e6014bp+0, 4052, 0x3ff6dbdc7af98b36},  // s = 5.48e+07
    {0x1.2edb6db6db6dcp+1, 0x1.00000049ec78p+0, 4149, 0x4002ee0f7240d09c},  // s = 5.81e+07
    {0x1.7b6db6db6db6ep+0, 0x1.00000045f35bp+0, 4246, 0x3ff7b746e7e4f2b6},  // s = 6.14e+07
    {0x1.fffb99dd2a9p+0, 0x1.0000004261ff5p+0, 4343, 0x4000002331b171a7},  // s = 6.47e+07, across 2
    {0x1.8924924924924p+0, 0x1.0000003f2949ep+0, 4440, 0x3ff892b24a4ec511},  // s = 6.8e+07
    {0x1.58p+1, 0x1.0000003c3cebap+0, 4537, 0x40058059a9a1d9d3},  // s = 7.13e+07
    {0x1.96db6db6db6dcp+0, 0x1.0000003992c3p+0, 4634, 0x3ff96e1e610e581d},  // s = 7.46e+07
    {0x1.fffc051f39416p+0, 0x1.000000372265fp+0, 4731, 0x4000001fd784e17a},  // s = 7.79e+07, across 2
    {0x1.a492492492492p+0, 0x1.00000034e4c8ap+0, 4828, 0x3ffa498b002a614f},  // s = 8.12e+07
    {0x1.8124924924924p+1, 0x1.00000032d3f8dp+0, 4925, 0x400812a51759d65f},  // s = 8.45e+07
    {0x1.b249249249249p+0, 0x1.00000030eae95p+0, 5022, 0x3ffb24f808e2404d},  // s = 8.78e+07
    {0x1.fffc514c4718bp+0, 0x1.0000002f25485p+0, 5119, 0x4000001d760a435a},  // s = 9.11e+07, across 2
    {0x1p+0, 0x1.0000002fb8cbcp+0, 3100, 0x3ff000241e44f52e},  // s = 9e+07
    {0x1.199999999999ap+0, 0x1.000000365dde6p+0, 3113, 0x3ff199c70d511f06},  // s = 7.9e+07
    {0x1.3333333333333p+0, 0x1.0000003f2949ep+0, 3126, 0x3ff3336d0bb403af},  // s = 6.8e+07
    {0x1.4cccccccccccdp+0, 0x1.0000004b59ad8p+0, 3139, 0x3ff4cd17def3f83e},  // s = 5.7e+07
    {0x1.6666666666666p+0, 0x1.0000005d5e6d4p+0, 3152, 0x3ff666cafe697da9},  // s = 4.6e+07
    {0x1p+1000, 0x1.fffffffffffffp+0, 40, 0x7ff0000000000000},  // the widest factor, to infinity
    {0x1.5555555555555p+1023, 0x1.fffffffffffffp+0, 3, 0x7ff0000000000000},  // to infinity at once
    {0x1.5555555555555p+0, 0x1.00000004p+0, 3000, 0x3ff555593d55b0dd},  // a short fraction field
    {0x1.4p+0, 0x1.0000268acf135p+0, 3000, 0x3ff4236885db0154},  // a fraction field of 34 bits
};
constexpr unsigned step_proof_length = sizeof step_proof / sizeof step_proof[0];
constexpr unsigned step_proof_short = 5;
static_assert(step_proof_length == most_step_lanes + step_proof_short);
static_assert(walk_proof_length == 2 * most_lanes + walk_proof_short);

// The table, widest first. The avx512 walk takes avx512f alone; the ifma
// step block its multiplications and the masks of dq and vl besides.
const KernelEntry table[] = {
    {"avx512",
     {"avx512", WalkKernel::avx512, cpu::avx512f,
#if defined(ELIMIT_WALK_AVX512)
      &detail::avx512::blocks
#else
      nullptr
#endif
     },
     {"ifma", StepKernel::ifma, cpu::avx512f | cpu::avx512dq | cpu::avx512vl | cpu::avx512ifma,
#if defined(ELIMIT_STEP_IFMA)
      detail::step_block_ifma
#else
      nullptr
#endif
     }},
    {"avx2",
     {"avx2", WalkKernel::avx2, cpu::avx2,
#if defined(ELIMIT_WALK_AVX2)
      &detail::avx2::blocks
#else
      nullptr
#endif
     },
     {"avx2", StepKernel::avx2, cpu::avx2,
#if defined(ELIMIT_STEP_AVX2)
      detail::step_block_avx2
#else
      nullptr
#endif
     }},
    {"scalar", {"scalar", WalkKernel::scalar, 0, nullptr}, {"scalar", StepKernel::scalar, 0, detail::step_block_scalar}},
};
constexpr unsigned table_length = sizeof table / sizeof table[0];

constexpr Kernels scalar_kernels{WalkKernel::scalar, StepKernel::scalar, nullptr, detail::step_block_scalar};

Kernels kernels = scalar_kernels;

const WalkPart* walk_part(WalkKernel kernel) {
    for (const KernelEntry& entry : table) {
        if (entry.walk.kernel == kernel) return &entry.walk;
    }
    return nullptr;
}

const StepPart* step_part(StepKernel kernel) {
    for (const KernelEntry& entry : table) {
        if (entry.step.kernel == kernel) return &entry.step;
    }
    return nullptr;
}

bool has(CpuFeatures features, CpuFeatures needs) { return (needs & ~features) == 0; }

// The proofs' lanes live here, not on the stack of the thread that proves:
// one proof at a time, at start-up.
WalkLanes proof_walk_lanes;
StepLanes proof_step_lanes;

// Lanes first to first + count walked together by the blocks: whether each
// gives its product within the bound of rounds.
bool proves(const detail::WalkBlocks& blocks, unsigned first, unsigned count) {
    WalkLanes& lanes = proof_walk_lanes;
    start_lanes_with(lanes, &blocks);
    for (unsigned i = 0; i < count; ++i) {
        const detail::ProofLane& lane = walk_proof[first + i];
        if (!add_lane(lanes, lane.e, lane.factor, lane.count)) return false;
    }
    unsigned rounds = 0;
    while (walk_lanes_round(lanes)) {
        if (++rounds == detail::most_walk_proof_rounds) return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        if (!lane_done(lanes, i)) return false;
        if (arithmetic::binary64_bits(lane_product(lanes, i)) != walk_proof[first + i].product_bits) return false;
    }
    return true;
}

// Step lanes first to first + count stepped together by the block.
bool steps_prove(detail::StepBlock block, unsigned first, unsigned count) {
    StepLanes& lanes = proof_step_lanes;
    start_step_lanes_with(lanes, block);
    for (unsigned i = 0; i < count; ++i) {
        const detail::ProofLane& lane = step_proof[first + i];
        if (!add_step_lane(lanes, lane.e, lane.factor, lane.count)) return false;
    }
    unsigned rounds = 0;
    while (step_lanes_round(lanes)) {
        if (++rounds == detail::most_step_proof_rounds) return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        if (!step_lane_done(lanes, i)) return false;
        if (arithmetic::binary64_bits(step_lane_product(lanes, i)) != step_proof[first + i].product_bits) return false;
    }
    return true;
}

}  // namespace

CpuFeatures this_cpu_features() {
    CpuFeatures features = 0;
#if defined(__x86_64__) || defined(__i386__)
    // The compiler's check of the CPU's feature flags; for a vector set it
    // also asks whether the system saves its registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) features |= cpu::avx2;
    if (__builtin_cpu_supports("avx512f")) features |= cpu::avx512f;
    if (__builtin_cpu_supports("avx512dq")) features |= cpu::avx512dq;
    if (__builtin_cpu_supports("avx512vl")) features |= cpu::avx512vl;
    if (__builtin_cpu_supports("avx512ifma")) features |= cpu::avx512ifma;
#endif
    return features;
}

KernelTable kernel_table() { return KernelTable{table, table_length}; }

Kernels choose_kernels(const KernelTable& kernel_table, CpuFeatures features, const KernelProofs& proofs) {
    Kernels chosen = scalar_kernels;
    for (unsigned i = 0; i < kernel_table.count; ++i) {
        const WalkPart& part = kernel_table.entry[i].walk;
        if (part.kernel == WalkKernel::scalar || part.blocks == nullptr || !has(features, part.needs)) continue;
        if (!proofs.walk(*part.blocks)) continue;
        chosen.walk = part.kernel;
        chosen.walk_blocks = part.blocks;
        break;
    }
    for (unsigned i = 0; i < kernel_table.count; ++i) {
        const StepPart& part = kernel_table.entry[i].step;
        if (part.kernel == StepKernel::scalar || part.block == nullptr || !has(features, part.needs)) continue;
        if (!proofs.step(part.block)) continue;
        chosen.step = part.kernel;
        chosen.step_block = part.block;
        break;
    }
    return chosen;
}

Kernels choose_kernels(CpuFeatures features) {
    return choose_kernels(kernel_table(), features, KernelProofs{walk_blocks_prove_themselves, step_block_proves_itself});
}

Kernels kernels_of(WalkKernel walk, StepKernel step) {
    Kernels chosen = scalar_kernels;
    const WalkPart* walk_kernel = walk_part(walk);
    if (walk_kernel != nullptr && walk_kernel->blocks != nullptr) {
        chosen.walk = walk;
        chosen.walk_blocks = walk_kernel->blocks;
    }
    const StepPart* step_kernel = step_part(step);
    if (step_kernel != nullptr && step_kernel->block != nullptr) {
        chosen.step = step;
        chosen.step_block = step_kernel->block;
    }
    return chosen;
}

void use_kernels(const Kernels& chosen) { kernels = chosen; }

const Kernels& kernels_in_use() { return kernels; }

bool kernel_built(WalkKernel kernel) {
    const WalkPart* part = walk_part(kernel);
    return kernel == WalkKernel::scalar || (part != nullptr && part->blocks != nullptr);
}

bool kernel_runs_here(WalkKernel kernel) {
    return kernel_built(kernel) && has(this_cpu_features(), walk_part(kernel)->needs);
}

bool step_kernel_built(StepKernel kernel) {
    const StepPart* part = step_part(kernel);
    return part != nullptr && part->block != nullptr;
}

bool step_kernel_runs_here(StepKernel kernel) {
    return step_kernel_built(kernel) && has(this_cpu_features(), step_part(kernel)->needs);
}

const char* walk_kernel_name(WalkKernel kernel) {
    const WalkPart* part = walk_part(kernel);
    return part != nullptr ? part->name : "unknown";
}

const char* step_kernel_name(StepKernel kernel) {
    const StepPart* part = step_part(kernel);
    return part != nullptr ? part->name : "unknown";
}

bool walk_blocks_prove_themselves(const detail::WalkBlocks& blocks) {
    return proves(blocks, 0, most_lanes) && proves(blocks, most_lanes, most_lanes) &&
           proves(blocks, 2 * most_lanes, walk_proof_short);
}

bool step_block_proves_itself(detail::StepBlock block) {
    return steps_prove(block, 0, most_step_lanes) && steps_prove(block, most_step_lanes, step_proof_short);
}

namespace detail {

const WalkBlocks* walk_blocks_of(WalkKernel kernel) {
    const WalkPart* part = walk_part(kernel);
    return part != nullptr ? part->blocks : nullptr;
}

StepBlock step_block_of(StepKernel kernel) {
    const StepPart* part = step_part(kernel);
    return part != nullptr ? part->block : nullptr;
}

const ProofLane* walk_proof_lanes(unsigned& count) {
    count = walk_proof_length;
    return walk_proof;
}

const ProofLane* step_proof_lanes(unsigned& count) {
    count = step_proof_length;
    return step_proof;
}

}  // namespace detail

}  // namespace approximation
