// The inner blocks of the lanes' walk, written once for every vector kernel:
// the blocks of zone_walk.cpp across lanes, each lane's arithmetic the
// scalar block's modulo 2^64 step for step. A kernel's source defines, in
// its own namespace, a register of `register_lanes` 64-bit lanes and the
// few operations below on it, marks each with ELIMIT_KERNEL (its target),
// and includes this file there. No include follows here: every function this
// file defines is marked, and nothing else in the kernel's source is built
// for the wider target.
//
// The operations (x, y registers; m a mask, one truth per lane):
//   load(p), store(p, x)        register_lanes words at p, aligned to 64 bytes
//   splat(u), add, sub, bits_and, bits_or, bits_xor, shift_left<n>, shift_right<n>
//   bits_and_not(x, y)          ~x & y
//   sign_spread(x)              all ones where x < 0 (signed), 0 elsewhere
//   less(x, y)                  x < y, both read as signed
//   negative(x)                 x < 0, read as signed
//   add_where(m, x, y)          x + y where m, x elsewhere
//   add_one_where(m, x), sub_one_where(m, x)
//   choose(m, x, y)             x where m, y elsewhere
//   any(m), bit_of(m)           whether any lane holds; 1 or 0 per lane
//   mask_of_bit(x)              where x (0 or 1) is 1
//   multiply_low_halves(x, y)   (x mod 2^32) (y mod 2^32)
//   near_quotient(x, y)         for x, y in [1, 2^52): floor(x / y) or one more
// and how each kind of block runs there (BlockShape, walk_lanes.hpp): the
// constants single_shape, pair_shape (pairs without falls) and
// falling_pair_shape, each its comparisons' form and the registers of lanes
// a call carries, chosen by measurement (doc/figures.md). The operations a
// kernel's shapes leave unused (a form it does not take) are marked
// [[maybe_unused]] there.
//
// Every comparison here is of numbers that lie in [0, 2^63), where the
// signed comparison is the unsigned one, except a carry accumulator's: its
// fraction takes the whole 64 bits, and there x < y unsigned is
// (x ^ 2^63) < (y ^ 2^63) signed, so the kernels keep the fractions flipped
// (carry_on). The carries' comparisons are the kernel's own (less); the
// others take the block's form (below, below_zero): all of them are of
// numbers within 2^53 of each other, so x < y is also the sign of x - y.

// ELIMIT_BODY_SLIP(name): whether the slip `name` is planted in the body
// itself. The tests' stand-ins define it before including this file, to
// plant one and see the proof refuse it; for every kernel the program holds
// it is false, and the code it guards folds away.
#ifndef ELIMIT_BODY_SLIP
#define ELIMIT_BODY_SLIP(name) false
#endif

