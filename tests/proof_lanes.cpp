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
#include <string>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/chain_method.hpp"
#include "arithmetic/binary64.hpp"
#include "arithmetic/uint128.hpp"
#include "rows/row_groups.hpp"
#include "rows/row_schedule.hpp"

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
    for (const auto& lane : walk) walk_lane(lane.row, lane.where);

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
