// The avx2 kernel of the lanes' walk: the inner blocks of zone_walk.cpp, four
// lanes to a 256-bit register, each lane's arithmetic the scalar block's
// modulo 2^64 step for step. Only the functions marked for avx2 here use it:
// everything else in this file, inline functions of headers included, is
// built for the baseline CPU, so none of it can reach a CPU without avx2
// (the program calls in here only where widest_walk_kernel found avx2).
//
// What avx2 lacks, and what stands in for it:
// - no unsigned 64-bit comparison: where both sides lie in [0, 2^63) the
//   signed comparison is the same; a carry accumulator's fraction takes the
//   whole 64 bits, and there x < y unsigned is (x ^ 2^63) < (y ^ 2^63)
//   signed: the kernels keep the fractions flipped so (carry_on).
// - no 64-bit multiplication: the products here are of a fall below 2^31
//   and a divisor below 2^26 (one 32 x 32 -> 64 multiplication), and in the
//   fall's re-division of the fall and a span below 2^52, in two of them.
// - no 64-bit division: the fall's re-division goes through binary64 (below).
#include "approximation/walk_lanes.hpp"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace approximation::detail {

namespace {

#define ELIMIT_AVX2 __attribute__((target("avx2")))

constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;
constexpr std::uint64_t two_52_bits = 0x4330000000000000;  // the binary64 2^52

// One quantity of every lane of a call, lane by lane.
struct alignas(32) Column {
    std::uint64_t lane[most_lanes];
};

ELIMIT_AVX2 inline __m256i load(const Column& column, int v) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(column.lane + 4 * v));
}

ELIMIT_AVX2 inline void store(Column& column, int v, __m256i x) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(column.lane + 4 * v), x);
}

ELIMIT_AVX2 inline __m256i splat(std::uint64_t x) { return _mm256_set1_epi64x(static_cast<long long>(x)); }

// All ones where a < b, for a and b in [0, 2^63).
ELIMIT_AVX2 inline __m256i less(__m256i a, __m256i b) { return _mm256_cmpgt_epi64(b, a); }

// All ones where x, read as signed, is below 0.
ELIMIT_AVX2 inline __m256i negative(__m256i x) { return _mm256_cmpgt_epi64(_mm256_setzero_si256(), x); }

// A carry accumulator's step, on its fraction kept as fraction ^ 2^63
// (flipped): adding the step to it adds it to the fraction, as adding 2^63
// modulo 2^64 is flipping the top bit. All ones where the fraction carried
// out of 64 bits, that is where the new fraction is below the step
// (unsigned): the flipped ones compared signed.
ELIMIT_AVX2 inline __m256i carry_on(__m256i& flipped_fraction, __m256i step, __m256i flipped_step) {
    flipped_fraction = _mm256_add_epi64(flipped_fraction, step);
    return _mm256_cmpgt_epi64(flipped_step, flipped_fraction);
}

// --- single zones ----------------------------------------------------------------

struct SingleColumns {
    Column zone, offset, end, carry, fraction, whole, rest, left;
    Column tie_width, short_tie, zone_width, zone_step;
};

