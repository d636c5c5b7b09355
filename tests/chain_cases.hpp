#pragma once

// Starting points for comparing chains: factors of spread-out rows, tie zones
// found from their definition, and products just below 2.

#include <cstdint>
#include <random>
#include <vector>

#include "rows/row_schedule.hpp"
#include "arithmetic/binary64.hpp"
#include "arithmetic/extended.hpp"
#include "arithmetic/uint128.hpp"

namespace chain_cases {

using arithmetic::uint128;
using arithmetic::binary64::implicit_bit;
namespace binary64 = arithmetic::binary64;
namespace wide = arithmetic::wide;

inline uint128 widen(std::uint64_t value) { return wide::from_uint64<uint128>(value); }

inline std::uint64_t fraction(double factor) { return binary64::fraction(arithmetic::binary64_bits(factor)); }

// The value in [1, 2] with significand m in [2^52, 2^53].
inline double in_first_binade(std::uint64_t m) {
    return arithmetic::binary64_from_bits(binary64::pack(false, binary64::exponent_bias, 0) + m - implicit_bit);
}

// A count between low and high (low at least 1), spread evenly over the
// orders of magnitude.
inline std::uint64_t log_uniform_count(std::mt19937_64& random, std::uint64_t low, std::uint64_t high) {
    std::uint64_t doublings = 0;
    while ((low << (doublings + 1)) <= high) ++doublings;
    std::uint64_t value = low << (random() % (doublings + 1));
    value += random() % value;
    return value < high ? value : high;
}

// count rows over the whole run: half spread evenly, half evenly over the
// orders of magnitude.
inline std::vector<std::uint64_t> rows_across_the_run(std::uint64_t count) {
    std::vector<std::uint64_t> rows;
    const std::uint64_t last = rows::row_count;
    for (std::uint64_t i = 0; i < count / 2; ++i) rows.push_back(1 + i * (last - 1) / (count / 2));
    std::uint64_t row = 1;
    for (std::uint64_t i = 0; i < count - count / 2; ++i) {
        rows.push_back(row);
        row = row + row / 10 + 1;
        if (row > last) row = last;
    }
    return rows;
}

// True when the step from significand m (in the first binade) has an exact
// product whose 64-bit rounding lies exactly halfway between two binary64
// values: the definition of a tie.
inline bool lands_halfway(std::uint64_t m, double factor) {
    arithmetic::Extended product = arithmetic::multiply(arithmetic::from_binary64(in_first_binade(m)),
                                                        arithmetic::from_binary64(factor));
    return (product.significand & 0x7FF) == 0x400;
}

// A tie zone: the significands first to last from which every step is a tie,
// where the exact increment lies between k and k + 1.
struct TieZone {
    std::uint64_t k;
    std::uint64_t first;
    std::uint64_t last;
};

// The largest m from which a step stays in the first binade:
// m * (2^52 + d) < 2^105.
inline std::uint64_t last_significand_below_two(double factor) {
    const uint128 below = wide::subtract(wide::shift_left(widen(1), 105), widen(1));
    std::uint64_t remainder = 0;
    return wide::divide(below, implicit_bit + fraction(factor), &remainder);
}

// Tie zone number pick (0 to 3) of the first binade: two near its start, one in
// the middle, one near its end.
inline TieZone tie_zone_in_first_binade(double factor, std::uint64_t pick) {
    const std::uint64_t d = fraction(factor);
    const std::uint64_t k_first = d + 1;  // the increment near m = 2^52 is about d
    const std::uint64_t k_last =
        wide::low(wide::shift_right(wide::product<uint128>(last_significand_below_two(factor), d), 52)) - 1;
    const std::uint64_t picks[] = {k_first, k_first + 1, (k_first + k_last) / 2, k_last};
    const std::uint64_t k = picks[pick];
    // From 2^52 k + 2^51 - 2^40 to 2^52 k + 2^51 + 2^40, in m: the first from
    // the ceiling, the last from the floor of a division by d.
    const uint128 zone_start = wide::shift_left(widen(k), 52);
    const uint128 low = wide::add(zone_start, widen((std::uint64_t{1} << 51) - (std::uint64_t{1} << 40) + d - 1));
    const uint128 high = wide::add(zone_start, widen((std::uint64_t{1} << 51) + (std::uint64_t{1} << 40)));
    std::uint64_t remainder = 0;
    const std::uint64_t first = wide::divide(low, d, &remainder);
    return TieZone{k, first, wide::divide(high, d, &remainder)};
}

struct Start {
    double e;
    double factor;
    std::uint64_t count;
};

// Chains around a tie zone: from before it through it, from inside it on an
// odd and on an even significand, and ending inside it.
inline std::vector<Start> starts_around_tie_zone(const TieZone& zone, double factor) {
    const std::uint64_t k = zone.k;
    const std::uint64_t across = (zone.last - zone.first) / k + 1;  // steps through the zone
    std::vector<Start> starts;
    for (std::uint64_t before : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3}}) {
        starts.push_back({in_first_binade(zone.first - before * k), factor, before + across + 100});
    }
    const std::uint64_t middle = zone.first + (zone.last - zone.first) / 2;
    starts.push_back({in_first_binade(middle | 1), factor, across + 100});
    starts.push_back({in_first_binade(middle & ~std::uint64_t{1}), factor, across + 100});
    starts.push_back({in_first_binade(zone.first), factor, across + 100});
    starts.push_back({in_first_binade(zone.first - 5 * k), factor, 5 + across / 2});
    starts.push_back({in_first_binade(zone.first - 2 * k), factor, 2 + across / 3 + 1});
    return starts;
}

// Chains that start just below 2 and cross it.
inline std::vector<Start> starts_crossing_two(double factor) {
    const std::uint64_t last = last_significand_below_two(factor);
    const std::uint64_t step = 2 * fraction(factor) + 1;  // about the increment just below 2
    std::vector<Start> starts;
    for (std::uint64_t back : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{2000}}) {
        starts.push_back({in_first_binade(last - back * step), factor, back + 5000});
    }
    starts.push_back({in_first_binade(last + 1), factor, 5000});
    starts.push_back({in_first_binade(2 * implicit_bit - 1), factor, 5000});
    return starts;
}

}  // namespace chain_cases
