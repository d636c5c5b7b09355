// The neon kernel of the lanes' walk: walk_kernel_body.hpp's blocks, two
// lanes to a 128-bit register, a mask a register of lanes all ones or all
// zeros. Advanced SIMD is part of every aarch64 CPU, so nothing here is
// marked for a wider target than the baseline, and the program may call in
// here on any aarch64 CPU once the kernel has proved itself (kernels.cpp).
//
// What stands in for what the body asks:
// - the signed 64-bit comparisons are the instructions themselves (cmgt);
// - no 64-bit multiplication of vectors: the body multiplies 32-bit halves,
//   a widening multiplication of the registers' narrowed halves (umull);
// - the division is binary64's own, and its conversions exact (near_quotient).
#include <arm_neon.h>

#include <cstdint>

#include "approximation/walk_lanes.hpp"

namespace approximation::detail::neon {

#define ELIMIT_KERNEL

namespace {

constexpr unsigned register_lanes = 2;
using Reg = uint64x2_t;
using Mask = uint64x2_t;

inline int64x2_t as_signed(Reg x) { return vreinterpretq_s64_u64(x); }

inline Reg load(const std::uint64_t* p) { return vld1q_u64(p); }
inline void store(std::uint64_t* p, Reg x) { vst1q_u64(p, x); }
inline Reg splat(std::uint64_t x) { return vdupq_n_u64(x); }
inline Reg add(Reg x, Reg y) { return vaddq_u64(x, y); }
inline Reg sub(Reg x, Reg y) { return vsubq_u64(x, y); }
inline Reg bits_and(Reg x, Reg y) { return vandq_u64(x, y); }
inline Reg bits_or(Reg x, Reg y) { return vorrq_u64(x, y); }
inline Reg bits_xor(Reg x, Reg y) { return veorq_u64(x, y); }
template <unsigned n>
inline Reg shift_left(Reg x) { return vshlq_n_u64(x, n); }
template <unsigned n>
inline Reg shift_right(Reg x) { return vshrq_n_u64(x, n); }
inline Reg bits_and_not(Reg x, Reg y) { return vbicq_u64(y, x); }
inline Reg sign_spread(Reg x) { return vreinterpretq_u64_s64(vshrq_n_s64(as_signed(x), 63)); }
inline Mask less(Reg x, Reg y) { return vcltq_s64(as_signed(x), as_signed(y)); }
inline Mask negative(Reg x) { return vcltzq_s64(as_signed(x)); }
inline Reg add_where(Mask m, Reg x, Reg y) { return vaddq_u64(x, vandq_u64(m, y)); }
// A mask's lanes are -1 where it holds.
inline Reg add_one_where(Mask m, Reg x) { return vsubq_u64(x, m); }
inline Reg sub_one_where(Mask m, Reg x) { return vaddq_u64(x, m); }
inline Reg choose(Mask m, Reg x, Reg y) { return vbslq_u64(m, x, y); }
inline bool any(Mask m) { return vmaxvq_u32(vreinterpretq_u32_u64(m)) != 0; }
inline Reg bit_of(Mask m) { return vshrq_n_u64(m, 63); }
inline Mask mask_of_bit(Reg x) { return vtstq_u64(x, x); }
inline Reg multiply_low_halves(Reg x, Reg y) { return vmull_u32(vmovn_u64(x), vmovn_u64(y)); }

// Its comparison yields a register of lanes, as avx2's does: masks
// throughout. aarch64 has 32 vector registers, so four registers a
// single-zone call stay in registers, and two a pair call (chosen as for
// avx2: under emulation the speed cannot be measured, doc/figures.md).
constexpr BlockShape single_shape{Comparisons::masks, 4};
constexpr BlockShape pair_shape{Comparisons::masks, 2};
constexpr BlockShape falling_pair_shape{Comparisons::masks, 2};

// x and y lie in [1, 2^52), so both convert to binary64 exactly, and so is
// the integer quotient N = floor(x / y), below 2^52. The division's result
// q lies between N and N + 1 whatever the rounding (both are binary64 values
// and rounding is monotonic; an exact quotient is exact), and the conversion
// back truncates: N or N + 1.
inline Reg near_quotient(Reg x, Reg y) { return vcvtq_u64_f64(vdivq_f64(vcvtq_f64_u64(x), vcvtq_f64_u64(y))); }

}  // namespace

#include "approximation/walk_kernel_body.hpp"

#undef ELIMIT_KERNEL

}  // namespace approximation::detail::neon
