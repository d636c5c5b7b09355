// The vector kernels' one source, walk_kernel_body.hpp, built for any CPU:
// a register is an array of lanes, each operation a loop over them, with the
// meaning the vector kernels' operations have. Four lanes a register are
// the avx2 kernel's layout, eight the avx512 one's; the tests run the body
// in both on every machine, including one that has neither instruction set,
// in the kernels' shapes and in the others. Where the kernels divide, each
// layout has a set that takes the floor of a quotient and one that takes the
// floor plus one, so that both ways the body puts a quotient right are
// taken. A near miss can be planted in any operation (planted_misses.hpp),
// for the tests that show the proof refuses it.
#include <cstdint>

#include "approximation/walk_lanes.hpp"
#include "planted_misses.hpp"
#include "walk_kernel_portable.hpp"

#define ELIMIT_KERNEL
// Pastes the short name onto walk_, so ELIMIT_BODY_SLIP(x) asks planted::is about
// planted::Miss::walk_x. A name used with it needs an enumerator of that spelling, or the build
// stops. It has to be defined ahead of the four includes of the body below.
#define ELIMIT_BODY_SLIP(name) planted::is(planted::Miss::walk_##name)

namespace approximation::detail::portable {

// The lane count is part of the type, so registers of four and of eight lanes cannot be mixed in
// one operation. The sets of equal width share one type, and that type belongs to this namespace:
// argument-dependent lookup therefore considers the functions here in unqualified calls on
// registers. The helpers below take plain words, which a register does not convert to, so they do
// not compete with the sets' less, negative and near_quotient.
template <unsigned lanes>
struct Lanes {
    // Lane i is word i in memory, as load and store copy p[i] to and from it, N words at a time.
    // Unsigned words make add and sub wrap modulo 2^64: 0 - 1 gives 2^64 - 1, which as_signed
    // reads as -1.
    std::uint64_t lane[lanes];
};

// A comparison's answer, kept as a type of its own so that it cannot be passed where a register of
// numbers is expected. Going from one to the other takes bit_of and mask_of_bit.
template <unsigned lanes>
struct Truths {
    // A plain yes or no for each lane, not a word of all ones. bit_of turns it into 1 or 0, and
    // mask_of_bit takes a nonzero word back as true; its planted miss tests bit 1 instead, which
    // is clear in a lane that holds 1.
    bool lane[lanes];
};

// Builds a register by asking op for each lane in turn. op is given the index, not the lane
// values, so one helper serves operations on none, one or several registers, and those that must
// know which lane is the last for left_out. The lane count comes first among the parameters
// because callers spell it out while Op is deduced.
template <unsigned lanes, typename Op>
Lanes<lanes> each(Op op) {
    Lanes<lanes> x{};
    // The results go into a fresh register, so op reads its operands unchanged for all lanes, as a
    // vector instruction would.
    for (unsigned i = 0; i < lanes; ++i) x.lane[i] = op(i);
    return x;
}

// The counterpart of each for comparisons: the same walk over the lanes, with op's answer stored
// as a bool. It returns a mask, which the where operations, choose and any then read lane by lane.
template <unsigned lanes, typename Op>
Truths<lanes> each_truth(Op op) {
    Truths<lanes> m{};
    for (unsigned i = 0; i < lanes; ++i) m.lane[i] = op(i);
    return m;
}

// Keeps the 64 bits and reads them as two's complement: 2^63 - 1 stays as it is, 2^63 becomes
// -2^63 and 2^64 - 1 becomes -1. Comparisons of signed lanes go through it, since the lanes
// themselves are unsigned.
inline std::int64_t as_signed(std::uint64_t x) { return static_cast<std::int64_t>(x); }

using planted::Miss;

// Whether lane i of a register of `lanes` is the one a planted miss leaves
// out.
inline bool left_out(Miss planted, unsigned i, unsigned lanes) { return planted::is(planted) && i == lanes - 1; }

// Compares one lane as signed numbers, so x = 2^64 - 1 and y = 0 gives true, being -1 < 0. The
// sets' own less calls it with the namespace spelled out, because there the bare name means the
// operation on whole registers.
inline bool less(std::uint64_t x, std::uint64_t y) {
    // Differs from the true comparison on equal lanes alone: 5 against 5 gives true here and false
    // below. A test notices this miss only if its data brings two equal lanes together.
    if (planted::is(Miss::walk_less_one_off)) return as_signed(x) <= as_signed(y);
    // Differs from the true comparison only when exactly one of the two has its top bit set: 2^64
    // - 1 against 0 gives false here, where the signed reading gives true. Two lanes with equal
    // top bits compare the same either way.
    if (planted::is(Miss::walk_less_unsigned)) return x < y;
    return as_signed(x) < as_signed(y);
}

// The sign test behind both negative, which gives a mask, and sign_spread, which gives all ones or
// zero, so one planted miss reaches the mask form and the sign-spread form alike. The miss changes
// the answer for a lane of 0 alone, which then counts as negative.
inline bool negative(std::uint64_t x) { return planted::is(Miss::walk_negative_one_off) ? as_signed(x) <= 0 : as_signed(x) < 0; }

// Gives the count to shift by, which is n itself unless the miss is planted: 12 shifted by 2 gives
// 3, and with the miss 12 >> 3 gives 1. C++ leaves a shift of a 64-bit word by 64 or more
// undefined, so the count returned here has to stay below 64, the one raised by the miss included.
inline unsigned shift_right_by(unsigned n) { return planted::is(Miss::walk_shift_right_one_off) ? n + 1 : n; }
// The same for shifts to the left, with a miss of its own so that the two directions can be tested
// apart: 3 shifted by 2 gives 12, and with the miss 24. The limit of 63 on the count returned
// holds here too.
inline unsigned shift_left_by(unsigned n) { return planted::is(Miss::walk_shift_left_one_off) ? n + 1 : n; }

// Picks the half of the first factor that multiply_low_halves uses; the second factor's low half
// is taken there and has no miss. For x = 5 * 2^32 + 7 and y = 3 the product is 7 * 3 = 21, and
// with the miss 5 * 3 = 15. Both factors are below 2^32, so the product fits in 64 bits without
// wrapping.
inline std::uint64_t low_half_of(std::uint64_t x) {
    return planted::is(Miss::walk_multiply_high_half) ? x >> 32 : x & 0xffffffffu;
}

// Divides one lane, unsigned. The sets call it for each lane of a register, so y must be nonzero
// in all of them, even in a lane whose result is not wanted. above is the set's ABOVE, fixed at 0
// or 1 where the operations are expanded.
inline std::uint64_t near_quotient(std::uint64_t x, std::uint64_t y, std::uint64_t above) {
    // With x = 17 and y = 5 this is 3 when above is 0 and 4 when it is 1. The one is added to
    // exact quotients as well: 15 / 5 gives 4 in a set with above 1.
    const std::uint64_t q = x / y + above;
    // Taking above off first makes the miss the floor less one in either kind of set: for 17 / 5
    // it is 2, whether q was 3 or 4. That lies just under the two results allowed. A floor of 0
    // wraps to 2^64 - 1.
    if (planted::is(Miss::walk_quotient_below)) return q - above - 1;
    // The floor plus two, again whatever above is: 5 for 17 / 5, just over the two results
    // allowed.
    if (planted::is(Miss::walk_quotient_two_above)) return q - above + 2;
    return q;
}

}  // namespace approximation::detail::portable

