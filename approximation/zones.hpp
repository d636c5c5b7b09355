#pragma once

#include <cstdint>

#include "approximation/binade_chain.hpp"
#include "arithmetic/uint128.hpp"

// The zones of a binade in which one multiplication adds the same increment
// (see product_by_runs.cpp), and how to move from one zone to the next
// without a division.
namespace approximation::detail {

// The zone of the current significand: its index k, where its tie zone
// begins (a) and where it ends (b), each with the remainder that lets it move
// on to the next zone without a division:
//   2^52 k + 2^51 - 2^40 = a d - a_rest,  0 <= a_rest < d
//   2^52 k + 2^51 + 2^40 = (b - 1) d + b_rest,  0 <= b_rest < d
struct Zone {
    std::uint64_t k;
    std::uint64_t a;
    std::uint64_t a_rest;
    std::uint64_t b;
    std::uint64_t b_rest;
};

// How the thresholds move from one zone to the next: 2^52 = whole d + rest.
struct ZoneStep {
    std::uint64_t whole;
    std::uint64_t rest;
};

// --- the zone lookups by division -------------------------------------------
//
// Every threshold of zone k divides a numerator 2^52 k + C by d, C one of the
// tie zone's two offsets. For every m up to 2^53 the zone's thresholds lie
// below 2^54, so the quotients fit.

// The zone that holds m: the least k with m < B(k), the ceiling of
// (m d - 2^51 - 2^40) / 2^52 (m d is above 2^51 + 2^40 for every m of a
// binade).
template <typename Wide = arithmetic::uint128>
std::uint64_t zone_of(std::uint64_t m, std::uint64_t d) {
    namespace wide = arithmetic::wide;
    const Wide x = wide::add(wide::product<Wide>(m, d), wide::from_uint64<Wide>(two_52 - 1 - tie_high_offset));
    return wide::low(wide::shift_right(x, 52));
}

// B(k) = floor((2^52 k + 2^51 + 2^40) / d) + 1, with the remainder of that
// division.
template <typename Wide = arithmetic::uint128>
std::uint64_t zone_end(std::uint64_t k, std::uint64_t d, std::uint64_t* rest) {
    namespace wide = arithmetic::wide;
    const Wide numerator =
        wide::add(wide::shift_left(wide::from_uint64<Wide>(k), 52), wide::from_uint64<Wide>(tie_high_offset));
    return wide::divide(numerator, d, rest) + 1;
}

// A(k) - 1 = floor((2^52 k + 2^51 - 2^40 - 1) / d), with the remainder: A(k)
// is the ceiling of (2^52 k + 2^51 - 2^40) / d.
template <typename Wide = arithmetic::uint128>
std::uint64_t before_tie_zone(std::uint64_t k, std::uint64_t d, std::uint64_t* rest) {
    namespace wide = arithmetic::wide;
    const Wide numerator =
        wide::add(wide::shift_left(wide::from_uint64<Wide>(k), 52), wide::from_uint64<Wide>(tie_low_offset - 1));
    return wide::divide(numerator, d, rest);
}

// The zone that holds m, B(k - 1) <= m < B(k), with both thresholds and
// their remainders. With (2^52 k + C1 - 1) = (A(k) - 1) d + r, the rest of
// A(k) is a d - (2^52 k + C1) = d - 1 - r.
template <typename Wide = arithmetic::uint128>
Zone locate(std::uint64_t m, std::uint64_t d) {
    Zone zone{};
    zone.k = zone_of<Wide>(m, d);
    std::uint64_t before_rest = 0;
    zone.a = before_tie_zone<Wide>(zone.k, d, &before_rest) + 1;
    zone.a_rest = d - 1 - before_rest;
    zone.b = zone_end<Wide>(zone.k, d, &zone.b_rest);
    return zone;
}

// How the thresholds move for the fraction field d (not 0).
inline ZoneStep zone_step(std::uint64_t d) { return ZoneStep{two_52 / d, two_52 % d}; }

// The zone after the given one, by additions alone.
inline void next_zone(Zone& zone, ZoneStep step, std::uint64_t d) {
    zone.k += 1;
    zone.a += step.whole;
    if (zone.a_rest >= step.rest) {
        zone.a_rest -= step.rest;
    } else {
        zone.a_rest += d - step.rest;
        zone.a += 1;
    }
    zone.b += step.whole;
    zone.b_rest += step.rest;
    if (zone.b_rest >= d) {
        zone.b_rest -= d;
        zone.b += 1;
    }
}

// Whether the zone holds m, B(k - 1) <= m < B(k). B(k - 1) is next_zone's
// step taken back: with 2^52 = whole d + rest, 2^52 (k - 1) + C is
// (B(k) - 1 - whole) d + (b_rest - rest), which is below 0 in the remainder
// exactly when b_rest < rest, and then takes one d more.
inline bool zone_holds(const Zone& zone, ZoneStep step, std::uint64_t m) {
    if (m >= zone.b) return false;
    return m >= zone.b - step.whole - (zone.b_rest < step.rest ? 1 : 0);
}

// The zone that holds m, from any zone of the same d (the one a chain's last
// runs ended in): that zone, the next by additions, or else one found
// afresh. Each is the zone locate(m, d) gives, field by field: a zone's
// thresholds and remainders are functions of its k alone, and next_zone
// keeps them so.
template <typename Wide = arithmetic::uint128>
Zone zone_from(const Zone& before, ZoneStep step, std::uint64_t m, std::uint64_t d) {
    if (zone_holds(before, step, m)) return before;
    Zone zone = before;
    next_zone(zone, step, d);
    if (zone_holds(zone, step, m)) return zone;
    return locate<Wide>(m, d);
}

// A run of increment q from m towards end: the number of steps that start
// below end, and how far past end the last one lands.
struct RunEnd {
    std::uint64_t steps;
    std::uint64_t past_end;
};

// The run's length is ceil((end - m) / q). With end - anchor = whole * q + rest
// and m = anchor + above, it is whole, corrected by one up or down while above
// is below rest + 2q: the division does not wait for m, only the comparisons
// do. anchor <= m < end.
inline RunEnd run_to(std::uint64_t anchor, std::uint64_t m, std::uint64_t end, std::uint64_t q) {
    std::uint64_t gap = end - anchor;
    std::uint64_t whole = gap / q;
    std::uint64_t rest = gap % q;
    std::uint64_t above = m - anchor;
    if (above >= rest + 2 * q) {
        std::uint64_t steps = (end - m + q - 1) / q;
        return RunEnd{steps, m + steps * q - end};
    }
    std::uint64_t up = above < rest;
    std::uint64_t down = above >= rest + q;
    return RunEnd{whole + up - down, above - rest + (q & (0 - up)) - (q & (0 - down))};
}

}  // namespace approximation::detail
