// The step lanes, in every kernel this build holds and this CPU runs (the
// ifma kernel's block on its portable stand-ins everywhere), against the
// literal chain: random fraction fields, starts and counts over 1 to 32
// lanes, overflow included; tie zones, the crossing of 2, the run's stepped
// rows from 1; what a lane refuses; and the bound on a round.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/kernels.hpp"
#include "approximation/step_lanes.hpp"
#include "arithmetic/binary64.hpp"
#include "chain_cases.hpp"
#include "rows/row_groups.hpp"
#include "rows/row_schedule.hpp"
#include "step_block_portable.hpp"

namespace {

using approximation::StepKernel;
using approximation::StepLanes;
using arithmetic::binary64_bits;
using arithmetic::binary64_from_bits;
using chain_cases::Start;

// A step kernel of this build, or the vector block on its stand-ins.
struct Kernel {
    const char* name;
    StepKernel kernel;
    bool portable;
};

approximation::detail::StepBlock block_of(const Kernel& kernel) {
    return kernel.portable ? approximation::detail::step_block_portable
                           : approximation::detail::step_block_of(kernel.kernel);
}

class StepLanesIn : public testing::TestWithParam<Kernel> {
protected:
    void SetUp() override {
        if (GetParam().portable) return;
        if (!approximation::step_kernel_built(GetParam().kernel)) {
            GTEST_SKIP() << "kernel not built (x86 only, where the cap allows it)";
        }
        if (!approximation::step_kernel_runs_here(GetParam().kernel)) {
            GTEST_SKIP() << "this CPU does not run the kernel: it lacks a feature the kernel needs, or "
                            "the system does not save its registers";
        }
    }
};

struct Tally {
    unsigned lanes = 0;
    unsigned crossed_two = 0;  // from below 2 to 2 or more
    unsigned overflowed = 0;
};

// The starts side by side in the lanes, in sets of `width`: every product
// has the literal chain's bits.
void expect_lanes(const Kernel& kernel, const std::vector<Start>& starts, unsigned width, const std::string& name,
                  Tally* tally = nullptr) {
    for (std::size_t from = 0; from < starts.size(); from += width) {
        StepLanes lanes;
        approximation::start_step_lanes_with(lanes, block_of(kernel));
        const std::size_t to = std::min(starts.size(), from + width);
        for (std::size_t i = from; i < to; ++i) {
            ASSERT_TRUE(approximation::add_step_lane(lanes, starts[i].e, starts[i].factor, starts[i].count))
                << name << ", start " << i;
        }
        while (approximation::step_lanes_round(lanes)) {
        }
        for (std::size_t i = from; i < to; ++i) {
            const unsigned lane = static_cast<unsigned>(i - from);
            const Start& s = starts[i];
            ASSERT_TRUE(approximation::step_lane_done(lanes, lane)) << name << ", start " << i;
            const double e = approximation::step_lane_product(lanes, lane);
            const double literal = approximation::continue_by_steps(s.e, s.factor, s.count);
            EXPECT_EQ(binary64_bits(e), binary64_bits(literal))
                << name << ", start " << i << " of " << to - from << " lanes: e " << s.e << ", factor bits "
                << binary64_bits(s.factor) << ", count " << s.count;
            if (tally != nullptr) {
                ++tally->lanes;
                if (s.e < 2.0 && literal >= 2.0) ++tally->crossed_two;
                if (literal == std::numeric_limits<double>::infinity()) ++tally->overflowed;
            }
        }
    }
}

// A factor in (1, 2) whose fraction field has `bits` bits, its top one set.
double factor_of_width(std::mt19937_64& random, unsigned bits) {
    const std::uint64_t top = std::uint64_t{1} << (bits - 1);
    const std::uint64_t d = top | (random() & (top - 1));
    return binary64_from_bits(binary64_bits(1.0) | d);
}

// A product in [1, 4).
double start_in_one_to_four(std::mt19937_64& random) {
    const std::uint64_t exponent = random() % 2;
    const std::uint64_t fraction = random() & ((std::uint64_t{1} << 52) - 1);
    return binary64_from_bits(binary64_bits(1.0) + (exponent << 52) + fraction);
}

// Sets of 1 to 32 lanes, each lane a factor with a fraction field of 1 to
// 52 bits, a start in [1, 4) and a count of 1 to 3,000,000 spread over the
// orders of magnitude; wide fields overflow on the way, narrow ones stay in
// a few binades.
TEST_P(StepLanesIn, RandomLanesEndWhereTheLiteralChainEnds) {
    std::mt19937_64 random(20240229);
    Tally tally;
    for (unsigned width = 1; width <= approximation::most_step_lanes; ++width) {
        std::vector<Start> starts;
        for (unsigned i = 0; i < width; ++i) {
            const unsigned bits = 1 + static_cast<unsigned>(random() % 52);
            starts.push_back({start_in_one_to_four(random), factor_of_width(random, bits),
                              chain_cases::log_uniform_count(random, 1, 3000000)});
        }
        expect_lanes(GetParam(), starts, width, std::to_string(width) + " random lanes", &tally);
    }
    // The sets reach what they are for.
    EXPECT_EQ(tally.lanes, 32u * 33 / 2);
    EXPECT_GT(tally.crossed_two, 20u);
    EXPECT_GT(tally.overflowed, 20u);
}

// The run's stepped rows from 1, 32 of rows 2 to 93 at once: whole rows up
// to row 7, then the first 3,000,000 multiplications of each later one.
TEST_P(StepLanesIn, StepsOfTheRunsRows) {
    std::vector<Start> starts;
    for (std::uint64_t i = 0; i < approximation::most_step_lanes; ++i) {
        const std::uint64_t row = 2 + i * 91 / (approximation::most_step_lanes - 1);
        const std::uint64_t count = row <= 7 ? rows::step_count(row) : 3000000 + row;
        starts.push_back({1.0, rows::row_factor(row), count});
    }
    ASSERT_EQ(starts.size(), approximation::most_step_lanes);
    StepLanes lanes;
    approximation::start_step_lanes_with(lanes, block_of(GetParam()));
    for (const Start& s : starts) ASSERT_TRUE(approximation::add_step_lane(lanes, s.e, s.factor, s.count));
    while (approximation::step_lanes_round(lanes)) {
    }
    for (unsigned i = 0; i < starts.size(); ++i) {
        EXPECT_EQ(binary64_bits(approximation::step_lane_product(lanes, i)),
                  binary64_bits(approximation::product_by_steps(starts[i].factor, starts[i].count)))
            << "lane " << i;
    }
}

// Chains through tie zones (each step from inside one a tie, taken to the
// even significand), across 2 from just below it, from the binade's limit
// and above it; beside them lanes of long counts, so that the chains end
// inside a block and out of it, at every lane of the registers.
TEST_P(StepLanesIn, TiesAndTheCrossingOfTwo) {
    std::vector<Start> starts;
    for (std::uint64_t row : {std::uint64_t{2}, std::uint64_t{40}, std::uint64_t{93}}) {
        const double factor = rows::row_factor(row);
        for (std::uint64_t pick = 0; pick < 4; ++pick) {
            for (const Start& s : chain_cases::starts_around_tie_zone(chain_cases::tie_zone_in_first_binade(factor, pick),
                                                                      factor)) {
                starts.push_back(s);
            }
        }
        for (const Start& s : chain_cases::starts_crossing_two(factor)) starts.push_back(s);
    }
    // The ties reach the lanes in sets of every width that splits them
    // differently across the registers.
    for (unsigned width : {1u, 7u, 8u, 9u, 32u}) {
        std::vector<Start> mixed;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            mixed.push_back(starts[i]);
            if (i % 5 == 0) mixed.push_back({1.0, rows::row_factor(50 + i), 200000 + i});
        }
        expect_lanes(GetParam(), mixed, width, "ties and 2, " + std::to_string(width) + " lanes");
    }
}

