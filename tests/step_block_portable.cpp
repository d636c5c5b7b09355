// The step lanes' vector block on portable stand-ins of the ifma
// instructions: the same block the ifma and avx2 kernels run, on any CPU,
// so that the tests check the block's logic everywhere.
#include "step_block_portable.hpp"

#include <cstdint>

#include "approximation/step_lanes.hpp"
#include "arithmetic/uint128.hpp"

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
    // vpsubq of ones with a merging mask
    static Vec sub_one_where(const Vec& x, Mask k) {
        Vec r = x;
        for (int i = 0; i < 8; ++i) {
            if (((k >> i) & 1) != 0) r.lane[i] = x.lane[i] - 1;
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

void step_block_portable(StepLanes& lanes, std::uint64_t n) { ifma_stand_in::step_block(lanes, n); }

}  // namespace approximation::detail
