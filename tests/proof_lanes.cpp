// elimit_proof_lanes: writes the kernels' proof lanes (the tables
// walk_proof and step_proof of approximation/kernels.cpp) to standard
// output, each lane with its product from the scalar chain.
//
// The walk's lanes are stretches of the run's own rows' chains, each from a
// point of the chain (the product after `start` steps from 1) for about
// 2,000 zones, at each edge where the blocks' arithmetic changes: the
// chain's start (its lowest zones), the pairs' end inside a binade (zone
// T), the step across 2 and the chain's end, in rows where the walk begins,
// single zones with rare and frequent ties, the last rows of single zones
// alone, the first pairs, pairs without falls, the first falls, and the
// last rows the lanes take. The step lanes are the stepped rows' factors
// from products placed at the edges of a step's arithmetic: the low part of
// m d just below, at and above the tie zone's two ends, and at the carry
// into the increment.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/chain_method.hpp"
#include "approximation/walk_lanes.hpp"
#include "approximation/zone_walk_blocks.hpp"
#include "arithmetic/binary64.hpp"
#include "arithmetic/uint128.hpp"
#include "rows/row_groups.hpp"
#include "rows/row_schedule.hpp"
#include "zone_walk_cases.hpp"

namespace {

constexpr std::uint64_t two_52 = std::uint64_t{1} << 52;
constexpr std::uint64_t two_41 = std::uint64_t{1} << 41;

std::uint64_t fraction_of(double factor) { return arithmetic::binary64::fraction(arithmetic::binary64_bits(factor)); }

void print_lane(double e, double factor, std::uint64_t count, std::uint64_t row, std::uint64_t start, const char* why) {
    const double product = approximation::continue_by(e, factor, count);
    std::printf("    {%a, %a, %llu, 0x%016llx, %llu, %s},  // row %llu, %s\n", e, factor,
                static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(arithmetic::binary64_bits(product)),
                static_cast<unsigned long long>(row),
                start == ~std::uint64_t{0} ? "placed" : std::to_string(start).c_str(),
                static_cast<unsigned long long>(row), why);
}

// The steps from 1 after which the row's chain first reaches at least x.
std::uint64_t steps_to(double factor, std::uint64_t s, double x) {
    std::uint64_t low = 0;
    std::uint64_t high = s;
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        if (approximation::product_by(factor, middle) >= x) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

enum class Where { start, pairs_end, pairs_end_above_two, across_two, end };

constexpr double zones = 2000;

// The steps from 1 to the pair `into` pairs past the first of the row's
// chain where the second quotient alone falls (a stretch of a few dozen
// pairs where the first one's fall has ended), by the scalar walk's pairs
// one at a time.
std::uint64_t steps_to_second_falls_alone(std::uint64_t row, std::uint64_t into) {
    static approximation::WalkLanes lanes;
    const std::uint64_t s = rows::step_count(row);
    approximation::start_lanes_with(lanes, nullptr);
    approximation::add_lane(lanes, 1.0, rows::row_factor(row), s);
    approximation::WalkLane& lane = lanes.lane[0];
    approximation::detail::settle(lane);
    while (lane.state == approximation::LaneState::pairs &&
           approximation::detail::pair_block_length(lane.walk, lane.pairs) != 0) {
        if (lane.pairs.to_tie.fall == 0 && lane.pairs.through.fall != 0 && into-- == 0) return s - lane.pairs.left;
        approximation::detail::walk_pair_block(lane.walk, lane.pairs, lane.pairs.zone);
    }
    std::fprintf(stderr, "row %llu: no pair where the second quotient alone falls\n", static_cast<unsigned long long>(row));
    std::exit(1);
}

// A stretch of `zones` zones of the row's chain from `into` pairs into the
// stretch where the second quotient alone falls.
void second_falls_lane(std::uint64_t row, std::uint64_t into, double zones_on) {
    const double factor = rows::row_factor(row);
    const double d = static_cast<double>(fraction_of(factor));
    const std::uint64_t start = steps_to_second_falls_alone(row, into);
    const auto count = static_cast<std::uint64_t>(zones_on * static_cast<double>(two_52) / d / d);
    print_lane(approximation::product_by(factor, start), factor, count, row, start,
               "where the second quotient alone falls");
}

// A stretch of `zones_on` zones of the row's chain from 1.
void from_one_lane(std::uint64_t row, double zones_on, const char* why) {
    const double factor = rows::row_factor(row);
    const double d = static_cast<double>(fraction_of(factor));
    const auto count = static_cast<std::uint64_t>(zones_on * static_cast<double>(two_52) / d / d);
    print_lane(1.0, factor, count, row, 0, why);
}

// A stretch of about `zones_on` zones of the row's chain from the product
// after `start` steps, a zone entry of its pairs.
void mid_chain_lane(std::uint64_t row, std::uint64_t start, double zones_on, const char* why) {
    static approximation::WalkLanes lanes;
    const double factor = rows::row_factor(row);
    const double e = approximation::product_by(factor, start);
    approximation::start_lanes_with(lanes, nullptr);
    approximation::add_lane(lanes, e, factor, rows::step_count(row) - start);
    approximation::detail::settle(lanes.lane[0]);
    if (lanes.lane[0].state != approximation::LaneState::pairs) {
        std::fprintf(stderr, "row %llu: no pairs after %llu steps\n", static_cast<unsigned long long>(row),
                     static_cast<unsigned long long>(start));
        std::exit(1);
    }
    const double k = static_cast<double>(lanes.lane[0].pairs.zone);
    const double w = static_cast<double>(two_52) / static_cast<double>(fraction_of(factor));
    print_lane(e, factor, static_cast<std::uint64_t>(zones_on * w / k), row, start, why);
}

// A stretch of the row's chain at an edge.
void walk_lane(std::uint64_t row, Where where) {
    const double factor = rows::row_factor(row);
    const std::uint64_t s = rows::step_count(row);
    const double d = static_cast<double>(fraction_of(factor));
    const double w = static_cast<double>(two_52) / d;  // significands a zone
    // Steps a zone at zone k: w / k, k from d (at 2^52) to 2d.
    std::uint64_t start = 0;
    std::uint64_t count = 0;
    const char* why = "";
    switch (where) {
    case Where::start:
        count = static_cast<std::uint64_t>(zones * w / d);
        why = "from 1";
        break;
    case Where::pairs_end:
    case Where::pairs_end_above_two: {
        // Zone T holds the significands near T 2^52 / d, in each binade.
        const double t = static_cast<double>(two_41 / fraction_of(factor));
        const double binade = where == Where::pairs_end ? 1.0 : 2.0;
        const std::uint64_t at = steps_to(factor, s, binade * t / d);
        const std::uint64_t before = static_cast<std::uint64_t>(zones / 2 * w / t);
        start = at - before;
        count = 2 * before;
        why = where == Where::pairs_end ? "the pairs' end at zone T" : "the pairs' end at zone T, above 2";
        break;
    }
    case Where::across_two: {
        const std::uint64_t at = steps_to(factor, s, 2.0);
        const std::uint64_t before = static_cast<std::uint64_t>(zones / 2 * w / (2 * d));
        start = at - before;
        count = before + static_cast<std::uint64_t>(zones / 2 * w / d);
        why = "across 2";
        break;
    }
    case Where::end: {
        const std::uint64_t steps = static_cast<std::uint64_t>(zones * w / (1.36 * d));
        start = s - steps;
        count = steps;
        why = "to the row's end";
        break;
    }
    }
    if (start + count > s) count = s - start;
    print_lane(approximation::product_by(factor, start), factor, count, row, start, why);
}

// Lanes of the row's factor from zone entries whose chain meets a tie zone
// at its edge (a step short of it, at its first significand, one past, at
// its last), in the first zones of each tie size (T and T + 1 significands,
// and the one whose end's remainder is exactly that of 2^41), a few zones
// walked on: the blocks' tie tests at their edges.
void tie_edge_lanes(std::uint64_t row, std::uint64_t most) {
    const double factor = rows::row_factor(row);
    const std::uint64_t d = fraction_of(factor);
    const std::uint64_t t = zone_walk_cases::tie_width(d);
    const std::uint64_t lowest = zone_walk_cases::zone_of(two_52, d) + 2;
    const std::uint64_t first = lowest > t ? lowest : t + 1;
    std::uint64_t taken = 0;
    for (const std::uint64_t k : zone_walk_cases::zones_at_the_tie_sizes(d, first, first + 4 * d)) {
        for (const std::uint64_t m : zone_walk_cases::entries_meeting_the_tie_zone(d, k)) {
            if (taken++ == most) return;
            const double e = arithmetic::binary64_from_bits((std::uint64_t{1023} << 52) | (m - two_52));
            print_lane(e, factor, 40 * zone_walk_cases::steps_per_zone(d, k) + 5, row, ~std::uint64_t{0},
                       "a tie zone's edge");
        }
    }
}

// The significand m in [2^52, 2^53) nearest above 2^52 with m d = low
// modulo 2^52, for an odd d.
std::uint64_t significand_with_low(std::uint64_t d, std::uint64_t low) {
    // d's inverse modulo 2^64 by Newton's iteration; modulo 2^52 it is the
    // inverse there too.
    std::uint64_t inverse = d;
    for (int i = 0; i < 6; ++i) inverse *= 2 - d * inverse;
    const std::uint64_t f = (low * inverse) & (two_52 - 1);
    return two_52 + f;
}

// A stepped row's factor from a product whose first step's low part is at
// the edge given.
void step_lane(std::uint64_t row, std::uint64_t low, bool upper_binade, const char* why) {
    const double factor = rows::row_factor(row);
    const std::uint64_t d = fraction_of(factor);
    const std::uint64_t m = significand_with_low(d, low & (two_52 - 1));
    const std::uint64_t exponent = upper_binade ? 1024 : 1023;
    const double e = arithmetic::binary64_from_bits((exponent << 52) | (m - two_52));
    print_lane(e, factor, 600 + row % 7 * 100, row, ~std::uint64_t{0}, why);
}

// The nearest stepped row from `row` down whose factor's fraction field is
// odd.
std::uint64_t odd_row(std::uint64_t row) {
    while ((fraction_of(rows::row_factor(row)) & 1) == 0) --row;
    return row;
}

}  // namespace

int main() {
    std::printf("// walk_proof\n");
    const struct {
        std::uint64_t row;
        Where where;
    } walk[] = {
        // Single zones and the first pairs.
        {94, Where::start}, {94, Where::across_two}, {94, Where::end}, {95, Where::start},
        {999, Where::start}, {999, Where::across_two}, {1999, Where::start}, {1999, Where::end},
        {3037, Where::start}, {3037, Where::across_two}, {3039, Where::start}, {3039, Where::pairs_end},
        {3039, Where::across_two}, {4200, Where::pairs_end}, {6079, Where::start}, {10000, Where::across_two},
        // Pairs with falls, a lane of them in every place of a register.
        {21694, Where::start}, {21694, Where::across_two}, {22814, Where::start}, {24094, Where::across_two},
        {40558, Where::start}, {66999, Where::start}, {66999, Where::across_two}, {99999, Where::start},
        {99999, Where::across_two}, {137000, Where::across_two}, {402268, Where::start}, {538674, Where::start},
        {538674, Where::across_two}, {538674, Where::end}, {67326, Where::end}, {300000, Where::end},
        // Between those edges, and the ends of rows before the falls.
        {3038, Where::start}, {3300, Where::pairs_end_above_two}, {109, Where::across_two}, {1000, Where::end},
        {95, Where::across_two}, {2500, Where::start}, {2999, Where::across_two}, {5000, Where::start},
        {7000, Where::across_two}, {15000, Where::start}, {20000, Where::across_two}, {21693, Where::start},
        {6000, Where::end}, {9000, Where::end}, {14000, Where::end}, {20000, Where::end},
        // One register a call.
        {94, Where::across_two}, {3039, Where::pairs_end}, {40558, Where::across_two},
    };
    for (const auto& lane : walk) {
        // Before the one-register set: sixteen from successive pairs of the
        // stretch where the second quotient alone falls, in two rows, the
        // first lane short, so that the blocks there are cut and the next
        // goes on from what the one before left.
        if (&lane == &walk[std::size(walk) - 3]) {
            second_falls_lane(22824, 0, 24);
            for (std::uint64_t into = 2; into < 16; into += 2) second_falls_lane(22824, into, 4000);
            for (std::uint64_t into = 0; into < 16; into += 2) second_falls_lane(24103, into, 4000);
        }
        walk_lane(lane.row, lane.where);
    }
    std::printf("// tie edges\n");
    for (const std::uint64_t row : {94u, 999u, 1999u, 3037u}) tie_edge_lanes(row, 8);

    // A set where a block's falls lie in the second quotient alone: sixteen
    // lanes from 1 with falls in both (rows 22824 on, the first short), then
    // sixteen from successive pairs of row 22824's stretch where the second
    // quotient alone falls, 51 pairs before its fall ends. Their calls
    // without a lane of the first kind must still take the falls, and the
    // state they leave must hold when the first short lane ends and they
    // share calls with the others.
    std::printf("// the second quotient's falls\n");
    from_one_lane(22824, 1000, "from 1, short");
    for (std::uint64_t row = 22825; row < 22840; ++row) from_one_lane(row, 2000, "from 1");
    for (std::uint64_t into = 0; into < 16; ++into) second_falls_lane(22824, into, 2000);
    // Pairs where the tie point's and the pair end's carries come in
    // different pairs and run 2 lands within two of its bound there, a few
    // pairs on (found by walking the pairs' rows block by block).
    std::printf("// the through gap's carries\n");
    mid_chain_lane(3130, 2179842924, 40, "the through gap's carries apart");
    mid_chain_lane(3135, 2186543866, 200, "the through gap's carries apart");

    std::printf("// step_proof\n");
    constexpr std::uint64_t tie_start = (std::uint64_t{1} << 51) - (std::uint64_t{1} << 40);
    const struct {
        std::uint64_t low;
        const char* why;
    } edges[] = {
        {tie_start - 1, "just below the tie zone"},
        {tie_start, "at the tie zone's start"},
        {tie_start + two_41, "at the tie zone's end"},
        {tie_start + two_41 + 1, "just above the tie zone"},
        {two_52 - 1, "the carry's edge, below"},
        {0, "the carry's edge, at"},
    };
    const std::uint64_t rows_stepped[] = {odd_row(4), odd_row(20), odd_row(45), odd_row(70), odd_row(93)};
    for (const std::uint64_t row : rows_stepped) {
        for (const auto& edge : edges) step_lane(row, edge.low, row % 2 == 0, edge.why);
    }
    step_lane(odd_row(60), tie_start, true, "at the tie zone's start");
    step_lane(odd_row(60), tie_start + two_41, true, "at the tie zone's end");
    return 0;
}
