#include "approximation/zone_walk.hpp"

#include "approximation/zone_walk_blocks.hpp"

#include <algorithm>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/binade_chain.hpp"
#include "approximation/product_by_runs.hpp"
#include "approximation/zones.hpp"
#include "arithmetic/uint128.hpp"

// Why the walk is the chain.
//
// Notation of product_by_runs.cpp and zones.hpp: inside a binade the
// significand m takes the step m -> m + q(m); zone k is [B(k-1), B(k)), where
// q = k, except in its tie zone [A(k), B(k)), where q is whichever of k and
// k + 1 makes m + q even:
//   A(k) = ceil((2^52 k + C1) / d),  B(k) = floor((2^52 k + C2) / d) + 1,
//   C1 = 2^51 - 2^40,  C2 = 2^51 + 2^40.
// W = floor(2^52 / d), T = floor(2^41 / d) and R41 = 2^41 mod d. A zone entry
// is a chain point B(k-1) + r of zone k with offset r < k: the first chain
// point of the zone, as every step is at most k, or any point as close to
// the start.
//
// The one-run lemma. A run of increment q from offset r in [0, q) above a
// base towards a threshold G = Q q + h above it, with h in [0, q] (h = q
// allowed), takes n = Q + [r < h] steps that start below the threshold and
// ends r' = r - h + q [r < h] past it, r' in [0, q). For the steps that
// start below are the j >= 0 with r + j q < G, that is j < Q + (h - r) / q,
// and (h - r) / q lies in (0, 1] when r < h and in (-1, 0] otherwise. No
// division: Q and h follow the thresholds from zone to zone.
//
// Widths. B(k) - B(k-1) = W + c(k), c(k) in {0, 1}: the numerators differ
// by 2^52, and the carry is that of B's remainder (2^52 k + C2) mod d as it
// grows by 2^52 mod d. Likewise A(k) - B(k-1) is G1 or G1 + 1 with
// G1 = ceil((2^52 - 2^41) / d) - 1, and B(k+1) - A(k) + 1 is G2 or G2 + 1
// with G2 = floor((2^52 + 2^41) / d) + 1: each is a ceiling less a floor, or
// a floor less a ceiling, of two numbers a fixed distance apart.
//
// The carry accumulator. For the remainders rest_j of b + j a over d, let
// acc_0 = ceil(rest_0 2^64 / d) and acc add F = ceil((a mod d) 2^64 / d) per
// j. Each rounding up adds less than 1, so acc_j, with its carries out of 64
// bits counted, is (b mod d + j (a mod d)) 2^64 / d plus an error E in
// [0, j + 1). The exact value is a multiple of 2^64 / d, and so is every
// multiple of 2^64; while E < 2^64 / d no multiple of 2^64 lies between the
// exact value and acc_j, so the carries are exactly those of the remainder
// and acc_j = rest_j 2^64 / d + E. Then acc_j >= ceil(x 2^64 / d) exactly
// when rest_j >= x (rest_j <= x - 1 leaves acc_j below x 2^64 / d), and
// acc_j < 2^64 - 2^64 / d + j + 1 stays below 2^64 - 1, so that ~0 is a
// threshold never reached. Both need (j + 2) d <= 2^64: j counts the zones
// of one walk, fewer than 2d + 2, and d is below 2^26.
//
// A tie zone's size. With 2^52 k + C2 = (B(k) - 1) d + rest,
// B(k) - A(k) = T + 1 - [rest > R41]: 2^52 k + C1 is 2^41 = T d + R41 less,
// so its ceiling over d is B(k) - 1 - T, plus one when rest > R41.
//
// Regime S, zones k > T: the tie zone holds at most T + 1 <= k significands,
// so a run of increment k has at most one point in it, the zone's last, and
// every point before that steps by k. Through the zone G = W + c(k) =
// floor(W / k) k + (W mod k) + c(k), and the lemma gives the steps and the
// offset r' past B(k) that steps of k alone would reach. The zone's last
// point is B(k) + r' - k; it lies in the tie zone when r' + B(k) - A(k) >= k,
// and its step then lands on the even one of B(k) + r' and B(k) + r' + 1.
// Either way the landing is at most k past B(k): the entry of zone k + 1,
// which is wider than k + 1 (W >= 2d + 1, k < 2d).
//
// Regime L, odd zones k <= T, with zone k + 1: the tie zone holds at least
// T >= k significands, so the steps of k from the entry meet it; the first
// point t there lies in [A(k), A(k) + k). From t every step makes m even and
// keeps it so: t odd steps by k, t even by k + 1, and an even m steps by
// k + 1 through the rest of T(k), all of zone k + 1 and its tie zone (k + 1
// is even). So from t on the chain is the progression of k + 1 from the
// ghost point g = t rounded down to even, whose next point is t's successor,
// and the points from t below B(k+1) are as many as those from g. Per pair:
// run 1 of k from offset r above B(k-1) towards A(k), ending r_t above A(k);
// g lies v = ((r_t + a) | 1) - a above A(k) - 1, a = A(k) mod 2, v in
// [0, k + 1); run 2 of k + 1 from v towards B(k+1) - A(k) + 1 ends at the
// entry of zone k + 2. The even zones with a wide tie zone are never an
// entry of the walk: steps_to_entry takes such a zone to the next.
//
// The quotients' fall. As k grows by one, W = Q k + H = Q (k + 1) + H - Q:
// Q stays if H >= Q, and falls by one, H gaining k + 1, if not, which is
// enough while Q <= k + 1, true once W < k (k + 2). As q grows by two, for
// any G: G / q - G / (q + 2) = 2G / (q (q + 2)), so floor(G / q) falls by P
// or P + 1, P = floor(2G / (q (q + 2))), and H - 2Q + P (q + 2) is the new
// remainder, less q + 2 when the fall is P + 1. P itself only falls; its
// remainder 2G - P q (q + 2) loses 4 P (q + 2) per step, and a division
// finds P again when that goes below 0: never while P is 0 (s up to about
// 2 * 10^10), 74 times in the 22,518 pairs of the first binade at s = 10^11,
// and at every pair from s of about 10^12, where one division a pair still
// costs less than the runs' own.
//
// Boundaries. A walk takes zones only while B(k) <= limit + 1, so that every
// step it takes starts at or below the binade's limit; and in blocks of as
// many zones (or pairs) as the count surely covers, at most Q + 1 steps a
// zone with Q only falling, so that no count is looked at inside a block.
// Everything else goes by runs: the partial zone where a chain starts, an
// even zone with a wide tie zone, the end of the count and the zone that holds
// the limit; the step across a power of two takes the general operation.
// (Whether a chain is long enough to pay for setting out is chain_method's
// choice.)
// The walk changes no bit wherever it stops: it only ever stops at a point of
// the chain, with the steps that took it there.
namespace approximation {

namespace detail {

namespace {

namespace wide = arithmetic::wide;

constexpr std::uint64_t two_41 = std::uint64_t{1} << 41;
constexpr std::uint64_t two_53 = std::uint64_t{1} << 53;

std::uint64_t ceiling_of(std::uint64_t dividend, std::uint64_t divisor) {
    return dividend / divisor + (dividend % divisor != 0);
}

// Regime S from an entry of zone k > T, in blocks of zones the count surely
// covers: at most Q + 1 steps a zone, Q only falling.
template <typename Wide>
void walk_singles(const ZoneWalk& walk, WalkPoint& point) {
    if (!singles_from(walk, point.zone)) return;
    SingleZones zones = single_zones_at<Wide>(walk, point);
    for (std::uint64_t n = single_block_length(walk, zones); n != 0; n = single_block_length(walk, zones)) {
        walk_single_zones(walk, zones, n);
    }
    point = point_of(walk, zones);
}

// Regime L from an entry of odd zone k <= T, in blocks of pairs the count
// surely covers: at most Q1 + Q2 + 2 steps a pair.
template <typename Wide>
void walk_pairs(const ZoneWalk& walk, WalkPoint& point) {
    if (!pairs_from(walk, point.zone)) return;
    ZonePairs pairs = zone_pairs_at<Wide>(walk, point);
    for (std::uint64_t n = pair_block_length(walk, pairs); n != 0; n = pair_block_length(walk, pairs)) {
        walk_pair_block(walk, pairs, pairs.zone + 2 * (n - 1));
    }
    point = point_of(pairs);
}

// From a point of a zone with a wide tie zone (k <= T) to the next entry:
// steps of k to the first tie point, then on an odd k the progression of
// k + 1 from the ghost point through zone k + 1 (only to B(k) when zone k + 1
// holds the limit), on an even k one step of k + 1 from an odd point and
// steps of k, m staying even, to the end of zone k.
std::uint64_t steps_across_wide_tie_zone(const ZoneWalk& walk, std::uint64_t m, const Zone& zone) {
    const std::uint64_t k = zone.k;
    std::uint64_t steps = m < zone.a ? ceiling_of(zone.a - m, k) : 0;
    std::uint64_t point = m + steps * k;
    if ((k & 1) != 0) {
        Zone next = zone;
        if (k + 1 <= walk.last_zone) next_zone(next, zone_step(walk.factor.d), walk.factor.d);
        return steps + ceiling_of(next.b - (point & ~std::uint64_t{1}), k + 1);
    }
    if ((point & 1) != 0) {
        point += k + 1;
        ++steps;
    }
    return point < zone.b ? steps + ceiling_of(zone.b - point, k) : steps;
}

}  // namespace

// Zones up to `last`, which the count surely covers. With ties_rare (a tie
// in fewer than one zone in eight) a branch skips the tie test where the
// zone's last point lies too low for the tie zone.
template <bool ties_rare>
void walk_single_block(const ZoneWalk& walk, SingleZones& zones, std::uint64_t last) {
    std::uint64_t k = zones.zone;
    std::uint64_t r = zones.offset;
    std::uint64_t end = zones.end;
    std::uint64_t carry = zones.carry;
    CarryAccumulator end_rest = zones.end_rest;
    Quotient run = zones.run;
    std::uint64_t left = zones.left;
    for (; k <= last; ++k) {
        const std::uint64_t h = run.rest + carry;  // G = W + c(k) = whole k + h
        const std::uint64_t past = r - h;
        const bool one_more = r < h;
        r = one_more ? past + k : past;
        left -= run.whole + one_more;
        // The zone's last point B(k) + r - k, in a tie zone of T or T + 1?
        if (!ties_rare || r + walk.tie_width + 1 >= k) {
            const std::uint64_t tie_size = walk.tie_width + 1 - at_least(end_rest, walk.short_tie);
            const std::uint64_t tie = r + tie_size >= k;
            r += tie & (end + r);  // to the even landing
        }
        carry = carry_on(end_rest);
        end += walk.zone_width + carry;
        next_divisor(run, k + 1);
    }
    zones = SingleZones{k, r, end, carry, end_rest, run, left};
}

template void walk_single_block<true>(const ZoneWalk&, SingleZones&, std::uint64_t);
template void walk_single_block<false>(const ZoneWalk&, SingleZones&, std::uint64_t);

void walk_single_zones(const ZoneWalk& walk, SingleZones& zones, std::uint64_t n) {
    if (8 * walk.tie_width < zones.zone) {
        walk_single_block<true>(walk, zones, zones.zone + n - 1);
    } else {
        walk_single_block<false>(walk, zones, zones.zone + n - 1);
    }
}

// Pairs up to the one of zone `last`, which the count surely covers.
//
// The block keeps the pair's gaps instead of its start and end, as the
// vector kernels do: to_tie_gap = A(k) - B(k-1) - G1 and through_gap =
// B(k+1) - A(k) + 1 - G2, each 0 or 1 (the widths above). With the pair
// width P = floor(2^53 / d) and the carries c1 of A and c2 of B,
// A(k+2) = A(k) + P + c1 and B(k+2) = B(k+1) + P + c2, so
//   to_tie_gap' = (P - G1 - (G2 - 1)) - through_gap + c1,
//   through_gap' = through_gap + c2 - c1,
// and B(k-1) and B(k+1) come back from them at the end. k, r, the rests and
// the gaps are below 2^32 (k < 2d + 2, d < 2^26), so they are held in 32
// bits; every difference that wraps comes back below k + 1 before it is
// compared.
void walk_pair_block(const ZoneWalk& walk, ZonePairs& pairs, std::uint64_t last) {
    const std::uint32_t end = static_cast<std::uint32_t>(last);
    std::uint32_t k = static_cast<std::uint32_t>(pairs.zone);
    std::uint32_t r = static_cast<std::uint32_t>(pairs.offset);
    std::uint64_t tie_start = pairs.tie_start;
    std::uint32_t to_tie_gap = static_cast<std::uint32_t>(tie_start - pairs.start - walk.to_tie_zone);
    std::uint32_t through_gap = static_cast<std::uint32_t>(pairs.pair_end - tie_start + 1 - walk.through_next_zone);
    const std::uint32_t gap_width =
        static_cast<std::uint32_t>(walk.pair_width - walk.to_tie_zone - (walk.through_next_zone - 1));
    CarryAccumulator tie_start_rest = pairs.tie_start_rest;
    CarryAccumulator pair_end_rest = pairs.pair_end_rest;
    FallingQuotient to_tie = pairs.to_tie;
    FallingQuotient through = pairs.through;
    std::uint64_t left = pairs.left;
    for (; k <= end; k += 2) {
        // Run 1, of k, to the first tie point, r above A(k).
        const std::uint32_t h1 = static_cast<std::uint32_t>(to_tie.rest) + to_tie_gap;
        const std::uint32_t odd_start = static_cast<std::uint32_t>(tie_start) & 1;
        const std::uint32_t past = r - h1 + odd_start;
        const bool one_more = r < h1;
        // The ghost point, above A(k) - 1.
        r = ((one_more ? past + k : past) | 1) - odd_start;
        // Run 2, of k + 1, from the ghost through zone k + 1.
        const std::uint32_t h2 = static_cast<std::uint32_t>(through.rest) + through_gap;
        const std::uint32_t past_end = r - h2;
        const bool another = r < h2;
        r = another ? past_end + k + 1 : past_end;
        left -= to_tie.whole + through.whole + one_more + another;
        const std::uint32_t tie_carry = static_cast<std::uint32_t>(carry_on(tie_start_rest));
        const std::uint32_t end_carry = static_cast<std::uint32_t>(carry_on(pair_end_rest));
        tie_start += walk.pair_width + tie_carry;
        to_tie_gap = gap_width - through_gap + tie_carry;
        through_gap = through_gap + end_carry - tie_carry;
        next_divisor_by_two(to_tie, k + 2);
        next_divisor_by_two(through, k + 3);
    }
    const std::uint64_t start = tie_start - to_tie_gap - walk.to_tie_zone;
    const std::uint64_t pair_end = tie_start + through_gap + (walk.through_next_zone - 1);
    pairs = ZonePairs{k, start, r, tie_start, tie_start_rest, pair_end, pair_end_rest, to_tie, through, left};
}

template <typename Wide>
SingleZones single_zones_at(const ZoneWalk& walk, const WalkPoint& point) {
    const std::uint64_t k = point.zone;
    std::uint64_t rest = 0;
    const std::uint64_t end = zone_end<Wide>(k, walk.factor.d, &rest);
    return SingleZones{k,
                       point.offset,
                       end,
                       end - point.start - walk.zone_width,
                       CarryAccumulator{fraction_above<Wide>(rest, walk.factor.d), walk.zone_step},
                       quotient_of(walk.zone_width, k),
                       point.left};
}

template <typename Wide>
ZonePairs zone_pairs_at(const ZoneWalk& walk, const WalkPoint& point) {
    const std::uint64_t k = point.zone;
    std::uint64_t tie_rest = 0;
    std::uint64_t end_rest = 0;
    const std::uint64_t tie_start = before_tie_zone<Wide>(k, walk.factor.d, &tie_rest) + 1;
    const std::uint64_t pair_end = zone_end<Wide>(k + 1, walk.factor.d, &end_rest);
    return ZonePairs{k,
                     point.start,
                     point.offset,
                     tie_start,
                     CarryAccumulator{fraction_above<Wide>(tie_rest, walk.factor.d), walk.pair_step},
                     pair_end,
                     CarryAccumulator{fraction_above<Wide>(end_rest, walk.factor.d), walk.pair_step},
                     falling_quotient_of(walk.to_tie_zone, k),
                     falling_quotient_of(walk.through_next_zone, k + 1),
                     point.left};
}

template <typename Wide>
bool walk_entry(const ZoneWalk& walk, std::uint64_t m, std::uint64_t count, WalkPoint& point) {
    const std::uint64_t k = zone_of<Wide>(m, walk.factor.d);
    if (k > walk.last_zone) return false;
    std::uint64_t rest = 0;
    const std::uint64_t start = zone_end<Wide>(k - 1, walk.factor.d, &rest);
    if (m - start >= k) return false;
    point = WalkPoint{k, start, m - start, count};
    return true;
}

template <typename Wide>
ZoneWalk prepare_walk(const ChainFactor& factor) {
    const std::uint64_t d = factor.d;
    ZoneWalk walk{};
    walk.factor = factor;
    // B(k) <= limit + 1 while 2^52 k + C2 < (limit + 1) d.
    const Wide top = wide::product<Wide>(factor.limit + 1, d);
    const Wide below_top = wide::subtract(top, wide::from_uint64<Wide>(tie_high_offset + 1));
    walk.last_zone = wide::low(wide::shift_right(below_top, 52));
    walk.tie_width = two_41 / d;
    walk.zone_width = two_52 / d;
    walk.pair_width = two_53 / d;
    walk.zone_step = fraction_above<Wide>(two_52 % d, d);
    walk.pair_step = fraction_above<Wide>(two_53 % d, d);
    const std::uint64_t shorter_from = two_41 % d + 1;  // B's remainder above R41
    walk.short_tie = shorter_from < d ? fraction_above<Wide>(shorter_from, d) : ~std::uint64_t{0};
    walk.to_tie_zone = ceiling_of(two_52 - two_41, d) - 1;
    walk.through_next_zone = (two_52 + two_41) / d + 1;
    // The last odd k with k <= T and k + 1 <= last_zone; 0 for none.
    const std::uint64_t below_last = walk.last_zone == 0 ? 0 : walk.last_zone - 1;
    std::uint64_t last_pair = std::min(walk.tie_width, below_last);
    if ((last_pair & 1) == 0 && last_pair != 0) --last_pair;
    walk.last_pair = last_pair;
    return walk;
}

template <typename Wide>
WalkEnd walk_zones(const ZoneWalk& walk, std::uint64_t m, std::uint64_t count) {
    WalkPoint point{};
    if (!walk_entry<Wide>(walk, m, count, point)) return WalkEnd{m, 0};
    walk_pairs<Wide>(walk, point);
    walk_singles<Wide>(walk, point);
    return WalkEnd{point.start + point.offset, count - point.left};
}

std::uint64_t steps_to_entry(const ZoneWalk& walk, std::uint64_t m, const Zone& zone) {
    const std::uint64_t k = zone.k;
    // The zone that holds the limit: the steps, at least k each, to the
    // last point at or below it, and the step across.
    if (k > walk.last_zone) return (walk.factor.limit - m) / k + 2;
    if (k <= walk.tie_width) return steps_across_wide_tie_zone(walk, m, zone);
    return ceiling_of(zone.b - m, k);
}

template <typename Wide>
bool go_on_slowly(const ZoneWalk& walk, BinadeChain<Wide>& chain, std::uint64_t& count, double& product) {
    if (!chain.inside()) {
        --count;
        return chain.cross(product);
    }
    const Zone zone = locate<Wide>(chain.m, walk.factor.d);
    const std::uint64_t slow = std::min(steps_to_entry(walk, chain.m, zone), count);
    std::uint64_t slow_left = slow;
    const bool inside = runs_from(chain, zone, slow_left, product);
    count -= slow - slow_left;
    return inside;
}

template <typename Wide>
double continue_by_walk_in(double e, double factor, std::uint64_t count) {
    if (!in_integer_form(e, factor)) return continue_by_general_operation(e, factor, count);
    const ZoneWalk walk = prepare_walk<Wide>(chain_factor<Wide>(factor));
    BinadeChain<Wide> chain = BinadeChain<Wide>::start(e, walk.factor);
    while (count != 0) {
        const WalkEnd walked = walk_zones<Wide>(walk, chain.m, count);
        chain.m = walked.m;
        count -= walked.steps;
        if (count == 0) break;
        double product = 0;
        if (!go_on_slowly(walk, chain, count, product)) return continue_by_general_operation(product, factor, count);
    }
    return chain.value();
}

template ZoneWalk prepare_walk<arithmetic::PortableUint128>(const ChainFactor&);
template WalkEnd walk_zones<arithmetic::PortableUint128>(const ZoneWalk&, std::uint64_t, std::uint64_t);
template double continue_by_walk_in<arithmetic::PortableUint128>(double, double, std::uint64_t);
template bool go_on_slowly<arithmetic::PortableUint128>(const ZoneWalk&, BinadeChain<arithmetic::PortableUint128>&, std::uint64_t&,
                                                 double&);
template bool walk_entry<arithmetic::PortableUint128>(const ZoneWalk&, std::uint64_t, std::uint64_t, WalkPoint&);
template SingleZones single_zones_at<arithmetic::PortableUint128>(const ZoneWalk&, const WalkPoint&);
template ZonePairs zone_pairs_at<arithmetic::PortableUint128>(const ZoneWalk&, const WalkPoint&);
#if defined(ELIMIT_HAS_NATIVE_UINT128)
template ZoneWalk prepare_walk<arithmetic::NativeUint128>(const ChainFactor&);
template WalkEnd walk_zones<arithmetic::NativeUint128>(const ZoneWalk&, std::uint64_t, std::uint64_t);
template double continue_by_walk_in<arithmetic::NativeUint128>(double, double, std::uint64_t);
template bool go_on_slowly<arithmetic::NativeUint128>(const ZoneWalk&, BinadeChain<arithmetic::NativeUint128>&, std::uint64_t&,
                                                 double&);
template bool walk_entry<arithmetic::NativeUint128>(const ZoneWalk&, std::uint64_t, std::uint64_t, WalkPoint&);
template SingleZones single_zones_at<arithmetic::NativeUint128>(const ZoneWalk&, const WalkPoint&);
template ZonePairs zone_pairs_at<arithmetic::NativeUint128>(const ZoneWalk&, const WalkPoint&);
#endif

}  // namespace detail

}  // namespace approximation
