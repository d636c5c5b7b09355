#pragma once

#include <atomic>
#include <cstdint>

#include "approximation/step_lanes.hpp"
#include "approximation/walk_lanes.hpp"

// The rows one thread computes at a time. The multiplications of a row stay
// one chain on one thread; rows that share a compounding factor are one task,
// each a continuation of the row before it.
namespace rows {

enum class RowTaskKind : std::uint8_t {
    group,        // rows that share a factor, a group or a piece of one:
                  // the first from 1, every further row the continuation
                  // of the row before
    stepped,      // consecutive stepped rows, each from 1, side by side
                  // in the step lanes
    lanes,        // consecutive groups of a few rows each, walked by the zone
                  // walk: their first rows from 1 together in the lanes' walk
};

// Rows first to last, computed by one thread.
struct RowTask {
    std::uint64_t first;
    std::uint64_t last;
    RowTaskKind kind;
};

// Groups in a lanes task at most (a task takes as many as the walk kernel
// in use walks together best, approximation::walk_lanes_per_task), and the
// most rows a group in it may have: from s of about 6.7 * 10^10 rows share
// factors, and above about 5.4 * 10^11 groups grow longer than this and go
// one to a task. Below that a group's further rows (a few dozen zones each)
// cost little beside its first row from 1, and a task of 32 such groups
// stays within about two thousand rows.
constexpr unsigned groups_in_lanes = approximation::most_walk_lanes;
constexpr std::uint64_t most_rows_in_a_lane = 64;

// Rows of a group one task takes at most. A longer group is shared by
// several workers, each task's first row computed from 1: cheap at the large
// s of long groups (up to some 22,000 rows near s = 10^13, where the zone
// walk crosses some 600 zones from 1), while one worker alone on such a
// group would hold the printer up once the window is full.
constexpr std::uint64_t longest_group_task = 1024;

// The task that starts at row, among the rows first to last that are
// computed together (first <= row <= last). Their first row goes alone even
// where it could go with others: on a terminal it is the one the user waits
// for. A group's task ends at the group's end or after longest_group_task
// rows; stepped rows go together as many as the step kernel in use takes
// best (approximation::step_lanes_per_task).
RowTask row_task_at(std::uint64_t row, std::uint64_t first, std::uint64_t last);

// Receives a finished row's product; returns false to give the task up.
using RowSink = bool (*)(void* context, std::uint64_t row, double e);

// Computes the task's rows and hands each product to sink as soon as it is
// done and every row before it has been handed over, in row order (a lanes
// or stepped task keeps the products of lanes done early in its own
// storage). The chains go in pieces of about a third of a millisecond with a
// look at stop before each. False when stop was found set
// or sink gave the task up; true once every row has been handed over.
bool compute_task(const RowTask& task, const std::atomic<bool>& stop, RowSink sink, void* context);

// The lanes a lanes or stepped task is computed in, some 9 KiB: on the
// computing thread's stack, or in storage its caller gives (a thread whose
// stack is small).
struct TaskLanes {
    approximation::WalkLanes walk;
    approximation::StepLanes step;
};

// compute_task in the given lanes.
bool compute_task(const RowTask& task, const std::atomic<bool>& stop, RowSink sink, void* context,
                  TaskLanes& lanes);

}  // namespace rows
