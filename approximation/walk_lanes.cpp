#include "approximation/walk_lanes.hpp"

#include <algorithm>
#include <type_traits>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/binade_chain.hpp"
#include "approximation/chain_method.hpp"
#include "approximation/product_by_runs.hpp"
#include "approximation/zones.hpp"
#include "arithmetic/binary64.hpp"
#include "arithmetic/uint128.hpp"

// The lanes' walk. Each lane is the scalar walk of continue_by_walk_in, its
// steps in another order: outside a block it goes by runs from its point to
// the next zone entry (steps_to_entry), or across a power of two by the
// general operation, and from an entry where a block
// applies (walk_entry, pairs_from, singles_from) it takes the block's zones in
// one or more blocks, each no longer than single_block_length or
// pair_block_length allows at its start. A block taken in several shorter
// blocks is the same block: each starts where the last ended, with as many
// zones as the count surely covers from there. Only the order in which the
// lanes go differs from walking them one after another, and lanes share
// nothing but the kernel's registers.
namespace approximation {

namespace {

using Wide = arithmetic::uint128;
namespace binary64 = arithmetic::binary64;

// Zones in one round, in all its lanes together: about 0.05 ms in the avx2
// kernel, 0.5 ms at most in the scalar one.
constexpr std::uint64_t zones_per_round = std::uint64_t{1} << 18;

// Lanes per call of the avx2 kernel. Measured (elimit_runs_bench, best of
// three, ns per zone and lane) with 4 / 8 / 16 lanes, one, two and four
// registers a quantity: single zones 0.66 / 0.54-0.57 / 0.58, pairs
// 0.81-0.85 / 0.75-0.79 / 0.74-0.79. Four lanes wait on one chain of
// dependent operations; from eight on the operations' throughput bounds it,
// and sixteen spill more.
constexpr unsigned avx2_lanes_per_call = 8;

// The lane's end by the general operation, from product with count steps to
// take: a chain that has left the integer form.
void end_by_general_operation(WalkLane& lane, double product, std::uint64_t count) {
    lane.e = detail::continue_by_general_operation(product, lane.walk.factor.value, count);
    lane.left = 0;
    lane.state = LaneState::done;
}

// By runs to the next entry from which a block goes on, or to the lane's end:
// continue_by_walk_in's slow path.
void settle(WalkLane& lane) {
    detail::BinadeChain<Wide>& chain = lane.chain;
    while (lane.left != 0) {
        detail::WalkPoint point{};
        if (detail::walk_entry<Wide>(lane.walk, chain.m, lane.left, point)) {
            if (detail::pairs_from(lane.walk, point.zone)) {
                lane.pairs = detail::zone_pairs_at<Wide>(lane.walk, point);
                if (detail::pair_block_length(lane.walk, lane.pairs) != 0) {
                    lane.state = LaneState::pairs;
                    return;
                }
            } else if (detail::singles_from(lane.walk, point.zone)) {
                lane.singles = detail::single_zones_at<Wide>(lane.walk, point);
                if (detail::single_block_length(lane.walk, lane.singles) != 0) {
                    lane.state = LaneState::singles;
                    return;
                }
            }
        }
        double product = 0;
        if (!chain.inside()) {
            --lane.left;
            if (!chain.cross(product)) return end_by_general_operation(lane, product, lane.left);
            continue;
        }
        const detail::Zone zone = detail::locate<Wide>(chain.m, lane.walk.factor.d);
        std::uint64_t slow = std::min(detail::steps_to_entry(lane.walk, chain.m, zone), lane.left);
        lane.left -= slow;
        if (!detail::runs_from<Wide>(chain, zone, slow, product)) {
            return end_by_general_operation(lane, product, lane.left + slow);
        }
    }
    lane.e = chain.value();
    lane.state = LaneState::done;
}

void leave_block(WalkLane& lane, const detail::WalkPoint& point) {
    lane.chain.m = point.start + point.offset;
    lane.left = point.left;
    lane.state = LaneState::settling;
}

// The block lengths left in lane's block, 0 where it has ended.
std::uint64_t block_length(const WalkLane& lane) {
    switch (lane.state) {
    case LaneState::singles:
        return detail::single_block_length(lane.walk, lane.singles);
    case LaneState::pairs:
        return detail::pair_block_length(lane.walk, lane.pairs);
    case LaneState::settling:
    case LaneState::done:
        break;
    }
    return 0;
}

void end_block(WalkLane& lane) {
    if (lane.state == LaneState::singles) leave_block(lane, detail::point_of(lane.walk, lane.singles));
    if (lane.state == LaneState::pairs) leave_block(lane, detail::point_of(lane.pairs));
}

// The lanes of one regime, and the zones (pairs) of their next block.
struct Group {
    WalkLane* lane[most_lanes];
    unsigned count;
    std::uint64_t n;
};

void scalar_singles(WalkLane& lane, std::uint64_t n) {
    detail::SingleZones& zones = lane.singles;
    if (8 * lane.walk.tie_width < zones.zone) {
        detail::walk_single_block<true>(lane.walk, zones, zones.zone + n - 1);
    } else {
        detail::walk_single_block<false>(lane.walk, zones, zones.zone + n - 1);
    }
}

void scalar_pairs(WalkLane& lane, std::uint64_t n) {
    detail::walk_pair_block(lane.walk, lane.pairs, lane.pairs.zone + 2 * (n - 1));
}

#if defined(ELIMIT_WALK_AVX2)

// The group's lanes through the avx2 kernel, in calls of a whole number of
// registers: a call short of lanes fills its last register with copies of a
// lane, whose results are dropped.
template <typename State>
void avx2_blocks(WalkLane* const lane[], unsigned count, std::uint64_t n) {
    constexpr bool pairs = std::is_same_v<State, detail::ZonePairs>;
    for (unsigned first = 0; first < count; first += avx2_lanes_per_call) {
        const unsigned taken = std::min(count - first, avx2_lanes_per_call);
        const unsigned width = (taken + 3) / 4 * 4;
        const detail::ZoneWalk* walks[avx2_lanes_per_call];
        State* states[avx2_lanes_per_call];
        State spare[3];
        for (unsigned i = 0; i < width; ++i) {
            WalkLane& source = *lane[first + (i < taken ? i : 0)];
            walks[i] = &source.walk;
            State& state = [&]() -> State& {
                if constexpr (pairs) {
                    return source.pairs;
                } else {
                    return source.singles;
                }
            }();
            if (i < taken) {
                states[i] = &state;
            } else {
                spare[i - taken] = state;
                states[i] = &spare[i - taken];
            }
        }
        if constexpr (pairs) {
            detail::walk_pair_blocks_avx2(walks, states, width, n);
        } else {
            detail::walk_single_blocks_avx2(walks, states, width, n);
        }
    }
}

void avx2_group(Group& group, bool pairs) {
    if (!pairs) {
        avx2_blocks<detail::SingleZones>(group.lane, group.count, group.n);
        return;
    }
    // Pairs whose quotients the kernel does not take go one at a time.
    WalkLane* fitting[most_lanes];
    unsigned fit = 0;
    for (unsigned i = 0; i < group.count; ++i) {
        WalkLane& lane = *group.lane[i];
        if (detail::pairs_fit_avx2(lane.walk, lane.pairs)) {
            fitting[fit++] = &lane;
        } else {
            scalar_pairs(lane, group.n);
        }
    }
    avx2_blocks<detail::ZonePairs>(fitting, fit, group.n);
}

#endif

void run_group(Group& group, bool pairs, WalkKernel kernel) {
#if defined(ELIMIT_WALK_AVX2)
    if (kernel == WalkKernel::avx2) {
        avx2_group(group, pairs);
        return;
    }
#endif
    (void)kernel;
    for (unsigned i = 0; i < group.count; ++i) {
        if (pairs) {
            scalar_pairs(*group.lane[i], group.n);
        } else {
            scalar_singles(*group.lane[i], group.n);
        }
    }
}

// The lanes in the regime, with the shortest block among them, no longer
// than a round's zones allow.
Group group_of(WalkLanes& lanes, LaneState regime) {
    Group group{};
    group.n = ~std::uint64_t{0};
    for (unsigned i = 0; i < lanes.count; ++i) {
        WalkLane& lane = lanes.lane[i];
        if (lane.state != regime) continue;
        group.lane[group.count++] = &lane;
        group.n = std::min(group.n, block_length(lane));
    }
    const std::uint64_t zones_per_block = regime == LaneState::pairs ? 2 : 1;
    const std::uint64_t most = std::max<std::uint64_t>(zones_per_round / (zones_per_block * group.count), 1);
    group.n = std::min(group.n, most);
    return group;
}

}  // namespace

bool kernel_built(WalkKernel kernel) {
#if defined(ELIMIT_WALK_AVX2)
    if (kernel == WalkKernel::avx2) return true;
#endif
    return kernel == WalkKernel::scalar;
}

WalkKernel widest_walk_kernel() {
#if defined(ELIMIT_WALK_AVX2)
    // The compiler's check of the CPU's feature flags; for avx2 it also
    // asks whether the system saves the 256-bit registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return WalkKernel::avx2;
#endif
    return WalkKernel::scalar;
}

void start_lanes(WalkLanes& lanes, WalkKernel kernel) {
    lanes.count = 0;
    lanes.kernel = kernel_built(kernel) ? kernel : WalkKernel::scalar;
}

bool add_lane(WalkLanes& lanes, double e, double factor, std::uint64_t count) {
    // A factor walked for long enough counts: the zones fit the walk.
    if (lanes.count == most_lanes || chain_method(factor, ~std::uint64_t{0}) != ChainMethod::walk) return false;
    WalkLane& lane = lanes.lane[lanes.count];
    lane = WalkLane{};
    lane.walk = detail::prepare_walk<Wide>(detail::chain_factor<Wide>(factor));
    lane.left = count;
    lane.state = LaneState::settling;
    ++lanes.count;
    if (!detail::in_integer_form(e, factor)) {
        end_by_general_operation(lane, e, count);
    } else {
        lane.chain = detail::BinadeChain<Wide>::start(e, lane.walk.factor);
    }
    return true;
}

bool walk_lanes_round(WalkLanes& lanes) {
    unsigned in_singles = 0;
    unsigned in_pairs = 0;
    for (unsigned i = 0; i < lanes.count; ++i) {
        WalkLane& lane = lanes.lane[i];
        if (lane.state == LaneState::singles || lane.state == LaneState::pairs) {
            if (block_length(lane) == 0) end_block(lane);
        }
        if (lane.state == LaneState::settling) settle(lane);
        in_singles += lane.state == LaneState::singles;
        in_pairs += lane.state == LaneState::pairs;
    }
    if (in_singles == 0 && in_pairs == 0) return false;
    const bool pairs = in_pairs >= in_singles;
    Group group = group_of(lanes, pairs ? LaneState::pairs : LaneState::singles);
    run_group(group, pairs, lanes.kernel);
    return true;
}

}  // namespace approximation