// n zones of walk_single_block<false> in 4 V lanes. Its comparisons
// r < h and r + tie_size >= k are of numbers in [0, 2^42]: r below k, h at
// most k, k below 2^27, tie_size at most T + 1 <= 2^41. at_least(fraction,
// short_tie) is the unsigned fraction >= short_tie, so tie_size =
// T + 1 - [fraction >= short_tie] = T + [fraction < short_tie]. The test
// that walk_single_block<true> skips can only find no tie, so both give
// these bits. next_divisor's rest is read as signed there too.
template <int V>
ELIMIT_AVX2 void single_blocks(SingleColumns& c, std::uint64_t n) {
    __m256i k[V], r[V], end[V], carry[V], fraction[V], whole[V], rest[V], left[V];
    __m256i tie_width[V], flipped_short[V], zone_width[V], step[V], flipped_step[V];
    const __m256i one = splat(1);
    const __m256i sign = splat(sign_bit);
    for (int v = 0; v < V; ++v) {
        k[v] = load(c.zone, v);
        r[v] = load(c.offset, v);
        end[v] = load(c.end, v);
        carry[v] = _mm256_sub_epi64(_mm256_setzero_si256(), load(c.carry, v));  // 0 or all ones
        fraction[v] = _mm256_xor_si256(load(c.fraction, v), sign);
        whole[v] = load(c.whole, v);
        rest[v] = load(c.rest, v);
        left[v] = load(c.left, v);
        tie_width[v] = load(c.tie_width, v);
        flipped_short[v] = _mm256_xor_si256(load(c.short_tie, v), sign);
        zone_width[v] = load(c.zone_width, v);
        step[v] = load(c.zone_step, v);
        flipped_step[v] = _mm256_xor_si256(step[v], sign);
    }
    for (std::uint64_t i = 0; i < n; ++i) {
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) {
            const __m256i h = _mm256_sub_epi64(rest[v], carry[v]);
            const __m256i one_more = less(r[v], h);
            r[v] = _mm256_add_epi64(_mm256_sub_epi64(r[v], h), _mm256_and_si256(one_more, k[v]));
            left[v] = _mm256_add_epi64(_mm256_sub_epi64(left[v], whole[v]), one_more);
            const __m256i shorter = _mm256_cmpgt_epi64(flipped_short[v], fraction[v]);
            const __m256i tie_size = _mm256_sub_epi64(tie_width[v], shorter);
            const __m256i no_tie = less(_mm256_add_epi64(r[v], tie_size), k[v]);
            const __m256i odd = _mm256_and_si256(_mm256_add_epi64(end[v], r[v]), one);
            r[v] = _mm256_add_epi64(r[v], _mm256_andnot_si256(no_tie, odd));
            carry[v] = carry_on(fraction[v], step[v], flipped_step[v]);
            end[v] = _mm256_sub_epi64(_mm256_add_epi64(end[v], zone_width[v]), carry[v]);
            k[v] = _mm256_add_epi64(k[v], one);
            // next_divisor(run, k + 1), k already the new one.
            rest[v] = _mm256_sub_epi64(rest[v], whole[v]);
            const __m256i fell = negative(rest[v]);
            rest[v] = _mm256_add_epi64(rest[v], _mm256_and_si256(fell, k[v]));
            whole[v] = _mm256_add_epi64(whole[v], fell);
        }
    }
    for (int v = 0; v < V; ++v) {
        store(c.zone, v, k[v]);
        store(c.offset, v, r[v]);
        store(c.end, v, end[v]);
        store(c.carry, v, _mm256_srli_epi64(carry[v], 63));
        store(c.fraction, v, _mm256_xor_si256(fraction[v], sign));
        store(c.whole, v, whole[v]);
        store(c.rest, v, rest[v]);
        store(c.left, v, left[v]);
    }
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

// u + 2^52 as binary64 is exact for u in [0, 2^52): its significand holds u.
ELIMIT_AVX2 inline __m256d as_binary64(__m256i u) {
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(u, splat(two_52_bits))),
                         _mm256_castsi256_pd(splat(two_52_bits)));
}

