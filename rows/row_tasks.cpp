#include "rows/row_tasks.hpp"

#include <algorithm>

#include "rows/chain_pieces.hpp"
#include "approximation/product_by_runs.hpp"
#include "rows/row_groups.hpp"
#include "rows/row_schedule.hpp"
#include "arithmetic/extended.hpp"

namespace rows {

namespace {

// Whether the row's chain is taken one multiplication at a time.
bool stepped(std::uint64_t row) { return approximation::cheaper_by_steps(row_factor(row)); }

std::uint64_t factor_bits(std::uint64_t row) { return arithmetic::binary64_bits(row_factor(row)); }

bool compute_group(const RowTask& task, const std::atomic<bool>& stop, RowSink sink, void* context) {
    const double factor = row_factor(task.first);
    double e = 1.0;
    std::uint64_t done = 0;  // the multiplications e has had
    for (std::uint64_t row = task.first; row <= task.last; ++row) {
        const std::uint64_t s = step_count(row);
        if (!continue_in_pieces(e, factor, s - done, stop)) return false;
        done = s;
        if (!sink(context, row, e)) return false;
    }
    return true;
}

// Both rows run side by side as far as the first one goes; the second goes
// on alone for the rest.
bool compute_two_stepped(const RowTask& task, const std::atomic<bool>& stop, RowSink sink, void* context) {
    const std::uint64_t first_s = step_count(task.first);
    const std::uint64_t last_s = step_count(task.last);
    const double factor[2] = {row_factor(task.first), row_factor(task.last)};
    double e[2] = {1.0, 1.0};
    if (!continue_two_in_pieces(e, factor, first_s, stop) || !sink(context, task.first, e[0])) return false;
    return continue_in_pieces(e[1], factor[1], last_s - first_s, stop) && sink(context, task.last, e[1]);
}

}  // namespace

RowTask row_task_at(std::uint64_t row, std::uint64_t first, std::uint64_t last) {
    if (row > first && row < last && stepped(row) && stepped(row + 1) && factor_bits(row) != factor_bits(row + 1)) {
        return RowTask{row, row + 1, true};
    }
    return RowTask{row, std::min(group_end(row, last), row + longest_group_task - 1), false};
}

bool compute_task(const RowTask& task, const std::atomic<bool>& stop, RowSink sink, void* context) {
    return task.two_stepped ? compute_two_stepped(task, stop, sink, context)
                            : compute_group(task, stop, sink, context);
}

}  // namespace rows