// The operations for a register of N lanes, in the namespace that includes
// the body; each set's shapes leave some unused.
#define ELIMIT_PORTABLE_OPERATIONS(N, ABOVE)                                                                              \
    constexpr unsigned register_lanes = N;                                                                                \
    using Reg = portable::Lanes<N>;                                                                                       \
    using Mask = portable::Truths<N>;                                                                                     \
    [[maybe_unused]] inline Reg load(const std::uint64_t* p) {                                                            \
        return portable::each<N>([&](unsigned i) { return p[i]; });                                                       \
    }                                                                                                                     \
    [[maybe_unused]] inline void store(std::uint64_t* p, Reg x) {                                                         \
        for (unsigned i = 0; i < N; ++i) p[i] = x.lane[i];                                                                \
    }                                                                                                                     \
    [[maybe_unused]] inline Reg splat(std::uint64_t u) {                                                                  \
        return portable::each<N>([&](unsigned) { return u; });                                                            \
    }                                                                                                                     \
    [[maybe_unused]] inline Reg add(Reg x, Reg y) {                                                                       \
        return portable::each<N>([&](unsigned i) { return x.lane[i] + y.lane[i]; });                                      \
    }                                                                                                                     \
    [[maybe_unused]] inline Reg sub(Reg x, Reg y) {                                                                       \
        return portable::each<N>([&](unsigned i) { return x.lane[i] - y.lane[i]; });                                      \
    }                                                                                                                     \
    [[maybe_unused]] inline Reg bits_and(Reg x, Reg y) {                                                                  \
        return portable::each<N>([&](unsigned i) { return x.lane[i] & y.lane[i]; });                                      \
    }                                                                                                                     \
    [[maybe_unused]] inline Reg bits_or(Reg x, Reg y) {                                                                   \
        return portable::each<N>([&](unsigned i) { return x.lane[i] | y.lane[i]; });                                      \
    }                                                                                                                     \
    [[maybe_unused]] inline Reg bits_xor(Reg x, Reg y) {                                                                  \
        if (planted::is(planted::Miss::walk_xor_as_or)) return bits_or(x, y); \
        return portable::each<N>([&](unsigned i) { return x.lane[i] ^ y.lane[i]; });                                      \
    }                                                                                                                     \
    template <unsigned n>                                                                                                 \
    [[maybe_unused]] Reg shift_left(Reg x) {                                                                              \
        return portable::each<N>([&](unsigned i) { return x.lane[i] << portable::shift_left_by(n); });                                             \
    }                                                                                                                     \
    template <unsigned n>                                                                                                 \
    [[maybe_unused]] Reg shift_right(Reg x) {                                                                             \
        return portable::each<N>([&](unsigned i) { return x.lane[i] >> portable::shift_right_by(n); });                                             \
    }                                                                                                                     \
    [[maybe_unused]] inline Reg bits_and_not(Reg x, Reg y) {                                                              \
        return portable::each<N>([&](unsigned i) { return ~x.lane[i] & y.lane[i]; });                                     \
    }                                                                                                                     \
    [[maybe_unused]] inline Reg sign_spread(Reg x) {                                                                      \
        return portable::each<N>([&](unsigned i) { return portable::negative(x.lane[i]) ? ~std::uint64_t{0} : 0; }); \
    }                                                                                                                     \
    [[maybe_unused]] inline Mask less(Reg x, Reg y) {                                                                     \
        return portable::each_truth<N>(                                                                                   \
            [&](unsigned i) { return portable::less(x.lane[i], y.lane[i]); });                 \
    }                                                                                                                     \
    [[maybe_unused]] inline Mask negative(Reg x) {                                                                        \
        return portable::each_truth<N>([&](unsigned i) { return portable::negative(x.lane[i]); });                   \
    }                                                                                                                     \
    [[maybe_unused]] inline Reg add_where(Mask m, Reg x, Reg y) {                                                         \
        return portable::each<N>([&](unsigned i) { return m.lane[i] && !portable::left_out(planted::Miss::walk_add_where_lane_short, i, N) ? x.lane[i] + y.lane[i] : x.lane[i]; });              \
    }                                                                                                                     \
    [[maybe_unused]] inline Reg add_one_where(Mask m, Reg x) {                                                            \
        return portable::each<N>([&](unsigned i) { return x.lane[i] + (m.lane[i] && !portable::left_out(planted::Miss::walk_add_one_lane_short, i, N) ? 1 : 0); });                            \
    }                                                                                                                     \
    [[maybe_unused]] inline Reg sub_one_where(Mask m, Reg x) {                                                            \
        return portable::each<N>([&](unsigned i) { return x.lane[i] - (m.lane[i] && !portable::left_out(planted::Miss::walk_sub_one_lane_short, i, N) ? 1 : 0); });                            \
    }                                                                                                                     \
    [[maybe_unused]] inline Reg choose(Mask m, Reg x, Reg y) {                                                            \
        return portable::each<N>([&](unsigned i) { return m.lane[i] && !portable::left_out(planted::Miss::walk_choose_lane_short, i, N) ? x.lane[i] : y.lane[i]; });                          \
    }                                                                                                                     \
    [[maybe_unused]] inline bool any(Mask m) {                                                                            \
        bool found = false;                                                                                               \
        for (unsigned i = 0; i < N; ++i) found = found || (m.lane[i] && !portable::left_out(planted::Miss::walk_any_lane_short, i, N));                                                      \
        return found;                                                                                                     \
    }                                                                                                                     \
    [[maybe_unused]] inline Reg bit_of(Mask m) {                                                                          \
        return portable::each<N>([&](unsigned i) { return std::uint64_t{m.lane[i] ? 1u : 0u}; });                         \
    }                                                                                                                     \
    [[maybe_unused]] inline Mask mask_of_bit(Reg x) {                                                                     \
        return portable::each_truth<N>([&](unsigned i) { return planted::is(planted::Miss::walk_mask_of_bit_top) ? (x.lane[i] & 2) != 0 : x.lane[i] != 0; });                                       \
    }                                                                                                                     \
    [[maybe_unused]] inline Reg multiply_low_halves(Reg x, Reg y) {                                                       \
        return portable::each<N>([&](unsigned i) { return portable::low_half_of(x.lane[i]) * (y.lane[i] & 0xffffffffu); });      \
    }                                                                                                                     \
    /* The floor of the quotient plus ABOVE, 0 or 1: either the vector kernels may give. */                               \
    [[maybe_unused]] inline Reg near_quotient(Reg x, Reg y) {                                                             \
        return portable::each<N>([&](unsigned i) { return portable::near_quotient(x.lane[i], y.lane[i], ABOVE); });                            \
    }

