#include "approximation/step_lanes.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/binade_chain.hpp"
#include "arithmetic/binary64.hpp"
#include "arithmetic/uint128.hpp"

// Why a block needs no test. From m at or below the binade's limit the
// increment is floor(m d / 2^52) or one more (binade_increment), at most
// floor(limit d / 2^52) + 1, which is below most_increment = that + 1. So a
// lane at m takes n <= (limit - m) / most_increment steps in a row each from
// at most the limit: after k < n of them m has grown by at most
// k (most_increment - 1) < limit - m. A lane with no such step left goes up
// to its limit and across it here, on the scalar chain (BinadeChain::cross,
// the general operation), and then on in the binade above, whose limit is
// the same: it depends on d alone.
namespace approximation {

namespace {

namespace binary64 = arithmetic::binary64;
using Chain = detail::BinadeChain<>;

// Multiplications in a round, all lanes together: about a third of a
// millisecond for one lane alone, whose steps wait on each other.
constexpr std::uint64_t most_round_multiplications = std::uint64_t{1} << 17;

// Chains interleaved at most, and so the rows of a task for the scalar
// kernel: a step of one chain alone waits on its product, and eight keep a
// 64-bit CPU's multiplier busy (rows 2 to 93 on one thread of x86-64,
// elimit_step_lanes_bench: 1.41 ns a multiplication for two chains, 0.95
// for four, 0.91 for six, 0.83 for eight). A 32-bit CPU forms each 128-bit
// product from 32-bit halves in its few registers, and more chains than two
// only spill them (i686, rows 2 to 20: 6.7 ns for two, 10.0 for eight).
constexpr unsigned chains_interleaved = sizeof(void*) == 8 ? 8 : 2;

// A lane done with product e: from now on the blocks step it by nothing.
void finish(StepLanes& lanes, unsigned i, double e) {
    lanes.e[i] = e;
    lanes.done[i] = true;
    lanes.left[i] = 0;
    lanes.m[i] = binary64::implicit_bit;
    lanes.d[i] = 0;
}

// The steps a lane at m can take in a block with no test.
std::uint64_t steps_ahead(const StepLanes& lanes, unsigned i) {
    const std::uint64_t m = lanes.m[i];
    const std::uint64_t limit = lanes.limit[i];
    const std::uint64_t ahead = m <= limit ? (limit - m) / lanes.most_increment[i] : 0;
    return std::min(ahead, lanes.left[i]);
}

// The steps lane i takes in this round's block: 0 when it is done, or when
// it takes no block this round. A lane with no step ahead goes up to its
// limit and across it here, once a round at most. That is a few steps: the
// lane is less than most_increment (at most 2d + 2) short of its limit, and
// each step from m at least 2^52 adds at least d.
std::uint64_t round_steps(StepLanes& lanes, unsigned i) {
    if (lanes.done[i]) return 0;
    const std::uint64_t ahead = steps_ahead(lanes, i);
    if (ahead != 0) return ahead;
    Chain chain{detail::ChainFactor{lanes.factor[i], lanes.fraction[i], lanes.limit[i]}, lanes.exponent_bits[i],
                lanes.m[i]};
    lanes.left[i] -= chain.steps_inside(lanes.left[i]);
    if (lanes.left[i] == 0) {
        finish(lanes, i, chain.value());
        return 0;
    }
    double product = 0;
    --lanes.left[i];
    if (!chain.cross(product)) {
        // An overflow: from a positive normal product by a factor in [1, 2)
        // the step that leaves the integer form gives infinity, which every
        // further step keeps.
        finish(lanes, i, product);
        return 0;
    }
    lanes.m[i] = chain.m;
    lanes.exponent_bits[i] = chain.exponent_bits;
    if (lanes.left[i] == 0) {
        finish(lanes, i, chain.value());
        return 0;
    }
    return steps_ahead(lanes, i);
}

}  // namespace

unsigned step_lanes_per_task(StepKernel kernel) {
    if (kernel == StepKernel::scalar) return chains_interleaved;
    return kernel == StepKernel::avx2 ? 16 : most_step_lanes;
}

void start_step_lanes(StepLanes& lanes, StepKernel kernel) { start_step_lanes_with(lanes, detail::step_block_of(kernel)); }

void start_step_lanes_with(StepLanes& lanes, detail::StepBlock block) {
    for (unsigned i = 0; i < most_step_lanes; ++i) {
        lanes.m[i] = binary64::implicit_bit;
        lanes.d[i] = 0;
        lanes.fraction[i] = 0;
        lanes.limit[i] = 0;
        lanes.most_increment[i] = 1;
        lanes.left[i] = 0;
        lanes.exponent_bits[i] = 0;
        lanes.factor[i] = 1.0;
        lanes.e[i] = 0.0;
        lanes.done[i] = true;
    }
    lanes.count = 0;
    lanes.block = block != nullptr ? block : detail::step_block_scalar;
}

bool add_step_lane(StepLanes& lanes, double e, double factor, std::uint64_t count) {
    if (lanes.count == most_step_lanes || !detail::in_integer_form(e, factor)) return false;
    const unsigned i = lanes.count++;
    const detail::ChainFactor f = detail::chain_factor(factor);
    const std::uint64_t bits = arithmetic::binary64_bits(e);
    lanes.m[i] = binary64::significand(bits);
    lanes.d[i] = 0;
    lanes.fraction[i] = f.d;
    lanes.limit[i] = f.limit;
    // floor(limit d / 2^52) + 2: limit d is below 2^105.
    const arithmetic::uint128 top = arithmetic::wide::product<arithmetic::uint128>(f.limit, f.d);
    lanes.most_increment[i] = arithmetic::wide::low(arithmetic::wide::shift_right(top, 52)) + 2;
    lanes.left[i] = count;
    lanes.exponent_bits[i] = bits & binary64::exponent_mask;
    lanes.factor[i] = factor;
    lanes.done[i] = false;
    // The factor 1 keeps every product as it is.
    if (f.d == 0 || count == 0) finish(lanes, i, e);
    return true;
}

bool step_lanes_round(StepLanes& lanes) {
    std::uint64_t n = ~std::uint64_t{0};
    unsigned in_block = 0;
    bool going = false;
    for (unsigned i = 0; i < lanes.count; ++i) {
        const std::uint64_t steps = round_steps(lanes, i);
        going = going || !lanes.done[i];
        lanes.d[i] = steps == 0 ? 0 : lanes.fraction[i];
        if (steps == 0) continue;
        n = std::min(n, steps);
        ++in_block;
    }
    if (in_block == 0) return going;
    n = std::min(n, std::max<std::uint64_t>(most_round_multiplications / in_block, 1));
    lanes.block(lanes, n);
    for (unsigned i = 0; i < lanes.count; ++i) {
        if (lanes.d[i] == 0) continue;
        lanes.left[i] -= n;
        if (lanes.left[i] == 0) finish(lanes, i, detail::compose(lanes.exponent_bits[i], lanes.m[i]));
    }
    return true;
}

namespace detail {

namespace {

// n integer steps of the K chains of the lanes given, interleaved: each step
// of one chain waits on its product, and the others' go on meanwhile.
template <unsigned K>
void interleaved_steps(StepLanes& lanes, const unsigned* lane, std::uint64_t n) {
    std::uint64_t m[K];
    std::uint64_t d[K];
    for (unsigned k = 0; k < K; ++k) {
        m[k] = lanes.m[lane[k]];
        d[k] = lanes.d[lane[k]];
    }
    for (std::uint64_t step = 0; step < n; ++step) {
        for (unsigned k = 0; k < K; ++k) m[k] += binade_increment(m[k], d[k]);
    }
    for (unsigned k = 0; k < K; ++k) lanes.m[lane[k]] = m[k];
}

using InterleavedSteps = void (*)(StepLanes&, const unsigned*, std::uint64_t);

// interleaved_steps<K> at K - 1, for K from 1 to chains_interleaved.
template <unsigned... K>
constexpr auto steps_table(std::integer_sequence<unsigned, K...>) {
    return std::array<InterleavedSteps, sizeof...(K)>{interleaved_steps<K + 1>...};
}
constexpr auto steps_of = steps_table(std::make_integer_sequence<unsigned, chains_interleaved>{});

}  // namespace

void step_block_scalar(StepLanes& lanes, std::uint64_t n) {
    unsigned group[chains_interleaved];
    unsigned filled = 0;
    for (unsigned i = 0; i < lanes.count; ++i) {
        if (lanes.d[i] == 0) continue;
        group[filled++] = i;
        if (filled == chains_interleaved) {
            steps_of[chains_interleaved - 1](lanes, group, n);
            filled = 0;
        }
    }
    if (filled != 0) steps_of[filled - 1](lanes, group, n);
}

}  // namespace detail

}  // namespace approximation
