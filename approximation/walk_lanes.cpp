#include "approximation/walk_lanes.hpp"

#include <algorithm>
#include <type_traits>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/binade_chain.hpp"
#include "approximation/chain_method.hpp"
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

// Zones in one round, in all its lanes together: about 0.05 ms in the vector
// kernels, 0.5 ms at most in the scalar one.
constexpr std::uint64_t zones_per_round = std::uint64_t{1} << 18;

// The lane's end by the general operation, from product with count steps to
// take: a chain that has left the integer form.
void end_by_general_operation(WalkLane& lane, double product, std::uint64_t count) {
    lane.e = detail::continue_by_general_operation(product, lane.walk.factor.value, count);
    lane.left = 0;
    lane.state = LaneState::done;
}

}  // namespace

namespace detail {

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
        if (!detail::go_on_slowly(lane.walk, chain, lane.left, product)) {
            return end_by_general_operation(lane, product, lane.left);
        }
    }
    lane.e = chain.value();
    lane.state = LaneState::done;
}

}  // namespace detail

namespace {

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
    WalkLane* lane[most_walk_lanes];
    unsigned count;
    std::uint64_t n;
};

void scalar_singles(WalkLane& lane, std::uint64_t n) { detail::walk_single_zones(lane.walk, lane.singles, n); }

void scalar_pairs(WalkLane& lane, std::uint64_t n) {
    detail::walk_pair_block(lane.walk, lane.pairs, lane.pairs.zone + 2 * (n - 1));
}

// The group's lanes through a vector kernel's blocks, in whole registers: a
// group short of a register's lanes fills its last register with copies of
// a lane, whose results are dropped. The kernel cuts them into its calls.
template <typename State>
void vector_blocks(const detail::WalkBlocks& blocks, WalkLane* const lane[], unsigned count, std::uint64_t n) {
    if (count == 0) return;
    constexpr bool pairs = std::is_same_v<State, detail::ZonePairs>;
    const unsigned per_register = blocks.register_lanes;
    const unsigned width = (count + per_register - 1) / per_register * per_register;
    const detail::ZoneWalk* walks[most_walk_lanes];
    State* states[most_walk_lanes];
    State spare[most_walk_lanes];
    for (unsigned i = 0; i < width; ++i) {
        WalkLane& source = *lane[i < count ? i : 0];
        walks[i] = &source.walk;
        State& state = [&]() -> State& {
            if constexpr (pairs) {
                return source.pairs;
            } else {
                return source.singles;
            }
        }();
        if (i < count) {
            states[i] = &state;
        } else {
            spare[i] = state;
            states[i] = &spare[i];
        }
    }
    if constexpr (pairs) {
        blocks.pairs(walks, states, width, n);
    } else {
        blocks.singles(walks, states, width, n);
    }
}

// Kept out of line: its arrays of states are a few KiB of stack, which the
// scalar walk, on a main thread with the smallest stack, must not pay for.
[[gnu::noinline]] void vector_group(const detail::WalkBlocks& blocks, Group& group, bool pairs) {
    if (!pairs) {
        vector_blocks<detail::SingleZones>(blocks, group.lane, group.count, group.n);
        return;
    }
    // Pairs whose quotients the kernels do not take go one at a time.
    WalkLane* fitting[most_walk_lanes];
    unsigned fit = 0;
    for (unsigned i = 0; i < group.count; ++i) {
        WalkLane& lane = *group.lane[i];
        if (detail::pairs_fit_lanes(lane.walk, lane.pairs)) {
            fitting[fit++] = &lane;
        } else {
            scalar_pairs(lane, group.n);
        }
    }
    vector_blocks<detail::ZonePairs>(blocks, fitting, fit, group.n);
}

void run_group(Group& group, bool pairs, const detail::WalkBlocks* blocks) {
    if (blocks != nullptr) return vector_group(*blocks, group, pairs);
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

namespace detail {

bool pairs_fit_lanes(const ZoneWalk& walk, const ZonePairs& pairs) {
    constexpr std::uint64_t two_26 = std::uint64_t{1} << 26;
    constexpr std::uint64_t two_31 = std::uint64_t{1} << 31;
    return pairs.tie_start_rest.step == walk.pair_step && pairs.pair_end_rest.step == walk.pair_step &&
           walk.last_pair + 3 < two_26 && pairs.to_tie.twice_dividend < two_52 &&
           pairs.through.twice_dividend < two_52 && pairs.to_tie.fall < two_31 && pairs.through.fall < two_31;
}

}  // namespace detail

unsigned walk_lanes_per_task(const detail::WalkBlocks* blocks) {
    constexpr unsigned fewest = 16;
    if (blocks == nullptr) return fewest;
    const unsigned registers = std::max({blocks->singles_shape.registers, blocks->pairs_shape.registers,
                                         blocks->falling_pairs_shape.registers});
    return std::clamp(registers * blocks->register_lanes, fewest, most_walk_lanes);
}

void start_lanes(WalkLanes& lanes, WalkKernel kernel) { start_lanes_with(lanes, detail::walk_blocks_of(kernel)); }

void start_lanes_with(WalkLanes& lanes, const detail::WalkBlocks* blocks) {
    lanes.count = 0;
    lanes.blocks = blocks;
}

bool add_lane(WalkLanes& lanes, double e, double factor, std::uint64_t count) {
    // A factor walked for long enough counts: the zones fit the walk.
    if (lanes.count == most_walk_lanes || chain_method(factor, ~std::uint64_t{0}) != ChainMethod::walk) return false;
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
        if (lane.state == LaneState::settling) detail::settle(lane);
        in_singles += lane.state == LaneState::singles;
        in_pairs += lane.state == LaneState::pairs;
    }
    if (in_singles == 0 && in_pairs == 0) return false;
    const bool pairs = in_pairs >= in_singles;
    Group group = group_of(lanes, pairs ? LaneState::pairs : LaneState::singles);
    run_group(group, pairs, lanes.blocks);
    return true;
}

}  // namespace approximation
