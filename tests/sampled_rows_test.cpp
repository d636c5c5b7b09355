// Rows sampled across every band of the run, each through the program's own
// row path with every walk kernel this CPU runs, against the products of a
// whole run whose output had the digest of full_output.sha256
// (sampled_rows.hpp, written by sampled_rows.py from the rows of
// sampled_rows.txt). The samples are whole tasks of the program's schedule:
// stepped rows alone and side by side, lanes of single zones and of pairs
// with and without falls in each register count, the step across 2, the
// first groups, long groups and their pieces, continuations, the last rows.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "approximation/kernels.hpp"
#include "approximation/walk_lanes.hpp"
#include "arithmetic/binary64.hpp"
#include "rows/row_schedule.hpp"
#include "rows/row_tasks.hpp"
#include "sampled_rows.hpp"

namespace {

using approximation::WalkKernel;

// The products handed over for the sampled rows, 0 for a row not reached
// (no product of the run has the bits 0).
struct Found {
    std::vector<std::uint64_t> bits = std::vector<std::uint64_t>(std::size(sampled::rows), 0);
};

bool keep_sampled(void* context, std::uint64_t row, double e) {
    auto& found = *static_cast<Found*>(context);
    const auto* at = std::lower_bound(std::begin(sampled::rows), std::end(sampled::rows), row,
                                      [](const sampled::Row& sample, std::uint64_t r) { return sample.row < r; });
    if (at != std::end(sampled::rows) && at->row == row) {
        found.bits[static_cast<std::size_t>(at - std::begin(sampled::rows))] = arithmetic::binary64_bits(e);
    }
    return true;
}

// The program's tasks from row 1 to the last, each computed whole where it
// holds a sampled row.
Found sampled_products() {
    Found found;
    const std::atomic<bool> running{false};
    std::size_t next = 0;
    for (std::uint64_t row = 1; row <= rows::row_count && next < std::size(sampled::rows);) {
        const rows::RowTask task = rows::row_task_at(row, 1, rows::row_count);
        if (sampled::rows[next].row <= task.last) {
            EXPECT_TRUE(rows::compute_task(task, running, keep_sampled, &found)) << "task from row " << task.first;
        }
        while (next < std::size(sampled::rows) && sampled::rows[next].row <= task.last) ++next;
        row = task.last + 1;
    }
    return found;
}

TEST(SampledRows, TableIsInRowOrder) {
    for (std::size_t i = 1; i < std::size(sampled::rows); ++i) {
        EXPECT_LT(sampled::rows[i - 1].row, sampled::rows[i].row) << i;
    }
    EXPECT_EQ(sampled::rows[0].row, 1u);
    EXPECT_EQ(std::end(sampled::rows)[-1].row, rows::row_count);
}

// Every kernel this CPU runs.
TEST(SampledRows, EveryKernelGivesTheWholeRunsProducts) {
    using approximation::StepKernel;
    const struct {
        WalkKernel walk;
        StepKernel step;
    } kernels[] = {{WalkKernel::scalar, StepKernel::scalar},
                                              {WalkKernel::avx2, StepKernel::avx2},
                                              {WalkKernel::avx512, StepKernel::ifma},
                                              {WalkKernel::avx512, StepKernel::avx2},
                                              {WalkKernel::neon, StepKernel::scalar}};
    for (const auto& kernel : kernels) {
        if (!approximation::walk_kernel_runs_here(kernel.walk) || !approximation::step_kernel_runs_here(kernel.step)) {
            continue;
        }
        approximation::use_kernels(approximation::kernels_of(kernel.walk, kernel.step));
        const Found found = sampled_products();
        for (std::size_t i = 0; i < std::size(sampled::rows); ++i) {
            EXPECT_EQ(found.bits[i], sampled::rows[i].bits)
                << "row " << sampled::rows[i].row << ", kernels " << static_cast<unsigned>(kernel.walk) << " and "
                << static_cast<unsigned>(kernel.step);
        }
    }
    approximation::use_kernels(approximation::kernels_of(WalkKernel::scalar, StepKernel::scalar));
}

}  // namespace