// Edge cases beside ordinary lanes: no steps, one step, the factor 1 (also
// from the last significand of a binade, which any step keeps), the largest
// factor below 2, a product that overflows at once or after some steps, the
// largest start, and the smallest normal one.
TEST_P(StepLanesIn, EdgeLanes) {
    const double largest = std::numeric_limits<double>::max();
    const double below_two = binary64_from_bits(binary64_bits(2.0) - 1);
    const double widest_factor = binary64_from_bits(binary64_bits(2.0) - 1);
    const std::vector<Start> starts = {
        {1.5, rows::row_factor(10), 0},
        {1.5, rows::row_factor(10), 1},
        {below_two, 1.0, 3000000},
        {1.25, 1.0, 5},
        {1.0, widest_factor, 2000},
        {largest / 1.5, widest_factor, 3},
        {largest / 1.001, 1.0001, 100},
        {largest, rows::row_factor(2), 1000},
        {std::numeric_limits<double>::min(), rows::row_factor(3), 1000000},
        {below_two, rows::row_factor(93), 3},
        {1.0, rows::row_factor(60), 1000000},
        {3.99, rows::row_factor(61), 1000001},
    };
    for (unsigned width : {1u, 3u, 12u}) expect_lanes(GetParam(), starts, width, "edge lanes");
}