// The fall again where `again` is set: fall = floor(twice / span),
// fall_rest = twice mod span, span = q (q + 2) for the divisor q.
//
// twice and span lie in [1, 2^52), so both are exact in binary64, and so is
// the integer quotient N = floor(twice / span), below 2^52. The division's
// result x lies between N and N + 1 whatever the rounding (both are
// binary64 values and rounding is monotonic; an exact quotient is exact),
// so trunc(x) is N or N + 1 and trunc(x) + 2^52 is exact again. The
// remainder twice - trunc(x) span then lies in [-span, span), exactly in 64
// bits: trunc(x) is at most the old fall (falls only fall) plus one, below
// 2^31 + 1, and trunc(x) span is at most twice + span < 2^53, formed from
// its two 32-bit halves of span. A negative remainder takes N and adds span
// back; one at or above span cannot occur and is put right all the same.
ELIMIT_AVX2 inline void fall_again(__m256i again, __m256i divisor, __m256i twice, __m256i& fall,
                                   __m256i& fall_rest) {
    const __m256i span = _mm256_mul_epu32(divisor, _mm256_add_epi64(divisor, splat(2)));
    const __m256d quotient = _mm256_div_pd(as_binary64(twice), as_binary64(span));
    const __m256d whole = _mm256_round_pd(quotient, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    __m256i found = _mm256_xor_si256(
        _mm256_castpd_si256(_mm256_add_pd(whole, _mm256_castsi256_pd(splat(two_52_bits)))), splat(two_52_bits));
    const __m256i high_half = _mm256_mul_epu32(found, _mm256_srli_epi64(span, 32));
    const __m256i product = _mm256_add_epi64(_mm256_mul_epu32(found, span), _mm256_slli_epi64(high_half, 32));
    __m256i rest = _mm256_sub_epi64(twice, product);
    const __m256i over = negative(rest);
    found = _mm256_add_epi64(found, over);
    rest = _mm256_add_epi64(rest, _mm256_and_si256(over, span));
    const __m256i under = _mm256_cmpgt_epi64(rest, _mm256_sub_epi64(span, splat(1)));
    found = _mm256_sub_epi64(found, under);
    rest = _mm256_sub_epi64(rest, _mm256_and_si256(under, span));
    fall = _mm256_blendv_epi8(fall, found, again);
    fall_rest = _mm256_blendv_epi8(fall_rest, rest, again);
}

// next_divisor_by_two(quotient, divisor). fall * divisor is one 32 x 32
// multiplication: the fall is below 2^31 and only falls, the divisor below
// 2^26 (pairs_fit_avx2). The scalar rest's sign, read by an arithmetic shift
// there, is the signed comparison with 0 here; its one_more is all ones or 0
// in both.
//
// Without falls (falling false: every lane's fall 0 at the block's start,
// as for s up to about 2 * 10^10): a fall only falls, so it stays 0, fallen
// is 0, fall_rest keeps its value, never below 0, and no fall is found
// again; what is left is the rest's and the whole part's step.
template <bool falling>
ELIMIT_AVX2 inline void next_divisor_by_two(__m256i divisor, __m256i& whole, __m256i& rest, __m256i& fall,
                                            __m256i& fall_rest, __m256i twice) {
    if constexpr (!falling) {
        const __m256i moved = _mm256_sub_epi64(rest, _mm256_slli_epi64(whole, 1));
        const __m256i one_more = negative(moved);
        rest = _mm256_add_epi64(moved, _mm256_and_si256(divisor, one_more));
        whole = _mm256_add_epi64(whole, one_more);
        return;
    }
    const __m256i fallen = _mm256_mul_epu32(fall, divisor);
    const __m256i moved = _mm256_add_epi64(_mm256_sub_epi64(rest, _mm256_slli_epi64(whole, 1)), fallen);
    const __m256i one_more = negative(moved);
    rest = _mm256_add_epi64(moved, _mm256_and_si256(divisor, one_more));
    whole = _mm256_add_epi64(_mm256_sub_epi64(whole, fall), one_more);
    fall_rest = _mm256_sub_epi64(fall_rest, _mm256_slli_epi64(fallen, 2));
    const __m256i again = negative(fall_rest);
    if (!_mm256_testz_si256(again, again)) fall_again(again, divisor, twice, fall, fall_rest);
}

// n pairs of walk_pair_block in 4 V lanes. Its comparisons r < h1 and
// r < h2 are of numbers in [0, 2^27]: r below k + 1, h1 and h2 a quotient's
// rest (below k, k + 1) plus 0 or 1.
template <int V, bool falling>
ELIMIT_AVX2 void pair_blocks(PairColumns& c, std::uint64_t n) {
    __m256i k[V], r[V], start[V], tie_start[V], tie_fraction[V], pair_end[V], end_fraction[V], left[V];
    __m256i to_tie_whole[V], to_tie_rest[V], to_tie_fall[V], to_tie_fall_rest[V], to_tie_twice[V];
    __m256i through_whole[V], through_rest[V], through_fall[V], through_fall_rest[V], through_twice[V];
    __m256i to_tie_zone[V], through_less_one[V], pair_width[V], step[V], flipped_step[V];
    const __m256i one = splat(1);
    const __m256i two = splat(2);
    const __m256i three = splat(3);
    const __m256i sign = splat(sign_bit);
    for (int v = 0; v < V; ++v) {
        k[v] = load(c.zone, v);
        r[v] = load(c.offset, v);
        start[v] = load(c.start, v);
        tie_start[v] = load(c.tie_start, v);
        tie_fraction[v] = _mm256_xor_si256(load(c.tie_fraction, v), sign);
        pair_end[v] = load(c.pair_end, v);
        end_fraction[v] = _mm256_xor_si256(load(c.end_fraction, v), sign);
        left[v] = load(c.left, v);
        to_tie_whole[v] = load(c.to_tie.whole, v);
        to_tie_rest[v] = load(c.to_tie.rest, v);
        to_tie_fall[v] = load(c.to_tie.fall, v);
        to_tie_fall_rest[v] = load(c.to_tie.fall_rest, v);
        to_tie_twice[v] = load(c.to_tie.twice_dividend, v);
        through_whole[v] = load(c.through.whole, v);
        through_rest[v] = load(c.through.rest, v);
        through_fall[v] = load(c.through.fall, v);
        through_fall_rest[v] = load(c.through.fall_rest, v);
        through_twice[v] = load(c.through.twice_dividend, v);
        to_tie_zone[v] = load(c.to_tie_zone, v);
        through_less_one[v] = _mm256_sub_epi64(load(c.through_next_zone, v), one);
        pair_width[v] = load(c.pair_width, v);
        step[v] = load(c.pair_step, v);
        flipped_step[v] = _mm256_xor_si256(step[v], sign);
    }
    for (std::uint64_t i = 0; i < n; ++i) {
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) {
            // Run 1, of k, to the first tie point; the ghost point.
            const __m256i h1 = _mm256_add_epi64(
                to_tie_rest[v], _mm256_sub_epi64(_mm256_sub_epi64(tie_start[v], start[v]), to_tie_zone[v]));
            const __m256i odd_start = _mm256_and_si256(tie_start[v], one);
            const __m256i past = _mm256_add_epi64(_mm256_sub_epi64(r[v], h1), odd_start);
            const __m256i one_more = less(r[v], h1);
            const __m256i ghost = _mm256_add_epi64(past, _mm256_and_si256(one_more, k[v]));
            r[v] = _mm256_sub_epi64(_mm256_or_si256(ghost, one), odd_start);
            // Run 2, of k + 1, through zone k + 1.
            const __m256i h2 = _mm256_add_epi64(
                through_rest[v], _mm256_sub_epi64(_mm256_sub_epi64(pair_end[v], tie_start[v]), through_less_one[v]));
            const __m256i another = less(r[v], h2);
            r[v] = _mm256_add_epi64(_mm256_sub_epi64(r[v], h2),
                                    _mm256_and_si256(another, _mm256_add_epi64(k[v], one)));
            left[v] = _mm256_sub_epi64(left[v], _mm256_add_epi64(to_tie_whole[v], through_whole[v]));
            left[v] = _mm256_add_epi64(left[v], _mm256_add_epi64(one_more, another));
            start[v] = pair_end[v];
            tie_start[v] = _mm256_sub_epi64(_mm256_add_epi64(tie_start[v], pair_width[v]),
                                            carry_on(tie_fraction[v], step[v], flipped_step[v]));
            pair_end[v] = _mm256_sub_epi64(_mm256_add_epi64(pair_end[v], pair_width[v]),
                                           carry_on(end_fraction[v], step[v], flipped_step[v]));
            next_divisor_by_two<falling>(_mm256_add_epi64(k[v], two), to_tie_whole[v], to_tie_rest[v], to_tie_fall[v],
                                to_tie_fall_rest[v], to_tie_twice[v]);
            next_divisor_by_two<falling>(_mm256_add_epi64(k[v], three), through_whole[v], through_rest[v],
                                through_fall[v], through_fall_rest[v], through_twice[v]);
            k[v] = _mm256_add_epi64(k[v], two);
        }
    }
    for (int v = 0; v < V; ++v) {
        store(c.zone, v, k[v]);
        store(c.offset, v, r[v]);
        store(c.start, v, start[v]);
        store(c.tie_start, v, tie_start[v]);
        store(c.tie_fraction, v, _mm256_xor_si256(tie_fraction[v], sign));
        store(c.pair_end, v, pair_end[v]);
        store(c.end_fraction, v, _mm256_xor_si256(end_fraction[v], sign));
        store(c.left, v, left[v]);
        store(c.to_tie.whole, v, to_tie_whole[v]);
        store(c.to_tie.rest, v, to_tie_rest[v]);
        store(c.to_tie.fall, v, to_tie_fall[v]);
        store(c.to_tie.fall_rest, v, to_tie_fall_rest[v]);
        store(c.through.whole, v, through_whole[v]);
        store(c.through.rest, v, through_rest[v]);
        store(c.through.fall, v, through_fall[v]);
        store(c.through.fall_rest, v, through_fall_rest[v]);
    }
}

