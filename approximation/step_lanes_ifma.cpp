// The ifma kernel of the step lanes: the block of step_block_body.hpp
// on the avx512 instructions (x86, where the build holds the kernel; the
// tests build the same block on portable stand-ins of them, which any CPU
// runs). Only the region marked for avx512 below may hold its
// instructions; it includes no header, so no inline function of a header is
// built there for avx512, and everything else in this file is built for the
// target's baseline CPU (the program calls in there only where the CPU has
// avx512 ifma and the kernel has proved itself, kernels.cpp).
#include "approximation/step_lanes.hpp"

#include <cstdint>

#if defined(ELIMIT_STEP_IFMA)
#include <immintrin.h>

// From here to the end of the region, every function is built for avx512 f,
// dq, vl and ifma.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq,avx512vl,avx512ifma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl,avx512ifma")
#endif

namespace approximation::detail {

namespace {

static_assert(most_step_lanes == 32, "the block takes up to four registers of eight lanes");

namespace with_ifma {

struct Ops {
    using Vec = __m512i;
    using Mask = __mmask8;

    static Vec load(const std::uint64_t* p) { return _mm512_load_si512(p); }
    static void store(std::uint64_t* p, Vec x) { _mm512_store_si512(p, x); }
    static Vec splat(std::uint64_t value) { return _mm512_set1_epi64(static_cast<long long>(value)); }
    static Vec add(Vec x, Vec y) { return _mm512_add_epi64(x, y); }
    static Vec madd52lo(Vec a, Vec x, Vec y) { return _mm512_madd52lo_epu64(a, x, y); }
    static Vec madd52hi(Vec a, Vec x, Vec y) { return _mm512_madd52hi_epu64(a, x, y); }
    static Mask top_bit(Vec x) { return _mm512_movepi64_mask(x); }
    static Mask at_most(Vec x, Vec y) { return _mm512_cmple_epu64_mask(x, y); }
    static Vec sub_one_where(Vec x, Mask k) { return _mm512_mask_sub_epi64(x, k, x, _mm512_set1_epi64(1)); }
    static Vec masked_and(Vec x, Mask k, Vec y) { return _mm512_mask_and_epi64(x, k, x, y); }
};

#include "approximation/step_block_body.hpp"

}  // namespace with_ifma

}  // namespace

void step_block_ifma(StepLanes& lanes, std::uint64_t n) { with_ifma::step_block(lanes, n); }

}  // namespace approximation::detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // ELIMIT_STEP_IFMA
