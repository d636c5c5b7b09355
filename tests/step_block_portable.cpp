// The step lanes' vector block on portable stand-ins of the ifma
// instructions: the same block the ifma and avx2 kernels run, on any CPU,
// so that the tests check the block's logic everywhere. A near miss can be
// planted in any operation (planted_misses.hpp), for the tests that show
// the proof refuses it.
#include "step_block_portable.hpp"

#include <cstdint>

#include "approximation/step_lanes.hpp"
#include "arithmetic/uint128.hpp"
#include "planted_misses.hpp"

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
    static std::uint64_t low_bits(const arithmetic::uint128& p) {
        if (planted::is(planted::Miss::step_high_for_low)) return high_bits(p);
        const std::uint64_t mask = planted::is(planted::Miss::step_low_mask_short) ? low_52 >> 1 : low_52;
        return arithmetic::wide::low(p) & mask;
    }
    static std::uint64_t high_bits(const arithmetic::uint128& p) {
        const unsigned shift = planted::is(planted::Miss::step_high_shift_one_off) ? 53 : 52;
        return arithmetic::wide::low(arithmetic::wide::shift_right(p, shift));
    }
    // The last lane of a register, where a planted miss leaves it out.
    static bool left_out(planted::Miss planted, int i) { return planted::is(planted) && i == 7; }
    // vpmadd52luq
    static Vec madd52lo(const Vec& a, const Vec& x, const Vec& y) {
        Vec sum;
        for (int i = 0; i < 8; ++i) {
            sum.lane[i] = a.lane[i] + low_bits(product_52(x.lane[i], y.lane[i]));
        }
        return sum;
    }
    // vpmadd52huq
    static Vec madd52hi(const Vec& a, const Vec& x, const Vec& y) {
        Vec sum;
        for (int i = 0; i < 8; ++i) {
            const arithmetic::uint128 p = product_52(x.lane[i], y.lane[i]);
            const bool swapped = planted::is(planted::Miss::step_low_for_high);
            sum.lane[i] = a.lane[i] + (swapped ? arithmetic::wide::low(p) & low_52 : high_bits(p));
        }
        return sum;
    }
    // vpmovq2m
    static Mask top_bit(const Vec& x) {
        Mask k = 0;
        const unsigned top = planted::is(planted::Miss::step_top_bit_one_off) ? 62 : 63;
        for (int i = 0; i < 8; ++i) k |= static_cast<Mask>((x.lane[i] >> top) & 1) << i;
        return k;
    }
    // vpcmpuq with the predicate less or equal
    static Mask at_most(const Vec& x, const Vec& y) {
        Mask k = 0;
        for (int i = 0; i < 8; ++i) {
            bool holds = x.lane[i] <= y.lane[i];
            if (planted::is(planted::Miss::step_at_most_one_off)) holds = x.lane[i] < y.lane[i];
            if (planted::is(planted::Miss::step_at_most_signed)) {
                holds = static_cast<std::int64_t>(x.lane[i]) <= static_cast<std::int64_t>(y.lane[i]);
            }
            k |= static_cast<Mask>(holds) << i;
        }
        return k;
    }
    // vpsubq of ones with a merging mask
    static Vec sub_one_where(const Vec& x, Mask k) {
        Vec r = x;
        for (int i = 0; i < 8; ++i) {
            if (((k >> i) & 1) != 0 && !left_out(planted::Miss::step_sub_one_where_lane_short, i)) {
                r.lane[i] = x.lane[i] - 1;
            }
        }
        return r;
    }
    // vpandq with a merging mask
    static Vec masked_and(const Vec& x, Mask k, const Vec& y) {
        Vec r = x;
        for (int i = 0; i < 8; ++i) {
            if (((k >> i) & 1) != 0 && !left_out(planted::Miss::step_masked_and_lane_short, i)) {
                r.lane[i] = x.lane[i] & y.lane[i];
            }
        }
        return r;
    }
};

#include "approximation/step_block_body.hpp"

}  // namespace ifma_stand_in

}  // namespace

void step_block_portable(StepLanes& lanes, std::uint64_t n) { ifma_stand_in::step_block(lanes, n); }

}  // namespace approximation::detail
