#include "rows/row_tasks.hpp"

#include <algorithm>

#include "approximation/chain_method.hpp"
#include "approximation/kernels.hpp"
#include "rows/chain_pieces.hpp"
#include "rows/row_groups.hpp"
#include "rows/row_schedule.hpp"

namespace rows {

namespace {

// Whether the row's chain is taken one multiplication at a time.
bool stepped(std::uint64_t row) { return approximation::cheaper_by_steps(row_factor(row)); }

// Whether the row's chain from 1 goes by the zone walk.
bool walked(std::uint64_t row) {
    return approximation::chain_method(row_factor(row), step_count(row)) == approximation::ChainMethod::walk;
}

// The rows after the first of a group (first to last), from its first row's
// product e: each the continuation of the row before.
bool continue_group(std::uint64_t first, std::uint64_t last, double e, const std::atomic<bool>& stop, RowSink sink,
                    void* context) {
    const double factor = row_factor(first);
    std::uint64_t done = step_count(first);  // the multiplications e has had
    for (std::uint64_t row = first + 1; row <= last; ++row) {
        const std::uint64_t s = step_count(row);
        if (!continue_in_pieces(e, factor, s - done, stop)) return false;
        done = s;
        if (!sink(context, row, e)) return false;
    }
    return true;
}

bool compute_group(const RowTask& task, const std::atomic<bool>& stop, RowSink sink, void* context) {
    double e = 1.0;
    if (!continue_in_pieces(e, row_factor(task.first), step_count(task.first), stop)) return false;
    return sink(context, task.first, e) && continue_group(task.first, task.last, e, stop, sink, context);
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

// The groups of a lanes task, from its first row: each a group of the run
// cut short by last, of at most most_rows_in_a_lane rows, with a walked
// first row. Returns how many.
struct LaneGroup {
    std::uint64_t first;
    std::uint64_t last;
};

unsigned lane_groups(std::uint64_t row, std::uint64_t last, LaneGroup groups[groups_in_lanes]) {
    unsigned count = 0;
    while (count < groups_in_lanes && row <= last && walked(row)) {
        const std::uint64_t end = group_end(row, last);
        if (end - row + 1 > most_rows_in_a_lane) break;
        groups[count++] = LaneGroup{row, end};
        row = end + 1;
    }
    return count;
}

// The task's rows from row on, one group at a time.
bool compute_groups(std::uint64_t row, const RowTask& task, const std::atomic<bool>& stop, RowSink sink,
                    void* context) {
    while (row <= task.last) {
        const RowTask group{row, group_end(row, task.last), RowTaskKind::group};
        if (!compute_group(group, stop, sink, context)) return false;
        row = group.last + 1;
    }
    return true;
}

// The first rows of the groups from 1 in the lanes' walk, a round at a time
// with a look at stop before each; each product goes to the sink as soon as
// the rows before it have gone, a group's further rows once every lane is
// done. Rows of the task beyond the groups that fit the lanes go one group
// at a time (none for a task of row_task_at).
bool compute_lanes(const RowTask& task, const std::atomic<bool>& stop, RowSink sink, void* context) {
    LaneGroup groups[groups_in_lanes];
    const unsigned count = lane_groups(task.first, task.last, groups);
    approximation::WalkLanes lanes;
    approximation::start_lanes(lanes, approximation::kernels_in_use().walk);
    for (unsigned i = 0; i < count; ++i) {
        const std::uint64_t row = groups[i].first;
        // lane_groups takes walked rows alone, whose factors every lane takes.
        if (!approximation::add_lane(lanes, 1.0, row_factor(row), step_count(row))) {
            return compute_groups(task.first, task, stop, sink, context);
        }
    }
    unsigned handed = 0;  // groups handed over whole
    for (bool going = true; going;) {
        if (stop.load(std::memory_order_relaxed)) return false;
        going = approximation::walk_lanes_round(lanes);
        while (handed < count && approximation::lane_done(lanes, handed) &&
               groups[handed].first == groups[handed].last) {
            if (!sink(context, groups[handed].first, approximation::lane_product(lanes, handed))) return false;
            ++handed;
        }
    }
    for (; handed < count; ++handed) {
        const double e = approximation::lane_product(lanes, handed);
        if (!sink(context, groups[handed].first, e)) return false;
        if (!continue_group(groups[handed].first, groups[handed].last, e, stop, sink, context)) return false;
    }
    return compute_groups(count == 0 ? task.first : groups[count - 1].last + 1, task, stop, sink, context);
}

}  // namespace

RowTask row_task_at(std::uint64_t row, std::uint64_t first, std::uint64_t last) {
    if (row > first && row < last && stepped(row) && stepped(row + 1) &&
        row_factor_bits(row) != row_factor_bits(row + 1)) {
        return RowTask{row, row + 1, RowTaskKind::two_stepped};
    }
    if (row > first) {
        LaneGroup groups[groups_in_lanes];
        const unsigned count = lane_groups(row, last, groups);
        if (count > 1) return RowTask{row, groups[count - 1].last, RowTaskKind::lanes};
    }
    return RowTask{row, std::min(group_end(row, last), row + longest_group_task - 1), RowTaskKind::group};
}

bool compute_task(const RowTask& task, const std::atomic<bool>& stop, RowSink sink, void* context) {
    switch (task.kind) {
    case RowTaskKind::two_stepped:
        return compute_two_stepped(task, stop, sink, context);
    case RowTaskKind::lanes:
        return compute_lanes(task, stop, sink, context);
    case RowTaskKind::group:
        break;
    }
    return compute_group(task, stop, sink, context);
}

}  // namespace rows
