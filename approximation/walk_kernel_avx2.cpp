// The avx2 kernel of the lanes' walk: walk_kernel_body.hpp's blocks, four
// lanes to a 256-bit register, a mask a register of lanes all ones or all
// zeros. Only the functions marked for avx2 here use it: everything else in
// this file, inline functions of headers included, is built for the
// baseline CPU, so none of it can reach a CPU without avx2 (the program
// calls in here only where the CPU has avx2, kernels.cpp).
//
// What avx2 lacks, and what stands in for it:
// - no unsigned 64-bit comparison: the body compares signed only (its head);
// - no 64-bit multiplication: the body multiplies 32-bit halves;
// - no 64-bit division or conversion to binary64: near_quotient below.
#include <immintrin.h>

#include <cstdint>

#include "approximation/walk_lanes.hpp"

namespace approximation::detail::avx2 {

#define ELIMIT_KERNEL __attribute__((target("avx2")))

namespace {

constexpr unsigned register_lanes = 4;
using Reg = __m256i;
using Mask = __m256i;

ELIMIT_KERNEL inline Reg load(const std::uint64_t* p) { return _mm256_load_si256(reinterpret_cast<const Reg*>(p)); }
ELIMIT_KERNEL inline void store(std::uint64_t* p, Reg x) { _mm256_store_si256(reinterpret_cast<Reg*>(p), x); }
ELIMIT_KERNEL inline Reg splat(std::uint64_t x) { return _mm256_set1_epi64x(static_cast<long long>(x)); }
ELIMIT_KERNEL inline Reg add(Reg x, Reg y) { return _mm256_add_epi64(x, y); }
ELIMIT_KERNEL inline Reg sub(Reg x, Reg y) { return _mm256_sub_epi64(x, y); }
ELIMIT_KERNEL inline Reg bits_and(Reg x, Reg y) { return _mm256_and_si256(x, y); }
ELIMIT_KERNEL inline Reg bits_or(Reg x, Reg y) { return _mm256_or_si256(x, y); }
ELIMIT_KERNEL inline Reg bits_xor(Reg x, Reg y) { return _mm256_xor_si256(x, y); }
template <unsigned n>
ELIMIT_KERNEL inline Reg shift_left(Reg x) { return _mm256_slli_epi64(x, n); }
template <unsigned n>
ELIMIT_KERNEL inline Reg shift_right(Reg x) { return _mm256_srli_epi64(x, n); }
[[maybe_unused]] ELIMIT_KERNEL inline Reg bits_and_not(Reg x, Reg y) { return _mm256_andnot_si256(x, y); }
[[maybe_unused]] ELIMIT_KERNEL inline Reg sign_spread(Reg x) { return _mm256_cmpgt_epi64(_mm256_setzero_si256(), x); }
ELIMIT_KERNEL inline Mask less(Reg x, Reg y) { return _mm256_cmpgt_epi64(y, x); }
[[maybe_unused]] ELIMIT_KERNEL inline Mask negative(Reg x) { return _mm256_cmpgt_epi64(_mm256_setzero_si256(), x); }
[[maybe_unused]] ELIMIT_KERNEL inline Reg add_where(Mask m, Reg x, Reg y) {
    return _mm256_add_epi64(x, _mm256_and_si256(m, y));
}
// A mask's lanes are -1 where it holds.
ELIMIT_KERNEL inline Reg add_one_where(Mask m, Reg x) { return _mm256_sub_epi64(x, m); }
[[maybe_unused]] ELIMIT_KERNEL inline Reg sub_one_where(Mask m, Reg x) { return _mm256_add_epi64(x, m); }
// By the mask's bits rather than a blend: choose(m, 0, x) is then one
// and-not, where a blend's mask takes the compiler two instructions.
[[maybe_unused]] ELIMIT_KERNEL inline Reg choose(Mask m, Reg x, Reg y) {
    return _mm256_or_si256(_mm256_and_si256(m, x), _mm256_andnot_si256(m, y));
}
ELIMIT_KERNEL inline bool any(Mask m) { return _mm256_testz_si256(m, m) == 0; }
ELIMIT_KERNEL inline Reg bit_of(Mask m) { return _mm256_srli_epi64(m, 63); }
ELIMIT_KERNEL inline Mask mask_of_bit(Reg x) { return _mm256_sub_epi64(_mm256_setzero_si256(), x); }
ELIMIT_KERNEL inline Reg multiply_low_halves(Reg x, Reg y) { return _mm256_mul_epu32(x, y); }

// Its comparison yields a register of lanes already, so a sign spread only
// adds a subtraction: masks throughout. Four registers a single-zone call,
// though they spill, overlap the chains best; two a pair call
// (doc/figures.md). On 32-bit x86, with 8 vector registers, the single
// zones keep only their ends' parity on the chain (ZoneEnds), as avx512's.
constexpr BlockShape single_shape{Comparisons::masks, 4, sizeof(void*) < 8 ? ZoneEnds::parity : ZoneEnds::kept};
constexpr BlockShape pair_shape{Comparisons::masks, 2};
constexpr BlockShape falling_pair_shape{Comparisons::masks, 2};

constexpr std::uint64_t two_52_bits = 0x4330000000000000;  // the binary64 2^52

// u + 2^52 as binary64 is exact for u in [0, 2^52): its significand holds u.
ELIMIT_KERNEL inline __m256d as_binary64(Reg u) {
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(u, splat(two_52_bits))),
                         _mm256_castsi256_pd(splat(two_52_bits)));
}

// x and y lie in [1, 2^52), so both are exact in binary64, and so is the
// integer quotient N = floor(x / y), below 2^52. The division's result q
// lies between N and N + 1 whatever the rounding (both are binary64 values
// and rounding is monotonic; an exact quotient is exact), so trunc(q) is N
// or N + 1, and trunc(q) + 2^52 is exact again.
ELIMIT_KERNEL inline Reg near_quotient(Reg x, Reg y) {
    const __m256d q = _mm256_div_pd(as_binary64(x), as_binary64(y));
    const __m256d whole = _mm256_round_pd(q, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    return _mm256_xor_si256(_mm256_castpd_si256(_mm256_add_pd(whole, _mm256_castsi256_pd(splat(two_52_bits)))),
                            splat(two_52_bits));
}

}  // namespace

#include "approximation/walk_kernel_body.hpp"

#undef ELIMIT_KERNEL

}  // namespace approximation::detail::avx2