#undef ELIMIT_AVX2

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

// The kernel for 4, 8, 12 or 16 lanes: one, two, three or four registers a
// quantity.
template <typename Columns>
using Kernel = void (*)(Columns&, std::uint64_t);

constexpr Kernel<SingleColumns> single_blocks_of[] = {single_blocks<1>, single_blocks<2>, single_blocks<3>,
                                                      single_blocks<4>};
constexpr Kernel<PairColumns> pair_blocks_of[] = {pair_blocks<1, true>, pair_blocks<2, true>, pair_blocks<3, true>,
                                                  pair_blocks<4, true>};
constexpr Kernel<PairColumns> pairs_without_falls_of[] = {pair_blocks<1, false>, pair_blocks<2, false>,
                                                          pair_blocks<3, false>, pair_blocks<4, false>};

template <typename Columns>
void in_registers(const Kernel<Columns> (&kernels)[4], Columns& c, unsigned lanes, std::uint64_t n) {
    kernels[lanes / 4 - 1](c, n);
}

}  // namespace

bool pairs_fit_avx2(const ZoneWalk& walk, const ZonePairs& pairs) {
    constexpr std::uint64_t two_26 = std::uint64_t{1} << 26;
    constexpr std::uint64_t two_31 = std::uint64_t{1} << 31;
    return pairs.tie_start_rest.step == walk.pair_step && pairs.pair_end_rest.step == walk.pair_step &&
           walk.last_pair + 3 < two_26 && pairs.to_tie.twice_dividend < two_52 &&
           pairs.through.twice_dividend < two_52 && pairs.to_tie.fall < two_31 && pairs.through.fall < two_31;
}

