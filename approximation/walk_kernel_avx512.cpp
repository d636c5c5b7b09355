// The avx512 kernel of the lanes' walk: walk_kernel_body.hpp's blocks, eight
// lanes to a 512-bit register, a mask one of the mask registers. It takes
// avx512f alone. Only the functions marked for it here use it: everything
// else in this file, inline functions of headers included, is built for the
// baseline CPU, so none of it can reach a CPU without avx512f (the program
// calls in here only where the CPU has it and the system saves its
// registers, kernels.cpp).
#include <immintrin.h>

#include <cstdint>

#include "approximation/walk_lanes.hpp"

namespace approximation::detail::avx512 {

#define ELIMIT_KERNEL __attribute__((target("avx512f")))

namespace {

constexpr unsigned register_lanes = 8;
using Reg = __m512i;
using Mask = __mmask8;

// Every lane. The unmasked forms of some operations leave GCC 12 warning of
// an unset register inside its own header; the masked ones with every lane
// set are the same instructions.
constexpr Mask every = 0xff;

ELIMIT_KERNEL inline Reg load(const std::uint64_t* p) { return _mm512_load_si512(p); }
ELIMIT_KERNEL inline void store(std::uint64_t* p, Reg x) { _mm512_store_si512(p, x); }
ELIMIT_KERNEL inline Reg splat(std::uint64_t x) { return _mm512_set1_epi64(static_cast<long long>(x)); }
ELIMIT_KERNEL inline Reg add(Reg x, Reg y) { return _mm512_add_epi64(x, y); }
ELIMIT_KERNEL inline Reg sub(Reg x, Reg y) { return _mm512_sub_epi64(x, y); }
ELIMIT_KERNEL inline Reg bits_and(Reg x, Reg y) { return _mm512_and_si512(x, y); }
ELIMIT_KERNEL inline Reg bits_or(Reg x, Reg y) { return _mm512_or_si512(x, y); }
ELIMIT_KERNEL inline Reg bits_xor(Reg x, Reg y) { return _mm512_xor_si512(x, y); }
template <unsigned n>
ELIMIT_KERNEL inline Reg shift_left(Reg x) { return _mm512_maskz_slli_epi64(every, x, n); }
template <unsigned n>
ELIMIT_KERNEL inline Reg shift_right(Reg x) { return _mm512_maskz_srli_epi64(every, x, n); }
[[maybe_unused]] ELIMIT_KERNEL inline Reg bits_and_not(Reg x, Reg y) { return _mm512_maskz_andnot_epi64(every, x, y); }
[[maybe_unused]] ELIMIT_KERNEL inline Reg sign_spread(Reg x) { return _mm512_maskz_srai_epi64(every, x, 63); }
ELIMIT_KERNEL inline Mask less(Reg x, Reg y) { return _mm512_cmplt_epi64_mask(x, y); }
[[maybe_unused]] ELIMIT_KERNEL inline Mask negative(Reg x) {
    return _mm512_cmplt_epi64_mask(x, _mm512_setzero_si512());
}
[[maybe_unused]] ELIMIT_KERNEL inline Reg add_where(Mask m, Reg x, Reg y) { return _mm512_mask_add_epi64(x, m, x, y); }
ELIMIT_KERNEL inline Reg add_one_where(Mask m, Reg x) { return _mm512_mask_add_epi64(x, m, x, splat(1)); }
[[maybe_unused]] ELIMIT_KERNEL inline Reg sub_one_where(Mask m, Reg x) {
    return _mm512_mask_sub_epi64(x, m, x, splat(1));
}
[[maybe_unused]] ELIMIT_KERNEL inline Reg choose(Mask m, Reg x, Reg y) { return _mm512_mask_blend_epi64(m, y, x); }
ELIMIT_KERNEL inline bool any(Mask m) { return m != 0; }
ELIMIT_KERNEL inline Reg bit_of(Mask m) { return _mm512_maskz_mov_epi64(m, splat(1)); }
ELIMIT_KERNEL inline Mask mask_of_bit(Reg x) { return _mm512_test_epi64_mask(x, x); }
ELIMIT_KERNEL inline Reg multiply_low_halves(Reg x, Reg y) { return _mm512_maskz_mul_epu32(every, x, y); }

// A comparison into a mask register and an operation under that mask take
// some 9 cycles on the chain here, against 2 for a sign spread and its use:
// single zones, bound by that latency, compare by sign spreads and carry
// four registers a call. The pairs' chains are bound by their operations'
// count, which the spreads raise: masks and two registers (doc/figures.md).
// On 32-bit x86, with 8 vector registers, the single zones keep only their
// ends' parity on the chain (ZoneEnds): fewer registers go to the stack.
// With 32 registers that costs x86-64 an operation a zone (doc/figures.md).
constexpr BlockShape single_shape{Comparisons::sign_spreads, 4,
                                  sizeof(void*) < 8 ? ZoneEnds::parity : ZoneEnds::kept};
constexpr BlockShape pair_shape{Comparisons::masks, 2};
constexpr BlockShape falling_pair_shape{Comparisons::masks, 2};

constexpr std::uint64_t two_52_bits = 0x4330000000000000;  // the binary64 2^52

// u + 2^52 as binary64 is exact for u in [0, 2^52): its significand holds u.
ELIMIT_KERNEL inline __m512d as_binary64(Reg u) {
    return _mm512_sub_pd(_mm512_castsi512_pd(_mm512_or_si512(u, splat(two_52_bits))),
                         _mm512_castsi512_pd(splat(two_52_bits)));
}

// As in the avx2 kernel: x and y exact in binary64, their quotient between
// N = floor(x / y) and N + 1 whatever the rounding, its truncation N or
// N + 1 and that plus 2^52 exact.
ELIMIT_KERNEL inline Reg near_quotient(Reg x, Reg y) {
    const __m512d q = _mm512_div_pd(as_binary64(x), as_binary64(y));
    const __m512d whole = _mm512_maskz_roundscale_pd(every, q, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    return _mm512_xor_si512(_mm512_castpd_si512(_mm512_add_pd(whole, _mm512_castsi512_pd(splat(two_52_bits)))),
                            splat(two_52_bits));
}

}  // namespace

#include "approximation/walk_kernel_body.hpp"

#undef ELIMIT_KERNEL

}  // namespace approximation::detail::avx512