// The shapes of each block kind (single zones, pairs, pairs with falls),
// form and registers a call, and how single zones keep their ends.
// portable4 and portable8 take the avx2 and avx512 kernels' shapes on
// x86-64; portable4_spreads and portable8_swapped the other forms, other
// numbers of registers and the ends by parity (as the avx512 kernel on
// 32-bit x86), so that every kind runs in both forms in both layouts on
// every machine.
#define ELIMIT_PORTABLE_SHAPES(SINGLES, SINGLE_REGISTERS, ENDS, PAIRS, PAIR_REGISTERS, FALLING, FALLING_REGISTERS) \
    constexpr BlockShape single_shape{Comparisons::SINGLES, SINGLE_REGISTERS, ZoneEnds::ENDS};                     \
    constexpr BlockShape pair_shape{Comparisons::PAIRS, PAIR_REGISTERS};                                     \
    constexpr BlockShape falling_pair_shape{Comparisons::FALLING, FALLING_REGISTERS};

namespace approximation::detail::portable4 {
namespace {
// Expanded before the body is included, since the body is compiled against the names this
// declares, and in an unnamed namespace, so that the four sets stay private to this source file.
// Four lanes, with quotients at their floor. Single zones take 4 registers a call, which is 16
// lanes; both kinds of pairs take 2, which is 8.
ELIMIT_PORTABLE_OPERATIONS(4, 0)
ELIMIT_PORTABLE_SHAPES(masks, 4, kept, masks, 2, masks, 2)
}  // namespace
#include "approximation/walk_kernel_body.hpp"
}  // namespace approximation::detail::portable4