namespace {

constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;

// Registers of lanes a call carries at most. The blocks are chains of
// dependent operations; registers side by side keep the vector units busy
// while each chain waits on its last result (measured in doc/figures.md).
constexpr unsigned most_call_registers = 4;
static_assert(single_shape.registers >= 1 && single_shape.registers <= most_call_registers);
static_assert(pair_shape.registers >= 1 && pair_shape.registers <= most_call_registers);
static_assert(falling_pair_shape.registers >= 1 && falling_pair_shape.registers <= most_call_registers);
static_assert(most_walk_lanes % register_lanes == 0);

// One quantity of every lane of the entry point's lanes, lane by lane.
struct alignas(64) Column {
    std::uint64_t lane[most_walk_lanes];
};

// Register v of the column: its lanes v register_lanes on.
ELIMIT_KERNEL inline Reg load_column(const Column& column, unsigned v) {
    return load(column.lane + register_lanes * v);
}

ELIMIT_KERNEL inline void store_column(Column& column, unsigned v, Reg x) {
    store(column.lane + register_lanes * v, x);
}

// A truth per lane as a sign spread: all ones where it holds, 0 elsewhere,
// in a register. Blocks whose shape compares by sign spreads take these
// where the others take the kernel's masks; the operations on them mirror
// the masks' ones.
struct Spread {
    Reg bits;
};

ELIMIT_KERNEL inline Reg add_where(Spread t, Reg x, Reg y) { return add(x, bits_and(t.bits, y)); }
ELIMIT_KERNEL inline Reg add_one_where(Spread t, Reg x) { return sub(x, t.bits); }
ELIMIT_KERNEL inline Reg sub_one_where(Spread t, Reg x) { return add(x, t.bits); }
ELIMIT_KERNEL inline Reg choose(Spread t, Reg x, Reg y) {
    return bits_or(bits_and(t.bits, x), bits_and_not(t.bits, y));
}
ELIMIT_KERNEL inline bool any(Spread t) { return any(mask_of_bit(shift_right<63>(t.bits))); }

// x where the truth does not hold, 0 where it does.
ELIMIT_KERNEL inline Reg zero_where(Spread t, Reg x) { return bits_and_not(t.bits, x); }
ELIMIT_KERNEL inline Reg zero_where(Mask m, Reg x) { return choose(m, splat(0), x); }

// x < y, for x and y within 2^62 of each other, in the form given: a mask
// from the kernel's comparison, or the sign of x - y spread over the lane
// (one arithmetic shift after the subtraction, which the block often needs
// anyway, and no trip through a mask register on the chain).
template <Comparisons form>
ELIMIT_KERNEL inline auto below(Reg x, Reg y) {
    if constexpr (form == Comparisons::sign_spreads) {
        return Spread{sign_spread(sub(x, y))};
    } else {
        return less(x, y);
    }
}

// x < 0, read as signed, in the form given.
template <Comparisons form>
ELIMIT_KERNEL inline auto below_zero(Reg x) {
    if constexpr (form == Comparisons::sign_spreads) {
        return Spread{sign_spread(x)};
    } else {
        return negative(x);
    }
}

// A carry accumulator's step, on its fraction kept as fraction ^ 2^63
// (flipped): adding the step to it adds it to the fraction, as adding 2^63
// modulo 2^64 is flipping the top bit. Holds where the fraction carried out
// of 64 bits, that is where the new fraction is below the step (unsigned):
// the flipped ones compared signed, always by the kernel's comparison (the
// difference of two flipped fractions can take all 64 bits).
ELIMIT_KERNEL inline Mask carry_on(Reg& flipped_fraction, Reg step, Reg flipped_step) {
    flipped_fraction = add(flipped_fraction, step);
    return less(flipped_fraction, flipped_step);
}

// --- single zones ----------------------------------------------------------------

// With the ends kept by parity (ZoneEnds::parity), left holds the tally of
// steps with the parity of the zone's end B(k) in its top bit, and
// zone_width the width's parity there (single_blocks).
struct SingleColumns {
    Column zone, offset, end, carry, fraction, whole, rest, left;
    Column tie_width, short_tie, zone_width, zone_step;
};

// n zones of walk_single_block<false> in V registers of lanes from register
// `first` on. Its comparisons r < h and r + tie_size >= k are of numbers in
// [0, 2^42]: r below k, h at most k, k below 2^27, tie_size at most
// T + 1 <= 2^41; the second is taken as r < k - tie_size, whose right side
// is off the chain from zone to zone. at_least(fraction, short_tie) is the
// unsigned fraction >= short_tie, so
// tie_size = T + 1 - [fraction >= short_tie] = T + [fraction < short_tie].
// The test that walk_single_block<true> skips can only find no tie, so both
// give these bits. next_divisor's rest is read as signed there too, and lies
// in (-2^27, 2^27).
//
// The zone's end B(k) is read only for its parity, at the even landing. With
// ZoneEnds::parity the block keeps that parity alone, in the top bit of a
// tally of steps: budget + (B(k) mod 2) 2^63, the budget the steps the block
// may take at most, n (Q + 1) for the whole part Q at its start (Q only
// falls). Q < 2^11 in regime S (k > T, so W / k < 2^52 / 2^41) and n < 2^27
// (k < 2^27), so the budget is below 2^38, and it stays at or above 0 from
// zone to zone: the steps never reach the top bit. B(k + 1) = B(k) + W +
// carry moves the parity by adding 2^63 for each of W mod 2 and the carry.
// The steps left and the end come back after the block (walk_single_blocks,
// singles_end). One register a lane fewer on the chain, for a CPU with few
// vector registers; the parity is read off the chain of r.
template <unsigned V, Comparisons form, ZoneEnds ends>
ELIMIT_KERNEL void single_blocks(SingleColumns& c, unsigned first, std::uint64_t n) {
    constexpr bool by_parity = ends == ZoneEnds::parity;
    Reg k[V], r[V], end[V], fraction[V], whole[V], rest[V], left[V];
    Reg tie_width[V], flipped_short[V], zone_width[V], step[V], flipped_step[V];
    Mask carry[V];
    const Reg one = splat(1);
    const Reg sign = splat(sign_bit);
    for (unsigned v = 0; v < V; ++v) {
        const unsigned at = first + v;
        k[v] = load_column(c.zone, at);
        r[v] = load_column(c.offset, at);
        end[v] = load_column(c.end, at);  // unused by parity
        carry[v] = mask_of_bit(load_column(c.carry, at));
        fraction[v] = bits_xor(load_column(c.fraction, at), sign);
        whole[v] = load_column(c.whole, at);
        rest[v] = load_column(c.rest, at);
        left[v] = load_column(c.left, at);
        tie_width[v] = load_column(c.tie_width, at);
        flipped_short[v] = bits_xor(load_column(c.short_tie, at), sign);
        zone_width[v] = load_column(c.zone_width, at);
        step[v] = load_column(c.zone_step, at);
        flipped_step[v] = bits_xor(step[v], sign);
    }
    for (std::uint64_t i = 0; i < n; ++i) {
#pragma GCC unroll 4
        for (unsigned v = 0; v < V; ++v) {
            Reg end_parity = end[v];
            if constexpr (by_parity) end_parity = shift_right<63>(left[v]);
            const Reg h = add_one_where(carry[v], rest[v]);
            const auto one_more = below<form>(r[v], h);
            r[v] = add_where(one_more, sub(r[v], h), k[v]);
            left[v] = sub_one_where(one_more, sub(left[v], whole[v]));
            const Reg tie_size = add_one_where(less(fraction[v], flipped_short[v]), tie_width[v]);
            const auto no_tie = below<form>(r[v], sub(k[v], tie_size));
            const Reg odd = bits_and(add(end_parity, r[v]), one);
            r[v] = add(r[v], zero_where(no_tie, odd));
            carry[v] = carry_on(fraction[v], step[v], flipped_step[v]);
            if constexpr (by_parity) {
                left[v] = add_where(carry[v], add(left[v], zone_width[v]), sign);
            } else {
                end[v] = add_one_where(carry[v], add(end[v], zone_width[v]));
            }
            k[v] = add(k[v], one);
            // next_divisor(run, k + 1), k already the new one.
            rest[v] = sub(rest[v], whole[v]);
            const auto fell = below_zero<form>(rest[v]);
            rest[v] = add_where(fell, rest[v], k[v]);
            whole[v] = sub_one_where(fell, whole[v]);
        }
    }
    for (unsigned v = 0; v < V; ++v) {
        const unsigned at = first + v;
        store_column(c.zone, at, k[v]);
        store_column(c.offset, at, r[v]);
        if constexpr (!by_parity) store_column(c.end, at, end[v]);
        store_column(c.carry, at, bit_of(carry[v]));
        store_column(c.fraction, at, bits_xor(fraction[v], sign));
        store_column(c.whole, at, whole[v]);
        store_column(c.rest, at, rest[v]);
        store_column(c.left, at, left[v]);
    }
}

// The steps n zones of single_blocks take at most, n (Q + 1) (single_blocks).
std::uint64_t singles_budget(const SingleZones& zones, std::uint64_t n) { return n * (zones.run.whole + 1); }

// B(k) after n zones of single_blocks from B(k) = end: end + n W plus the
// carries, which are the times the accumulator's fraction wrapped, the top
// word of fraction + n step (a 128-bit sum). n is below 2^27, so both
// products of n by step's 32-bit halves, and the sum of the top one with the
// other's top half, fit in 64 bits.
std::uint64_t singles_end(std::uint64_t end, std::uint64_t width, const CarryAccumulator& before, std::uint64_t n) {
    constexpr std::uint64_t low_half = 0xFFFFFFFF;
    const std::uint64_t by_low = n * (before.step & low_half);
    const std::uint64_t top = (n * (before.step >> 32) + (by_low >> 32)) >> 32;
    const std::uint64_t low = n * before.step;
    const std::uint64_t wrapped = low + before.fraction < low ? 1 : 0;
    return end + n * width + top + wrapped;
}

// The call of count registers from register first on, count at most V.
template <unsigned V>
ELIMIT_KERNEL void single_call(SingleColumns& c, unsigned first, unsigned count, std::uint64_t n) {
    if constexpr (V > 1) {
        if (count < V) return single_call<V - 1>(c, first, count, n);
    }
    single_blocks<V, single_shape.comparisons, single_shape.ends>(c, first, n);
}

// --- pairs of zones ----------------------------------------------------------------

struct FallingColumns {
    Column whole, rest, fall, fall_rest, twice_dividend;
};

struct PairColumns {
    Column zone, start, offset, tie_start, tie_fraction, pair_end, end_fraction, left;
    FallingColumns to_tie, through;
    Column to_tie_zone, through_next_zone, pair_width, pair_step;
};

// x y for x below 2^32 + 1 and y below 2^52, from y's two 32-bit halves.
ELIMIT_KERNEL inline Reg multiply_small(Reg x, Reg y) {
    return add(multiply_low_halves(x, y), shift_left<32>(multiply_low_halves(x, shift_right<32>(y))));
}

// The fall again where `again` holds: fall = floor(twice / span),
// fall_rest = twice mod span, span = q (q + 2) for the divisor q.
//
// near_quotient gives N = floor(twice / span) or N + 1 (twice and span lie
// in [1, 2^52)). The remainder twice - found span then lies in [-span, span),
// exactly in 64 bits: found is at most the old fall (falls only fall) plus
// one, below 2^31 + 1, and found span is at most twice + span < 2^53. A
// negative remainder takes N and adds span back; one at or above span cannot
// occur and is put right all the same. Every comparison is of numbers in
// (-2^53, 2^53).
template <Comparisons form, typename Truth>
ELIMIT_KERNEL inline void fall_again(Truth again, Reg divisor, Reg twice, Reg& fall, Reg& fall_rest) {
    const Reg span = multiply_low_halves(divisor, add(divisor, splat(2)));
    Reg found = near_quotient(twice, span);
    Reg rest = sub(twice, multiply_small(found, span));
    const auto over = below_zero<form>(rest);
    found = sub_one_where(over, found);
    rest = add_where(over, rest, span);
    const auto under = below<form>(sub(span, splat(1)), rest);
    found = add_one_where(under, found);
    rest = sub(rest, choose(under, span, splat(0)));
    fall = choose(again, found, fall);
    fall_rest = choose(again, rest, fall_rest);
}

// next_divisor_by_two(quotient, divisor). fall * divisor is one 32 x 32
// multiplication: the fall is below 2^31 and only falls, the divisor below
// 2^26 (pairs_fit_lanes). The scalar rest's sign, read by an arithmetic
// shift there, is the signed comparison with 0 here (or its sign spread:
// every rest and moved value lies in (-2^53, 2^53)).
//
// Without falls (falling false: every lane's fall 0 at the block's start,
// as for s up to about 2 * 10^10): a fall only falls, so it stays 0, fallen
// is 0, fall_rest keeps its value, never below 0, and no fall is found
// again; what is left is the rest's and the whole part's step.
template <Comparisons form, bool falling>
ELIMIT_KERNEL inline void next_divisor_by_two(Reg divisor, Reg& whole, Reg& rest, Reg& fall, Reg& fall_rest,
                                              Reg twice) {
    if constexpr (!falling) {
        const Reg moved = sub(rest, shift_left<1>(whole));
        const auto one_more = below_zero<form>(moved);
        rest = add_where(one_more, moved, divisor);
        whole = sub_one_where(one_more, whole);
        return;
    }
    const Reg fallen = multiply_low_halves(fall, divisor);
    const Reg moved = add(sub(rest, shift_left<1>(whole)), fallen);
    const auto one_more = below_zero<form>(moved);
    rest = add_where(one_more, moved, divisor);
    whole = sub_one_where(one_more, sub(whole, fall));
    fall_rest = sub(fall_rest, shift_left<2>(fallen));
    const auto again = below_zero<form>(fall_rest);
    if (any(again)) fall_again<form>(again, divisor, twice, fall, fall_rest);
}

// n pairs of walk_pair_block in V registers of lanes from register `first`
// on. Its comparisons r < h1 and r < h2 are of numbers in [0, 2^27]: r below
// k + 1, h1 and h2 a quotient's rest (below k, k + 1) plus 0 or 1.
//
// The block keeps the pair's gaps instead of its start and end: to_tie_gap =
// tie_start - start - to_tie_zone and through_gap = pair_end - tie_start -
// (through_next_zone - 1), the parts of h1 and h2 beside the rests. With
// tie_start' = tie_start + W + c1, pair_end' = pair_end + W + c2 (W the pair
// width, c1 and c2 the accumulators' carries) and start' = pair_end:
//   to_tie_gap' = (W - to_tie_zone - (through_next_zone - 1)) - through_gap + c1
//   through_gap' = through_gap + c2 - c1,
// and start and pair_end come back from them at the end. The ghost point
// (x + odd | 1) - odd, for x = r - h1 + [r < h1] k and odd = tie_start mod 2,
// is x + [x + odd even], that is x + (~(x ^ tie_start) & 1).
template <unsigned V, Comparisons form, bool falling>
ELIMIT_KERNEL void pair_blocks(PairColumns& c, unsigned first, std::uint64_t n) {
    Reg k[V], k_next[V], r[V], tie_start[V], tie_fraction[V], end_fraction[V], left[V];
    Reg to_tie_gap[V], through_gap[V];
    Reg to_tie_whole[V], to_tie_rest[V], to_tie_fall[V], to_tie_fall_rest[V], to_tie_twice[V];
    Reg through_whole[V], through_rest[V], through_fall[V], through_fall_rest[V], through_twice[V];
    Reg to_tie_zone[V], through_less_one[V], pair_width[V], gap_width[V], step[V], flipped_step[V];
    const Reg one = splat(1);
    const Reg two = splat(2);
    const Reg sign = splat(sign_bit);
    for (unsigned v = 0; v < V; ++v) {
        const unsigned at = first + v;
        k[v] = load_column(c.zone, at);
        k_next[v] = add(k[v], one);
        r[v] = load_column(c.offset, at);
        tie_start[v] = load_column(c.tie_start, at);
        tie_fraction[v] = bits_xor(load_column(c.tie_fraction, at), sign);
        end_fraction[v] = bits_xor(load_column(c.end_fraction, at), sign);
        left[v] = load_column(c.left, at);
        to_tie_whole[v] = load_column(c.to_tie.whole, at);
        to_tie_rest[v] = load_column(c.to_tie.rest, at);
        to_tie_fall[v] = load_column(c.to_tie.fall, at);
        to_tie_fall_rest[v] = load_column(c.to_tie.fall_rest, at);
        to_tie_twice[v] = load_column(c.to_tie.twice_dividend, at);
        through_whole[v] = load_column(c.through.whole, at);
        through_rest[v] = load_column(c.through.rest, at);
        through_fall[v] = load_column(c.through.fall, at);
        through_fall_rest[v] = load_column(c.through.fall_rest, at);
        through_twice[v] = load_column(c.through.twice_dividend, at);
        to_tie_zone[v] = load_column(c.to_tie_zone, at);
        through_less_one[v] = sub(load_column(c.through_next_zone, at), one);
        pair_width[v] = load_column(c.pair_width, at);
        gap_width[v] = sub(sub(pair_width[v], to_tie_zone[v]), through_less_one[v]);
        step[v] = load_column(c.pair_step, at);
        flipped_step[v] = bits_xor(step[v], sign);
        to_tie_gap[v] = sub(sub(tie_start[v], load_column(c.start, at)), to_tie_zone[v]);
        through_gap[v] = sub(sub(load_column(c.pair_end, at), tie_start[v]), through_less_one[v]);
    }
    for (std::uint64_t i = 0; i < n; ++i) {
#pragma GCC unroll 4
        for (unsigned v = 0; v < V; ++v) {
            // Run 1, of k, to the first tie point; the ghost point.
            const Reg h1 = add(to_tie_rest[v], to_tie_gap[v]);
            const auto one_more = below<form>(r[v], h1);
            const Reg x = add_where(one_more, sub(r[v], h1), k[v]);
            r[v] = add(x, bits_and_not(bits_xor(x, tie_start[v]), one));
            // Run 2, of k + 1, through zone k + 1.
            const Reg h2 = add(through_rest[v], through_gap[v]);
            const auto another = below<form>(r[v], h2);
            r[v] = add_where(another, sub(r[v], h2), k_next[v]);
            left[v] = sub(left[v], add(to_tie_whole[v], through_whole[v]));
            left[v] = sub_one_where(another, sub_one_where(one_more, left[v]));
            const Mask tie_carry = carry_on(tie_fraction[v], step[v], flipped_step[v]);
            const Mask end_carry = carry_on(end_fraction[v], step[v], flipped_step[v]);
            tie_start[v] = add_one_where(tie_carry, add(tie_start[v], pair_width[v]));
            to_tie_gap[v] = add_one_where(tie_carry, sub(gap_width[v], through_gap[v]));
            if (ELIMIT_BODY_SLIP(through_carries_swapped)) {
                through_gap[v] = sub_one_where(end_carry, add_one_where(tie_carry, through_gap[v]));
            } else {
                through_gap[v] = sub_one_where(tie_carry, add_one_where(end_carry, through_gap[v]));
            }
            k[v] = add(k[v], two);
            k_next[v] = add(k_next[v], two);
            next_divisor_by_two<form, falling>(k[v], to_tie_whole[v], to_tie_rest[v], to_tie_fall[v],
                                               to_tie_fall_rest[v], to_tie_twice[v]);
            next_divisor_by_two<form, falling>(k_next[v], through_whole[v], through_rest[v], through_fall[v],
                                               through_fall_rest[v], through_twice[v]);
        }
    }
    for (unsigned v = 0; v < V; ++v) {
        const unsigned at = first + v;
        store_column(c.zone, at, k[v]);
        store_column(c.offset, at, r[v]);
        store_column(c.start, at, sub(sub(tie_start[v], to_tie_gap[v]), to_tie_zone[v]));
        store_column(c.tie_start, at, tie_start[v]);
        store_column(c.tie_fraction, at, bits_xor(tie_fraction[v], sign));
        store_column(c.pair_end, at, add(add(tie_start[v], through_gap[v]), through_less_one[v]));
        store_column(c.end_fraction, at, bits_xor(end_fraction[v], sign));
        store_column(c.left, at, left[v]);
        store_column(c.to_tie.whole, at, to_tie_whole[v]);
        store_column(c.to_tie.rest, at, to_tie_rest[v]);
        store_column(c.to_tie.fall, at, to_tie_fall[v]);
        store_column(c.to_tie.fall_rest, at, to_tie_fall_rest[v]);
        store_column(c.through.whole, at, through_whole[v]);
        store_column(c.through.rest, at, through_rest[v]);
        store_column(c.through.fall, at, through_fall[v]);
        store_column(c.through.fall_rest, at, through_fall_rest[v]);
    }
}

// The call of count registers from register first on, count at most V, in
// the shape's form.
template <unsigned V, Comparisons form, bool falling>
ELIMIT_KERNEL void pair_call(PairColumns& c, unsigned first, unsigned count, std::uint64_t n) {
    if constexpr (V > 1) {
        if (count < V) return pair_call<V - 1, form, falling>(c, first, count, n);
    }
    pair_blocks<V, form, falling>(c, first, n);
}

// --- the entry points: lanes to columns and back ------------------------------------

void put(FallingColumns& c, unsigned i, const FallingQuotient& q) {
    c.whole.lane[i] = q.whole;
    c.rest.lane[i] = q.rest;
    c.fall.lane[i] = q.fall;
    c.fall_rest.lane[i] = q.fall_rest;
    c.twice_dividend.lane[i] = q.twice_dividend;
}

FallingQuotient taken(const FallingColumns& c, unsigned i) {
    return FallingQuotient{c.whole.lane[i], c.rest.lane[i], c.fall.lane[i], c.fall_rest.lane[i],
                           c.twice_dividend.lane[i]};
}

unsigned fewer(unsigned x, unsigned y) { return x < y ? x : y; }

// Whether any of lanes first to first + count has a fall: the block with
// falls then takes them all (pairs without falls keep them at 0).
bool falls_in(const PairColumns& c, unsigned first, unsigned count) {
    for (unsigned i = first; i < first + count; ++i) {
        if (c.to_tie.fall.lane[i] != 0) return true;
        if (c.through.fall.lane[i] != 0 && !ELIMIT_BODY_SLIP(falls_first_quotient_only)) return true;
    }
    return false;
}

// The entry points take whole registers of lanes, at most most_walk_lanes, in
// calls of as many registers as the block kind's shape carries (the last
// call of fewer where they run out).
void walk_single_blocks(const ZoneWalk* const walks[], SingleZones* const zones[], unsigned lanes,
                        std::uint64_t n) {
    constexpr bool by_parity = single_shape.ends == ZoneEnds::parity;
    SingleColumns c;
    for (unsigned i = 0; i < lanes; ++i) {
        const SingleZones& z = *zones[i];
        const ZoneWalk& w = *walks[i];
        c.zone.lane[i] = z.zone;
        c.offset.lane[i] = z.offset;
        c.end.lane[i] = z.end;
        c.carry.lane[i] = z.carry;
        c.fraction.lane[i] = z.end_rest.fraction;
        c.whole.lane[i] = z.run.whole;
        c.rest.lane[i] = z.run.rest;
        c.left.lane[i] = by_parity ? singles_budget(z, n) + (z.end << 63) : z.left;
        c.tie_width.lane[i] = w.tie_width;
        c.short_tie.lane[i] = w.short_tie;
        c.zone_width.lane[i] = by_parity ? w.zone_width << 63 : w.zone_width;
        c.zone_step.lane[i] = z.end_rest.step;
    }
    const unsigned registers = lanes / register_lanes;
    for (unsigned first = 0; first < registers; first += single_shape.registers) {
        single_call<single_shape.registers>(c, first, registers - first, n);
    }
    for (unsigned i = 0; i < lanes; ++i) {
        SingleZones& z = *zones[i];
        z = SingleZones{c.zone.lane[i],
                        c.offset.lane[i],
                        by_parity ? singles_end(z.end, walks[i]->zone_width, z.end_rest, n) : c.end.lane[i],
                        c.carry.lane[i],
                        CarryAccumulator{c.fraction.lane[i], z.end_rest.step},
                        Quotient{c.whole.lane[i], c.rest.lane[i]},
                        by_parity ? z.left - singles_budget(z, n) + (c.left.lane[i] & ~sign_bit) : c.left.lane[i]};
    }
}

void walk_pair_blocks(const ZoneWalk* const walks[], ZonePairs* const pairs[], unsigned lanes, std::uint64_t n) {
    PairColumns c;
    for (unsigned i = 0; i < lanes; ++i) {
        const ZonePairs& p = *pairs[i];
        const ZoneWalk& w = *walks[i];
        c.zone.lane[i] = p.zone;
        c.start.lane[i] = p.start;
        c.offset.lane[i] = p.offset;
        c.tie_start.lane[i] = p.tie_start;
        c.tie_fraction.lane[i] = p.tie_start_rest.fraction;
        c.pair_end.lane[i] = p.pair_end;
        c.end_fraction.lane[i] = p.pair_end_rest.fraction;
        c.left.lane[i] = p.left;
        put(c.to_tie, i, p.to_tie);
        put(c.through, i, p.through);
        c.to_tie_zone.lane[i] = w.to_tie_zone;
        c.through_next_zone.lane[i] = w.through_next_zone;
        c.pair_width.lane[i] = w.pair_width;
        c.pair_step.lane[i] = w.pair_step;
    }
    const unsigned registers = lanes / register_lanes;
    for (unsigned first = 0; first < registers;) {
        unsigned count = fewer(registers - first, pair_shape.registers);
        if (falls_in(c, first * register_lanes, count * register_lanes)) {
            count = fewer(registers - first, falling_pair_shape.registers);
            pair_call<falling_pair_shape.registers, falling_pair_shape.comparisons, true>(c, first, count, n);
        } else {
            pair_call<pair_shape.registers, pair_shape.comparisons, false>(c, first, count, n);
        }
        first += count;
    }
    for (unsigned i = 0; i < lanes; ++i) {
        ZonePairs& p = *pairs[i];
        p = ZonePairs{c.zone.lane[i],
                      c.start.lane[i],
                      c.offset.lane[i],
                      c.tie_start.lane[i],
                      CarryAccumulator{c.tie_fraction.lane[i], p.tie_start_rest.step},
                      c.pair_end.lane[i],
                      CarryAccumulator{c.end_fraction.lane[i], p.pair_end_rest.step},
                      taken(c.to_tie, i),
                      taken(c.through, i),
                      c.left.lane[i]};
    }
}

}  // namespace

// The kernel's entry points and shapes (walk_lanes.hpp).
const WalkBlocks blocks{register_lanes, single_shape, pair_shape, falling_pair_shape, walk_single_blocks,
                        walk_pair_blocks};
