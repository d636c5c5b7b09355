// The avx2 kernel of the step lanes: the ifma kernel's block
// (step_block_body.hpp) on avx2, a Vec of eight lanes two 256-bit
// registers. avx2 has no 52-bit multiplication: the step's product m d is
// formed from 32-bit halves, which holds for a fraction field d below 2^32,
// as every stepped row's is (s from 2 * 10^6 on: d below 2^52 / (2 * 10^6)).
// A block with a lane of a wider d goes through the scalar block whole.
//
// With f the low 52 bits of m (below 2^52) and d below 2^32:
//   p0 = (f mod 2^32) d,  p1 = floor(f / 2^32) d  (below 2^52),
//   f d = p1 2^32 + p0 = (p1 + floor(p0 / 2^32)) 2^32 + p0 mod 2^32,
// so the high 52 bits of f d are (p1 + floor(p0 / 2^32)) / 2^20, floored,
// and its low 52 bits those of p0 + p1 2^32 modulo 2^64: both exact.
//
// Only the region marked for avx2 below holds its instructions; it includes
// no header, and everything else in this file is built for the target's
// baseline (the program calls in there only where the CPU has avx2 and the
// kernel has proved itself, kernels.cpp).
#include "approximation/step_lanes.hpp"

#include <immintrin.h>

#include <cstdint>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace approximation::detail {

namespace {

namespace with_avx2 {

struct Ops {
    // Two registers, each op on both: written out, with no loop or lambda
    // over them, so that the halves stay in registers in every build.
    struct Vec {
        __m256i low;
        __m256i high;
    };
    using Mask = Vec;  // all ones in a lane where it holds

    static __m256i splat_half(std::uint64_t value) { return _mm256_set1_epi64x(static_cast<long long>(value)); }

    static Vec load(const std::uint64_t* p) {
        return Vec{_mm256_load_si256(reinterpret_cast<const __m256i*>(p)),
                   _mm256_load_si256(reinterpret_cast<const __m256i*>(p + 4))};
    }
    static void store(std::uint64_t* p, Vec x) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), x.low);
        _mm256_store_si256(reinterpret_cast<__m256i*>(p + 4), x.high);
    }
    static Vec splat(std::uint64_t value) { return Vec{splat_half(value), splat_half(value)}; }
    static Vec add(Vec x, Vec y) { return Vec{_mm256_add_epi64(x.low, y.low), _mm256_add_epi64(x.high, y.high)}; }

    // The 32-bit halves' products of the low 52 bits of x and y below 2^32:
    // p0 = (x mod 2^32) y and p1 = (bits 32-51 of x) y, below 2^52.
    static __m256i low_product(__m256i x, __m256i y) { return _mm256_mul_epu32(x, y); }
    static __m256i high_product(__m256i x, __m256i y) {
        const __m256i f_high = _mm256_and_si256(_mm256_srli_epi64(x, 32), splat_half((std::uint64_t{1} << 20) - 1));
        return _mm256_mul_epu32(f_high, y);
    }
    // The low 52 bits of p1 2^32 + p0: what p1 2^32 puts above bit 63 is a
    // multiple of 2^52 already, so the sum modulo 2^64 keeps them.
    static __m256i low_52(__m256i a, __m256i x, __m256i y) {
        const __m256i low = _mm256_add_epi64(low_product(x, y), _mm256_slli_epi64(high_product(x, y), 32));
        return _mm256_add_epi64(a, _mm256_and_si256(low, splat_half((std::uint64_t{1} << 52) - 1)));
    }
    // floor((p1 + floor(p0 / 2^32)) / 2^20).
    static __m256i high_52(__m256i a, __m256i x, __m256i y) {
        const __m256i sum = _mm256_add_epi64(high_product(x, y), _mm256_srli_epi64(low_product(x, y), 32));
        return _mm256_add_epi64(a, _mm256_srli_epi64(sum, 20));
    }
    // vpmadd52luq, for y below 2^32
    static Vec madd52lo(Vec a, Vec x, Vec y) { return Vec{low_52(a.low, x.low, y.low), low_52(a.high, x.high, y.high)}; }
    // vpmadd52huq, for y below 2^32
    static Vec madd52hi(Vec a, Vec x, Vec y) {
        return Vec{high_52(a.low, x.low, y.low), high_52(a.high, x.high, y.high)};
    }
    static __m256i negative(__m256i x) { return _mm256_cmpgt_epi64(_mm256_setzero_si256(), x); }
    static Mask top_bit(Vec x) { return Vec{negative(x.low), negative(x.high)}; }
    // The lanes where x <= y unsigned, kept as those where it fails (x > y:
    // the flipped ones compared signed), all that masked_and needs of them.
    struct AtMost {
        Vec above;
    };
    static __m256i above_half(__m256i x, __m256i y) {
        const __m256i sign = splat_half(std::uint64_t{1} << 63);
        return _mm256_cmpgt_epi64(_mm256_xor_si256(x, sign), _mm256_xor_si256(y, sign));
    }
    static AtMost at_most(Vec x, Vec y) { return AtMost{Vec{above_half(x.low, y.low), above_half(x.high, y.high)}}; }
    // A mask's lanes are -1 where it holds.
    static Vec sub_one_where(Vec x, Mask k) {
        return Vec{_mm256_add_epi64(x.low, k.low), _mm256_add_epi64(x.high, k.high)};
    }
    // x & (y | ~k), ~k the lanes above the bound.
    static Vec masked_and(Vec x, AtMost k, Vec y) {
        return Vec{_mm256_and_si256(x.low, _mm256_or_si256(y.low, k.above.low)),
                   _mm256_and_si256(x.high, _mm256_or_si256(y.high, k.above.high))};
    }
};

#include "approximation/step_block_body.hpp"

}  // namespace with_avx2

}  // namespace

void step_block_avx2_vector(StepLanes& lanes, std::uint64_t n) { with_avx2::step_block(lanes, n); }

}  // namespace approximation::detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace approximation::detail {

void step_block_avx2(StepLanes& lanes, std::uint64_t n) {
    constexpr std::uint64_t two_32 = std::uint64_t{1} << 32;
    for (unsigned i = 0; i < lanes.count; ++i) {
        if (lanes.d[i] >= two_32) return step_block_scalar(lanes, n);
    }
    step_block_avx2_vector(lanes, n);
}

}  // namespace approximation::detail