namespace approximation::detail::portable8 {
namespace {
// Eight lanes, with quotients one above their floor, so the two sets with kept ends already cover
// both values of ABOVE. Single zones compare by sign spreads here and the pairs by masks; single
// zones take 32 lanes a call and pairs 16.
ELIMIT_PORTABLE_OPERATIONS(8, 1)
ELIMIT_PORTABLE_SHAPES(sign_spreads, 4, kept, masks, 2, masks, 2)
}  // namespace
#include "approximation/walk_kernel_body.hpp"
}  // namespace approximation::detail::portable8

namespace approximation::detail::portable4_spreads {
namespace {
// Four lanes as in portable4, but with the other ABOVE and the other comparison form for all three
// kinds, so the two sets together cover both forms at this width. The register counts 3, 2 and 1
// make 12, 8 and 4 lanes a call.
ELIMIT_PORTABLE_OPERATIONS(4, 1)
ELIMIT_PORTABLE_SHAPES(sign_spreads, 3, parity, sign_spreads, 2, sign_spreads, 1)
}  // namespace
#include "approximation/walk_kernel_body.hpp"
}  // namespace approximation::detail::portable4_spreads

namespace approximation::detail::portable8_swapped {
namespace {
// Eight lanes, with each kind's form the opposite of its form in portable8, and ABOVE back at 0. A
// change to one set's form or ABOVE needs its partner of the same width changed too, or a form or
// a quotient goes untried at that width. The counts 2, 4 and 3 make 16, 32 and 24 lanes a call.
ELIMIT_PORTABLE_OPERATIONS(8, 0)
ELIMIT_PORTABLE_SHAPES(masks, 2, parity, sign_spreads, 4, sign_spreads, 3)
}  // namespace
#include "approximation/walk_kernel_body.hpp"
}  // namespace approximation::detail::portable8_swapped

#undef ELIMIT_PORTABLE_SHAPES
#undef ELIMIT_PORTABLE_OPERATIONS
#undef ELIMIT_KERNEL
