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
    PieceChain chain = piece_chain(row_factor(first));
    std::uint64_t done = step_count(first);  // the multiplications e has had
    for (std::uint64_t row = first + 1; row <= last; ++row) {
        const std::uint64_t s = step_count(row);
        if (!continue_in_pieces(e, chain, s - done, stop)) return false;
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

// Stepped rows from first on, at most most_step_lanes of them (to last),
// each from 1, in the step lanes: a round at a time with a look at stop
// before each, each row handed over as soon as it and the rows before it are
// done. Returns the next row left, or 0 when stop was found set or the sink
// gave up. A row whose chain the lanes do not take ends the lanes before it,
// and goes alone when it is the first.
std::uint64_t compute_stepped_lanes(std::uint64_t first, std::uint64_t last, const std::atomic<bool>& stop,
                                    RowSink sink, void* context, approximation::StepLanes& lanes) {
    std::uint64_t end = std::min(last, first + approximation::most_step_lanes - 1);
    approximation::start_step_lanes_with(lanes, approximation::kernels_in_use().step_block);
    for (std::uint64_t row = first; row <= end; ++row) {
        if (approximation::add_step_lane(lanes, 1.0, row_factor(row), step_count(row))) continue;
        // The run's rows all have factors in [1, 2); any other goes alone.
        if (row == first) {
            return compute_group(RowTask{row, row, RowTaskKind::group}, stop, sink, context) ? row + 1 : 0;
        }
        end = row - 1;
    }
    std::uint64_t handed = first;  // the next row to hand over
    for (bool going = true; going;) {
        if (stop.load(std::memory_order_relaxed)) return 0;
        going = approximation::step_lanes_round(lanes);
        while (handed <= end && approximation::step_lane_done(lanes, static_cast<unsigned>(handed - first))) {
            const double e = approximation::step_lane_product(lanes, static_cast<unsigned>(handed - first));
            if (!sink(context, handed, e)) return 0;
            ++handed;
        }
    }
    return handed;
}

bool compute_stepped(const RowTask& task, const std::atomic<bool>& stop, RowSink sink, void* context,
                     approximation::StepLanes& lanes) {
    for (std::uint64_t row = task.first; row <= task.last;) {
        row = compute_stepped_lanes(row, task.last, stop, sink, context, lanes);
        if (row == 0) return false;
    }
    return true;
}

// The last row of the stepped task from row: the rows after it while they
// are stepped, each with a factor of its own, as many as the step kernel
// takes best.
std::uint64_t stepped_task_end(std::uint64_t row, std::uint64_t last) {
    const std::uint64_t most = approximation::step_lanes_per_task(approximation::kernels_in_use().step);
    std::uint64_t end = row;
    while (end < last && end - row + 1 < most && stepped(end + 1) && row_factor_bits(end + 1) != row_factor_bits(end)) {
        ++end;
    }
    return end;
}

// The groups of a lanes task, from its first row: each a group of the run
// cut short by last, of at most most_rows_in_a_lane rows, with a walked
// first row, as many as the walk kernel in use takes. Returns how many.
struct LaneGroup {
    std::uint64_t first;
    std::uint64_t last;
};

unsigned lane_groups(std::uint64_t row, std::uint64_t last, LaneGroup groups[groups_in_lanes]) {
    const unsigned most = approximation::walk_lanes_per_task(approximation::kernels_in_use().walk_blocks);
    unsigned count = 0;
    while (count < most && row <= last && walked(row)) {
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
bool compute_lanes(const RowTask& task, const std::atomic<bool>& stop, RowSink sink, void* context,
                   approximation::WalkLanes& lanes) {
    LaneGroup groups[groups_in_lanes];
    const unsigned count = lane_groups(task.first, task.last, groups);
    approximation::start_lanes_with(lanes, approximation::kernels_in_use().walk_blocks);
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
    if (row > first && stepped(row)) {
        const std::uint64_t end = stepped_task_end(row, last);
        if (end > row) return RowTask{row, end, RowTaskKind::stepped};
    }
    if (row > first) {
        LaneGroup groups[groups_in_lanes];
        const unsigned count = lane_groups(row, last, groups);
        if (count > 1) return RowTask{row, groups[count - 1].last, RowTaskKind::lanes};
    }
    return RowTask{row, std::min(group_end(row, last), row + longest_group_task - 1), RowTaskKind::group};
}

bool compute_task(const RowTask& task, const std::atomic<bool>& stop, RowSink sink, void* context) {
    TaskLanes lanes;
    return compute_task(task, stop, sink, context, lanes);
}

bool compute_task(const RowTask& task, const std::atomic<bool>& stop, RowSink sink, void* context,
                  TaskLanes& lanes) {
    switch (task.kind) {
    case RowTaskKind::stepped:
        return compute_stepped(task, stop, sink, context, lanes.step);
    case RowTaskKind::lanes:
        return compute_lanes(task, stop, sink, context, lanes.walk);
    case RowTaskKind::group:
        break;
    }
    return compute_group(task, stop, sink, context);
}

}  // namespace rows