void walk_single_blocks_avx2(const ZoneWalk* const walks[], SingleZones* const zones[], unsigned lanes,
                             std::uint64_t n) {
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
        c.left.lane[i] = z.left;
        c.tie_width.lane[i] = w.tie_width;
        c.short_tie.lane[i] = w.short_tie;
        c.zone_width.lane[i] = w.zone_width;
        c.zone_step.lane[i] = z.end_rest.step;
    }
    in_registers(single_blocks_of, c, lanes, n);
    for (unsigned i = 0; i < lanes; ++i) {
        SingleZones& z = *zones[i];
        z = SingleZones{c.zone.lane[i],
                        c.offset.lane[i],
                        c.end.lane[i],
                        c.carry.lane[i],
                        CarryAccumulator{c.fraction.lane[i], z.end_rest.step},
                        Quotient{c.whole.lane[i], c.rest.lane[i]},
                        c.left.lane[i]};
    }
}

void walk_pair_blocks_avx2(const ZoneWalk* const walks[], ZonePairs* const pairs[], unsigned lanes,
                           std::uint64_t n) {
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
    bool falls = false;
    for (unsigned i = 0; i < lanes; ++i) falls = falls || c.to_tie.fall.lane[i] != 0 || c.through.fall.lane[i] != 0;
    in_registers(falls ? pair_blocks_of : pairs_without_falls_of, c, lanes, n);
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

}  // namespace approximation::detail
