#pragma once

#include <atomic>
#include <cstdint>

// The rows one thread computes at a time. The multiplications of a row stay
// one chain on one thread; rows that share a compounding factor are one task,
// each a continuation of the row before it.
namespace rows {

// Rows first to last: a group or a piece of one, whose first row is computed from 1 and every
// further row as the continuation of the row before; or two stepped rows
// side by side, each from 1.
struct RowTask {
    std::uint64_t first;
    std::uint64_t last;
    bool two_stepped;
};

// Rows of a group one task takes at most. A longer group is shared by
// several workers, each task's first row computed from 1: cheap at the large
// s of long groups (up to some 22,000 rows near s = 10^13, where the zone
// walk crosses some 600 zones from 1), while one worker alone on such a
// group would hold the printer up once the window is full.
constexpr std::uint64_t longest_group_task = 1024;

// The task that starts at row, among the rows first to last that are
// computed together (first <= row <= last). Their first row goes alone even
// where it could be paired: on a terminal it is the one the user waits for.
// A group's task ends at the group's end or after longest_group_task rows.
RowTask row_task_at(std::uint64_t row, std::uint64_t first, std::uint64_t last);

// Receives a finished row's product; returns false to give the task up.
using RowSink = bool (*)(void* context, std::uint64_t row, double e);

// Computes the task's rows and hands each product to sink as soon as it is
// done, in row order. The chains go in pieces of about a third of a
// millisecond with a look at stop before each. False when stop was found set
// or sink gave the task up; true once every row has been handed over.
bool compute_task(const RowTask& task, const std::atomic<bool>& stop, RowSink sink, void* context);

}  // namespace rows