std::string kernel_name(const testing::TestParamInfo<Kernel>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Kernels, StepLanesIn,
                         testing::Values(Kernel{"scalar", StepKernel::scalar, false},
                                         Kernel{"portable", StepKernel::ifma, true},
                                         Kernel{"ifma", StepKernel::ifma, false}, Kernel{"avx2", StepKernel::avx2, false}),
                         kernel_name);

// A lane is refused, and the lanes left as they were, where the chain is not
// in the integer form (a factor outside [1, 2), a product that is not a
// positive normal number) or the lanes are full.
TEST(StepLanes, RefusesWhatTheLanesDoNotTake) {
    const double factor = rows::row_factor(5);
    const struct {
        const char* name;
        double e;
        double factor;
    } refused[] = {
        {"a factor below 1", 1.5, 0.999},
        {"a factor of 2", 1.5, 2.0},
        {"a product of 0", 0.0, factor},
        {"a subnormal product", binary64_from_bits(1), factor},
        {"a negative product", -1.5, factor},
        {"an infinite product", std::numeric_limits<double>::infinity(), factor},
    };
    StepLanes lanes;
    approximation::start_step_lanes(lanes, StepKernel::scalar);
    for (const auto& c : refused) EXPECT_FALSE(approximation::add_step_lane(lanes, c.e, c.factor, 10)) << c.name;
    EXPECT_EQ(lanes.count, 0u);
    for (unsigned i = 0; i < approximation::most_step_lanes; ++i) {
        ASSERT_TRUE(approximation::add_step_lane(lanes, 1.0, factor, 10 + i));
    }
    EXPECT_FALSE(approximation::add_step_lane(lanes, 1.0, factor, 10)) << "full";
    while (approximation::step_lanes_round(lanes)) {
    }
    for (unsigned i = 0; i < approximation::most_step_lanes; ++i) {
        EXPECT_EQ(binary64_bits(approximation::step_lane_product(lanes, i)),
                  binary64_bits(approximation::product_by_steps(factor, 10 + i)));
    }
}

// A round takes at most 2^17 multiplications in its block, in all lanes
// together, beside a few a lane near its limit takes on its own: a caller
// that looks at a stop flag between rounds sees it within a fraction of a
// millisecond. The lanes done are the first to end.
TEST(StepLanes, RoundsAreBounded) {
    for (const approximation::detail::StepBlock block :
         {approximation::detail::step_block_scalar, approximation::detail::step_block_portable}) {
        for (unsigned width : {1u, 5u, 32u}) {
            StepLanes lanes;
            approximation::start_step_lanes_with(lanes, block);
            for (unsigned i = 0; i < width; ++i) {
                ASSERT_TRUE(approximation::add_step_lane(lanes, 1.0, rows::row_factor(2 + i), 1000000 + 1000 * i));
            }
            unsigned rounds = 0;
            for (bool going = true; going; ++rounds) {
                std::uint64_t before = 0;
                for (unsigned i = 0; i < width; ++i) before += lanes.left[i];
                going = approximation::step_lanes_round(lanes);
                std::uint64_t after = 0;
                for (unsigned i = 0; i < width; ++i) after += lanes.left[i];
                EXPECT_LE(before - after, (std::uint64_t{1} << 17) + 8 * width) << width << " lanes";
                for (unsigned i = 1; i < width; ++i) {
                    EXPECT_FALSE(approximation::step_lane_done(lanes, i) && !approximation::step_lane_done(lanes, i - 1));
                }
            }
            EXPECT_GE(rounds, width * 1000000 / (std::uint64_t{1} << 17)) << width << " lanes";
        }
    }
}

}  // namespace
