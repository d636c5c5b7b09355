#pragma once

// Chains for checking the zone walk: zones found from their definition,
// zone entries, and random starts spread over the walked rows. Shared by the
// quick tests and their long versions.

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/zones.hpp"
#include "chain_cases.hpp"

namespace zone_walk_cases {

using chain_cases::uint128;
using chain_cases::widen;
namespace wide = arithmetic::wide;

inline double factor_of(double s) { return approximation::compounding_factor(s); }

inline std::uint64_t significand_of(double e) {
    return arithmetic::binary64::significand(arithmetic::binary64_bits(e));
}

// The zone that holds m: the least k with m * d <= 2^52 k + 2^51 + 2^40.
inline std::uint64_t zone_of(std::uint64_t m, std::uint64_t d) {
    const uint128 over = wide::subtract(wide::product<uint128>(m, d), widen(approximation::detail::tie_high_offset));
    const uint128 k = wide::shift_right(wide::add(over, widen((std::uint64_t{1} << 52) - 1)), 52);
    return wide::low(k);
}

// B(k - 1), the first significand of zone k.
inline std::uint64_t zone_start(std::uint64_t k, std::uint64_t d) {
    const uint128 high = wide::add(wide::shift_left(widen(k - 1), 52), widen(approximation::detail::tie_high_offset));
    std::uint64_t remainder = 0;
    return wide::divide(high, d, &remainder) + 1;
}

// The remainder of 2^52 k + 2^51 + 2^40 over d, the one B(k) is rounded
// down from.
inline std::uint64_t end_remainder(std::uint64_t k, std::uint64_t d) {
    const uint128 high = wide::add(wide::shift_left(widen(k), 52), widen(approximation::detail::tie_high_offset));
    std::uint64_t remainder = 0;
    wide::divide(high, d, &remainder);
    return remainder;
}

// A(k), the first significand of zone k's tie zone.
inline std::uint64_t tie_start(std::uint64_t k, std::uint64_t d) {
    const uint128 low = wide::add(wide::shift_left(widen(k), 52), widen(approximation::detail::tie_low_offset + d - 1));
    std::uint64_t remainder = 0;
    return wide::divide(low, d, &remainder);
}

// T: a tie zone holds T or T + 1 significands.
inline std::uint64_t tie_width(std::uint64_t d) { return (std::uint64_t{1} << 41) / d; }

// The last zone of the first binade all of whose steps stay in it.
inline std::uint64_t last_zone(double factor) {
    const std::uint64_t d = chain_cases::fraction(factor);
    const std::uint64_t limit = chain_cases::last_significand_below_two(factor);
    std::uint64_t k = zone_of(limit, d);
    while (zone_start(k + 1, d) > limit + 1) --k;
    return k;
}

// The steps a zone k takes, about.
inline std::uint64_t steps_per_zone(std::uint64_t d, std::uint64_t k) { return (std::uint64_t{1} << 52) / d / k; }

// The point `offset` above the start of zone k, in [1, 2).
inline double in_zone(double factor, std::uint64_t k, std::uint64_t offset) {
    return chain_cases::in_first_binade(zone_start(k, chain_cases::fraction(factor)) + offset);
}

// Factors of s log-uniform in [low, high], half of them of a row of the run.
inline double factor_of_log_uniform_s(std::mt19937_64& state, double low, double high) {
    const double unit = static_cast<double>(state() >> 11) * 0x1p-53;
    double s = std::exp(std::log(low) + unit * (std::log(high) - std::log(low)));
    if ((state() & 1) != 0) s = std::floor(s / 1e6) * 1e6;
    return factor_of(s);
}

// A start in or just before a random tie zone of the first binade, or the
// same significand above 2, with a count that walks on for up to `zones`
// zones past it.
inline chain_cases::Start start_near_a_random_tie_zone(std::mt19937_64& state, double factor, std::uint64_t zones) {
    const std::uint64_t d = chain_cases::fraction(factor);
    const std::uint64_t pick = state() % 4;
    const chain_cases::TieZone zone = chain_cases::tie_zone_in_first_binade(factor, pick);
    const std::uint64_t width = zone.last - zone.first + 1;
    std::uint64_t m = zone.first + state() % (width + 2);
    if (state() % 3 == 0) m -= state() % (3 * zone.k);
    double e = chain_cases::in_first_binade(m);
    if ((state() & 1) != 0) e *= 2;
    const std::uint64_t count = 1 + state() % (zones * steps_per_zone(d, zone.k) + 1);
    return chain_cases::Start{e, factor, count};
}

// Entries of zone k from which the chain meets the zone's tie zone at an
// edge: a zone's last point, or in a pair the first tie point, at A(k) - 1,
// A(k), A(k) + 1, and at B(k) - 1 or A(k) + k - 1.
inline std::vector<std::uint64_t> entries_meeting_the_tie_zone(std::uint64_t d, std::uint64_t k) {
    const std::uint64_t start = zone_start(k, d);
    const std::uint64_t end = zone_start(k + 1, d);
    const std::uint64_t tie = tie_start(k, d);
    std::vector<std::uint64_t> entries;
    const std::uint64_t edge = k <= tie_width(d) ? tie + k - 1 : end - 1;
    for (std::uint64_t point : {tie - 1, tie, tie + 1, edge}) {
        entries.push_back(start + (point - start) % k);
    }
    return entries;
}

// The zones whose tie zone is one longer, T + 1, and the one whose end's
// remainder is exactly R41, where it is just so: found by the remainders
// themselves over the zones from `first`.
inline std::vector<std::uint64_t> zones_at_the_tie_sizes(std::uint64_t d, std::uint64_t first, std::uint64_t last) {
    const std::uint64_t two_52 = std::uint64_t{1} << 52;
    const std::uint64_t exact = (std::uint64_t{1} << 41) % d;
    std::uint64_t rest = end_remainder(first, d);
    std::vector<std::uint64_t> zones;
    bool longer = false;
    bool shorter = false;
    for (std::uint64_t k = first; k <= last && zones.size() < 8; ++k) {
        const bool found_exact = rest == exact;
        if (found_exact || (!longer && rest < exact) || (!shorter && rest > exact)) zones.push_back(k);
        longer = longer || rest < exact;
        shorter = shorter || rest > exact;
        if (found_exact) break;
        rest = (rest + two_52 % d) % d;
    }
    return zones;
}

}  // namespace zone_walk_cases
