#pragma once

#include <cstdint>

#include "approximation/binade_chain.hpp"
#include "approximation/zones.hpp"
#include "arithmetic/uint128.hpp"

// The chain inside a binade walked zone by zone with no division per zone:
// the zones of zones.hpp, each crossed by one comparison and a few additions
// (see zone_walk.cpp for why that is the chain). It pays from rows of s
// about 10^8, where a zone takes a step or two, to the last row; chain_method
// says where it is taken.
namespace approximation::detail {

// --- the carry accumulator --------------------------------------------------
//
// The remainders of b + j a over d (j = 0, 1, 2, ...) as a 64-bit fraction
// of d: the accumulator starts at ceil((b mod d) 2^64 / d) and adds
// ceil((a mod d) 2^64 / d) per j. Its carry out of 64 bits is the carry of
// the remainder, floor((b + (j+1) a) / d) - floor((b + j a) / d) - floor(a / d),
// and it compares with a remainder as the remainder itself does, as long as
// (j + 2) d <= 2^64 (zone_walk.cpp proves both).
struct CarryAccumulator {
    std::uint64_t fraction;
    std::uint64_t step;
};

// ceil(rest 2^64 / d) for rest < d: the fraction rest / d, rounded up.
template <typename Wide>
std::uint64_t fraction_above(std::uint64_t rest, std::uint64_t d) {
    std::uint64_t remainder = 0;
    return arithmetic::wide::divide(arithmetic::wide::from_words<Wide>(rest, d - 1), d, &remainder);
}

// The accumulator at j = 0 for the remainders b mod d and a mod d.
template <typename Wide>
CarryAccumulator carry_accumulator(std::uint64_t start_rest, std::uint64_t step_rest, std::uint64_t d) {
    return CarryAccumulator{fraction_above<Wide>(start_rest, d), fraction_above<Wide>(step_rest, d)};
}

// On from j to j + 1; returns the carry, 0 or 1.
inline std::uint64_t carry_on(CarryAccumulator& accumulator) {
    const std::uint64_t before = accumulator.fraction;
    accumulator.fraction += accumulator.step;
    return accumulator.fraction < before;
}

// Whether the remainder at j is at least x, given fraction_above(x, d) for
// some x in [1, d). ~0 as the threshold stands for x = d: never.
inline bool at_least(const CarryAccumulator& accumulator, std::uint64_t threshold) {
    return accumulator.fraction >= threshold;
}

// --- quotients that follow a growing divisor ---------------------------------

// G = whole * q + rest, 0 <= rest < q, for one dividend G and a divisor q.
struct Quotient {
    std::uint64_t whole;
    std::uint64_t rest;
};

inline Quotient quotient_of(std::uint64_t dividend, std::uint64_t divisor) {
    return Quotient{dividend / divisor, dividend % divisor};
}

// From divisor - 1 to divisor. The whole part falls by at most one while
// G < p (p + 2) for the old divisor p (zone_walk.cpp).
inline void next_divisor(Quotient& quotient, std::uint64_t divisor) {
    quotient.rest -= quotient.whole;
    if (static_cast<std::int64_t>(quotient.rest) < 0) {
        quotient.rest += divisor;
        quotient.whole -= 1;
    }
}

// The same as q grows by two, for any G: the whole part falls by `fall` or
// fall + 1, fall = floor(2G / (q (q + 2))), and fall is kept with its own
// remainder fall_rest = 2G - fall q (q + 2) (zone_walk.cpp). Needs 2G and
// 4 q (q + 2) below 2^62.
struct FallingQuotient {
    std::uint64_t whole;
    std::uint64_t rest;
    std::uint64_t fall;
    std::uint64_t fall_rest;
    std::uint64_t twice_dividend;
};

inline FallingQuotient falling_quotient_of(std::uint64_t dividend, std::uint64_t divisor) {
    const std::uint64_t twice = 2 * dividend;
    const std::uint64_t span = divisor * (divisor + 2);
    return FallingQuotient{dividend / divisor, dividend % divisor, twice / span, twice % span, twice};
}

// From divisor - 2 to divisor.
inline void next_divisor_by_two(FallingQuotient& quotient, std::uint64_t divisor) {
    const std::uint64_t fallen = quotient.fall * divisor;
    const std::uint64_t rest = quotient.rest - 2 * quotient.whole + fallen;
    const std::uint64_t one_more = static_cast<std::uint64_t>(static_cast<std::int64_t>(rest) >> 63);
    quotient.rest = rest + (divisor & one_more);
    quotient.whole = quotient.whole - quotient.fall + one_more;
    // The fall for the next step, from divisor to divisor + 2: its span
    // divisor (divisor + 2) is 4 divisor more than the last one.
    quotient.fall_rest -= 4 * fallen;
    if (static_cast<std::int64_t>(quotient.fall_rest) < 0) {
        const std::uint64_t span = divisor * (divisor + 2);
        quotient.fall = quotient.twice_dividend / span;
        quotient.fall_rest = quotient.twice_dividend % span;
    }
}

// --- the walk ----------------------------------------------------------------

// What the walk needs of a factor's zones, formed once per factor (about a
// dozen divisions) from the factor's state. k is a zone's index, as in
// zones.hpp: zone k is [B(k-1), B(k)) in the significand, its tie zone
// [A(k), B(k)).
struct ZoneWalk {
    ChainFactor factor;               // the factor, its fraction field d and binade_limit(d)
    std::uint64_t last_zone;          // the last k with B(k) <= limit + 1
    std::uint64_t last_pair;          // the last odd k walked with k + 1 as a pair
    std::uint64_t tie_width;          // T = floor(2^41 / d): a tie zone holds T or T + 1 significands
    std::uint64_t zone_width;         // W = floor(2^52 / d): a zone holds W or W + 1
    std::uint64_t pair_width;         // floor(2^53 / d)
    std::uint64_t zone_step;          // fraction_above(2^52 mod d): B(k) to B(k + 1)
    std::uint64_t pair_step;          // fraction_above(2^53 mod d): A(k) to A(k + 2)
    std::uint64_t short_tie;          // fraction_above(2^41 mod d + 1), or ~0 for never
    std::uint64_t to_tie_zone;        // A(k) - B(k-1) is this or one more
    std::uint64_t through_next_zone;  // B(k+1) - A(k) + 1 is this or one more
};

// The walk for the factor's zones, which must fit it: W >= 2d + 1, that is
// d from 1 to 47,453,132 (zones_fit_walk in chain_method.cpp, where the walk
// is chosen).
template <typename Wide>
ZoneWalk prepare_walk(const ChainFactor& factor);

// Where a walk ended: the significand and the steps taken.
struct WalkEnd {
    std::uint64_t m;
    std::uint64_t steps;
};

// From significand m inside the binade, at most count steps: whole zones
// walked as far as the count surely lasts and B(k) <= limit + 1 allows. m must
// be a zone entry, less than k above the start of its zone k, and in a walked
// zone (odd when its tie zone is wider than a step); otherwise, and when the
// count does not cover the next zone, no step is taken. The end is again a
// zone entry; it may be 2^53, the next power of two.
template <typename Wide>
WalkEnd walk_zones(const ZoneWalk& walk, std::uint64_t m, std::uint64_t count);

// The steps from significand m, at most the binade's limit, to the entry of
// the next zone the walk can start from: exact for zones below the binade's
// limit; for the zone that holds the limit, enough to cross it, or a few
// more. zone is the zone that holds m, locate(m, d).
std::uint64_t steps_to_entry(const ZoneWalk& walk, std::uint64_t m, const Zone& zone);

// The slow path of a walked chain, from a significand where the walk does
// not go on (or has ended) up to where it can go on again: the step across a
// power of two by the general operation, or runs from the zone that holds
// the chain's m to the next zone entry (steps_to_entry), at most count
// steps. count falls by the steps taken. False where the chain has left the
// integer form: the general operation goes on from product with count steps
// left.
template <typename Wide>
bool go_on_slowly(const ZoneWalk& walk, BinadeChain<Wide>& chain, std::uint64_t& count, double& product);

// continue_by_runs(e, factor, count)'s bits: whole zones walked, and the
// rest (a partial zone at the start, the count's end, the zone that holds
// the binade's limit) by runs, the step across a power of two by the general
// operation. The factor's zones must fit the walk (prepare_walk); e may be
// any product. Its divisions are in the 128-bit type Wide:
// arithmetic::PortableUint128 or, where the compiler has it,
// arithmetic::NativeUint128.
template <typename Wide>
double continue_by_walk_in(double e, double factor, std::uint64_t count);

}  // namespace approximation::detail
