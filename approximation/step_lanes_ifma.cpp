// The ifma kernel of the step lanes: the block of step_lanes_ifma_block.hpp
// twice, on the avx512 instructions (64-bit x86, where the build holds the
// kernel) and on portable stand-ins of them that any CPU runs, so that the
// tests check the kernel's logic everywhere. Only the region marked for
// avx512 below may hold its instructions; it includes no header, so no
// inline function of a header is built there for avx512, and everything
// else in this file is built for the target's baseline CPU (the program
// calls in there only where the CPU has avx512 ifma and the kernel has
// proved itself, kernels.cpp).
#include "approximation/step_lanes.hpp"

#include <cstdint>

#include "arithmetic/uint128.hpp"

#if defined(ELIMIT_STEP_IFMA)
#include <immintrin.h>
#endif

namespace approximation::detail {

namespace {

static_assert(most_step_lanes == 32, "the block takes up to four registers of eight lanes");

namespace ifma_stand_in {

constexpr std::uint64_t low_52 = (std::uint64_t{1} << 52) - 1;

// Each operation lane by lane, with the bits of the instruction it stands
// for.
struct Ops {
    struct Vec {
        std::uint64_t lane[8];
    };
    using Mask = unsigned;

    static Vec load(const std::uint64_t* p) {
        Vec x;
        for (int i = 0; i < 8; ++i) x.lane[i] = p[i];
        return x;
    }
    static void store(std::uint64_t* p, const Vec& x) {
        for (int i = 0; i < 8; ++i) p[i] = x.lane[i];
    }
    static Vec splat(std::uint64_t value) {
        Vec x;
        for (int i = 0; i < 8; ++i) x.lane[i] = value;
        return x;
    }
    static Vec add(const Vec& x, const Vec& y) {
        Vec sum;
        for (int i = 0; i < 8; ++i) sum.lane[i] = x.lane[i] + y.lane[i];
        return sum;
    }
    static arithmetic::uint128 product_52(std::uint64_t x, std::uint64_t y) {
        return arithmetic::wide::product<arithmetic::uint128>(x & low_52, y & low_52);
    }
    // vpmadd52luq
    static Vec madd52lo(const Vec& a, const Vec& x, const Vec& y) {
        Vec sum;
        for (int i = 0; i < 8; ++i) {
            sum.lane[i] = a.lane[i] + (arithmetic::wide::low(product_52(x.lane[i], y.lane[i])) & low_52);
        }
        return sum;
    }
    // vpmadd52huq
    static Vec madd52hi(const Vec& a, const Vec& x, const Vec& y) {
        Vec sum;
        for (int i = 0; i < 8; ++i) {
            const arithmetic::uint128 p = product_52(x.lane[i], y.lane[i]);
            sum.lane[i] = a.lane[i] + arithmetic::wide::low(arithmetic::wide::shift_right(p, 52));
        }
        return sum;
    }
    // vpmovq2m
    static Mask top_bit(const Vec& x) {
        Mask k = 0;
        for (int i = 0; i < 8; ++i) k |= static_cast<Mask>(x.lane[i] >> 63) << i;
        return k;
    }
    // vpcmpuq with the predicate less or equal
    static Mask at_most(const Vec& x, const Vec& y) {
        Mask k = 0;
        for (int i = 0; i < 8; ++i) k |= static_cast<Mask>(x.lane[i] <= y.lane[i]) << i;
        return k;
    }
    // vpsubq with a merging mask
    static Vec masked_sub(const Vec& x, Mask k, const Vec& y) {
        Vec r = x;
        for (int i = 0; i < 8; ++i) {
            if (((k >> i) & 1) != 0) r.lane[i] = x.lane[i] - y.lane[i];
        }
        return r;
    }
    // vpandq with a merging mask
    static Vec masked_and(const Vec& x, Mask k, const Vec& y) {
        Vec r = x;
        for (int i = 0; i < 8; ++i) {
            if (((k >> i) & 1) != 0) r.lane[i] = x.lane[i] & y.lane[i];
        }
        return r;
    }
};

#include "approximation/step_lanes_ifma_block.hpp"

}  // namespace ifma_stand_in

}  // namespace

void step_block_ifma_emulated(StepLanes& lanes, std::uint64_t n) { ifma_stand_in::step_block(lanes, n); }

}  // namespace approximation::detail

#if defined(ELIMIT_STEP_IFMA)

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
    static Vec masked_sub(Vec x, Mask k, Vec y) { return _mm512_mask_sub_epi64(x, k, x, y); }
    static Vec masked_and(Vec x, Mask k, Vec y) { return _mm512_mask_and_epi64(x, k, x, y); }
};

#include "approximation/step_lanes_ifma_block.hpp"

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
