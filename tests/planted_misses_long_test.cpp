// Every near miss the stand-ins take (planted_miss_table.hpp), planted one
// at a time: the sampled rows the kernels compute (the walk's lanes tasks
// and the stepped tasks) run through the stand-ins with it, and each miss
// that changes one of them must be refused by the kernels' proof. A table
// of the misses goes to standard output.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "approximation/chain_method.hpp"
#include "approximation/kernels.hpp"
#include "approximation/step_lanes.hpp"
#include "approximation/walk_lanes.hpp"
#include "arithmetic/binary64.hpp"
#include "planted_miss_table.hpp"
#include "rows/row_groups.hpp"
#include "rows/row_schedule.hpp"
#include "rows/row_tasks.hpp"
#include "sampled_rows.hpp"

namespace {

using planted::PlantedMiss;
using planted::every_miss;
using planted::refused;

// Rounds enough for every task here in the lanes (the first walked rows
// take about 5,000 in the walk, the last stepped ones about 23,000 steps);
// a miss that leaves a lane going longer has changed it.
constexpr unsigned most_walk_rounds = 1u << 14;
constexpr unsigned most_step_rounds = 1u << 16;

// The sampled rows' expected bits, by row; 0 for a row not sampled.
std::uint64_t sampled_bits(std::uint64_t row) {
    for (const sampled::Row& sample : sampled::rows) {
        if (sample.row == row) return sample.bits;
    }
    return 0;
}

bool holds_sampled_row(std::uint64_t first, std::uint64_t last) {
    for (const sampled::Row& sample : sampled::rows) {
        if (sample.row >= first && sample.row <= last) return true;
    }
    return false;
}

// The first rows of the groups of each lanes task of the run that holds a
// sampled row, as the task puts them in lanes; whether any sampled one among
// them comes out other than the whole run's.
bool walk_changes_a_sampled_row(const approximation::detail::WalkBlocks& blocks) {
    static approximation::WalkLanes lanes;
    for (std::uint64_t row = 2; row <= rows::row_count;) {
        const rows::RowTask task = rows::row_task_at(row, 1, rows::row_count);
        row = task.last + 1;
        if (task.kind != rows::RowTaskKind::lanes || !holds_sampled_row(task.first, task.last)) continue;
        std::uint64_t first_rows[approximation::most_walk_lanes];
        unsigned count = 0;
        for (std::uint64_t r = task.first; r <= task.last && count < approximation::most_walk_lanes; ++r) {
            if (r == task.first || rows::row_factor_bits(r) != rows::row_factor_bits(r - 1)) first_rows[count++] = r;
        }
        approximation::start_lanes_with(lanes, &blocks);
        for (unsigned i = 0; i < count; ++i) {
            if (!approximation::add_lane(lanes, 1.0, rows::row_factor(first_rows[i]), rows::step_count(first_rows[i]))) {
                return true;
            }
        }
        unsigned rounds = 0;
        while (approximation::walk_lanes_round(lanes)) {
            if (++rounds == most_walk_rounds) return true;
        }
        for (unsigned i = 0; i < count; ++i) {
            const std::uint64_t expected = sampled_bits(first_rows[i]);
            if (expected == 0) continue;
            if (!approximation::lane_done(lanes, i)) return true;
            if (arithmetic::binary64_bits(approximation::lane_product(lanes, i)) != expected) return true;
        }
    }
    return false;
}

// The stepped tasks of the run that hold a sampled row, 32 rows a task as
// the ifma kernel takes them.
bool steps_change_a_sampled_row() {
    static approximation::StepLanes lanes;
    std::uint64_t row = 2;
    while (approximation::cheaper_by_steps(rows::row_factor(row))) {
        std::uint64_t last = row;
        while (last - row + 1 < approximation::most_step_lanes && approximation::cheaper_by_steps(rows::row_factor(last + 1))) {
            ++last;
        }
        if (holds_sampled_row(row, last)) {
            approximation::start_step_lanes_with(lanes, approximation::detail::step_block_portable);
            for (std::uint64_t r = row; r <= last; ++r) {
                if (!approximation::add_step_lane(lanes, 1.0, rows::row_factor(r), rows::step_count(r))) return true;
            }
            unsigned rounds = 0;
            while (approximation::step_lanes_round(lanes)) {
                if (++rounds == most_step_rounds) return true;
            }
            for (std::uint64_t r = row; r <= last; ++r) {
                const std::uint64_t expected = sampled_bits(r);
                const unsigned i = static_cast<unsigned>(r - row);
                if (expected == 0) continue;
                if (!approximation::step_lane_done(lanes, i)) return true;
                if (arithmetic::binary64_bits(approximation::step_lane_product(lanes, i)) != expected) return true;
            }
        }
        row = last + 1;
    }
    return false;
}

// The stand-ins as they are change no sampled row.
TEST(PlantedMissesLong, TheStandInsChangeNoSampledRow) {
    EXPECT_FALSE(walk_changes_a_sampled_row(approximation::detail::portable4::blocks));
    EXPECT_FALSE(walk_changes_a_sampled_row(approximation::detail::portable8::blocks));
    EXPECT_FALSE(steps_change_a_sampled_row());
}

// Each miss: whether it changes a sampled row, and whether the proof
// refuses it (one line of a table on standard output); one that changes a
// row and passes the proof fails.
class EachMiss : public testing::TestWithParam<PlantedMiss> {};

TEST_P(EachMiss, ThatChangesASampledRowIsRefused) {
    const PlantedMiss& miss = GetParam();
    const planted::Planting planting(miss.miss);
    // Each layout on its own: a miss may change the rows of one (the
    // operations its shapes use) and not the other's.
    struct Layout {
        const char* name;
        const approximation::detail::WalkBlocks* blocks;  // none: the step block
    };
    const Layout walk_layouts[] = {{"four lanes a register", &approximation::detail::portable4::blocks},
                                   {"eight lanes a register", &approximation::detail::portable8::blocks}};
    const Layout step_layout[] = {{"the step block", nullptr}};
    const Layout* layouts = miss.walk ? walk_layouts : step_layout;
    const unsigned count = miss.walk ? 2 : 1;
    for (unsigned i = 0; i < count; ++i) {
        const Layout& layout = layouts[i];
        const bool refuses = layout.blocks != nullptr
                                 ? !approximation::walk_blocks_prove_themselves(*layout.blocks)
                                 : !approximation::step_block_proves_itself(approximation::detail::step_block_portable);
        if (!miss.rows_run) {
            std::printf("| %s | %s | not run | %s |\n", miss.name, layout.name, refuses ? "yes" : "no");
            EXPECT_TRUE(refuses) << miss.name << ", " << layout.name;
            continue;
        }
        const bool changes = layout.blocks != nullptr ? walk_changes_a_sampled_row(*layout.blocks)
                                                      : steps_change_a_sampled_row();
        std::printf("| %s | %s | %s | %s |\n", miss.name, layout.name, changes ? "yes" : "no", refuses ? "yes" : "no");
        EXPECT_TRUE(!changes || refuses) << miss.name << ", " << layout.name
                                         << ": changes a sampled row, and the proof passes it";
    }
}

std::string miss_name(const testing::TestParamInfo<PlantedMiss>& info) {
    return std::to_string(static_cast<unsigned>(info.param.miss));
}

INSTANTIATE_TEST_SUITE_P(PlantedMissesLong, EachMiss, testing::ValuesIn(every_miss), miss_name);

}  // namespace
