// The rows in parallel: which rows form a task, the products of a task's
// rows, and the row lines handed over in order on any number of workers,
// each against rows computed alone, one at a time from 1. The hand-over runs
// under the progress guard: a lost wake ends the test with a failure that
// names it, not a hang.

#include "rows/row_tasks.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/chain_method.hpp"
#include "approximation/kernels.hpp"
#include "rows/row_groups.hpp"
#include "rows/row_schedule.hpp"
#include "arithmetic/binary64.hpp"
#include "platform/cpus.hpp"
#include "program/run.hpp"
#include "report/report_stream.hpp"
#include "tests/progress_watch.hpp"
#include "tests/step_block_portable.hpp"

namespace {

using rows::row_factor;
using rows::RowTaskKind;
using rows::step_count;
using arithmetic::binary64_bits;

// The product of one row computed alone from 1: the literal chain for the
// early rows, the method chain_method chooses beyond them.
double row_alone(std::uint64_t row) {
    const double factor = row_factor(row);
    if (row <= 24) return approximation::product_by_steps(factor, step_count(row));
    return approximation::product_by(factor, step_count(row));
}

struct TaskCase {
    const char* name;
    std::uint64_t row;
    std::uint64_t first;  // the rows computed together: first to last
    std::uint64_t last;
    rows::RowTask task;
};

// Rows are stepped up to row 93 (s = 94,000,000); the first rows that share a factor are
// 67335 and 67336; 2997403 to 2999399 is a group, and 9974755 to 9996885 the
// longest one (22,131 rows); 9996886 to 10000000 is the last. (Found from
// the factor of every row.) Stepped rows go as many to a task as the scalar
// step kernel interleaves (eight on a 64-bit CPU, two on a 32-bit one).
TEST(ParallelRows, TasksFollowTheRows) {
    const std::uint64_t per = approximation::step_lanes_per_task(approximation::StepKernel::scalar);
    ASSERT_GE(per, 2u);
    const TaskCase cases[] = {
        {"the first row alone, though stepped", 1, 1, 100, {1, 1, RowTaskKind::group}},
        {"a task of stepped rows", 2, 1, 100, {2, 1 + per, RowTaskKind::stepped}},
        {"the first row of a later call alone", 2, 2, 100, {2, 2, RowTaskKind::group}},
        {"a task of stepped rows after it", 3, 2, 100, {3, 2 + per, RowTaskKind::stepped}},
        {"the last task of stepped rows", 94 - per, 1, 200, {94 - per, 93, RowTaskKind::stepped}},
        {"the last two stepped rows, before rows by the zone walk", 92, 1, 200, {92, 93, RowTaskKind::stepped}},
        {"the last stepped row, before one by the zone walk", 93, 1, 200, {93, 93, RowTaskKind::group}},
        {"stepped rows cut short by the call's end", 49, 1, 50, {49, 50, RowTaskKind::stepped}},
        {"a stepped row last in its call", 50, 1, 50, {50, 50, RowTaskKind::group}},
        {"the first rows by the zone walk, sixteen in lanes", 94, 1, 200, {94, 109, RowTaskKind::lanes}},
        {"lanes cut short by the call's end", 94, 1, 100, {94, 100, RowTaskKind::lanes}},
        {"a walked row first in its call alone", 300, 300, 400, {300, 300, RowTaskKind::group}},
        {"a walked row last in its call", 300, 1, 300, {300, 300, RowTaskKind::group}},
        {"rows by the zone walk with factors of their own", 200, 1, 300, {200, 215, RowTaskKind::lanes}},
        {"the first group, in lanes with the fifteen rows after it", 67335, 67000, 68000,
         {67335, 67351, RowTaskKind::lanes}},
        {"a call that starts in a group's last row", 67336, 67336, 68000, {67336, 67336, RowTaskKind::group}},
        // Groups go in pieces of rows::longest_group_task (1,024) rows.
        {"a group's first piece", 2997403, 2997000, 3001500, {2997403, 2998426, RowTaskKind::group}},
        {"a piece from a call's start inside a group", 2998000, 2998000, 3001500, {2998000, 2999023, RowTaskKind::group}},
        {"a group's last piece, shorter", 2999000, 2997000, 3001500, {2999000, 2999399, RowTaskKind::group}},
        {"the longest group, longer than the window, in pieces", 9974755, 9974755, 9996885, {9974755, 9975778, RowTaskKind::group}},
        {"a later piece of it", 9995000, 9974755, 9996885, {9995000, 9996023, RowTaskKind::group}},
        {"a piece cut short by the call's end", 9974755, 9974000, 9975000, {9974755, 9975000, RowTaskKind::group}},
        {"the last group's last piece", 9999000, 9990000, rows::row_count, {9999000, rows::row_count, RowTaskKind::group}},
    };
    approximation::use_kernels(approximation::kernels_of(approximation::WalkKernel::scalar, approximation::StepKernel::scalar));
    for (const TaskCase& c : cases) {
        const rows::RowTask task = rows::row_task_at(c.row, c.first, c.last);
        EXPECT_EQ(task.first, c.task.first) << c.name;
        EXPECT_EQ(task.last, c.task.last) << c.name;
        EXPECT_EQ(task.kind, c.task.kind) << c.name;
    }
}

// With a step kernel of 32 lanes (the ifma kernel's), stepped rows go 32 to a
// task: 2 to 33, 34 to 65, 66 to 93.
TEST(ParallelRows, SteppedTasksTakeTheKernelsLanes) {
    const TaskCase cases[] = {
        {"the first row alone", 1, 1, 100, {1, 1, RowTaskKind::group}},
        {"32 stepped rows", 2, 1, 100, {2, 33, RowTaskKind::stepped}},
        {"32 more", 34, 1, 100, {34, 65, RowTaskKind::stepped}},
        {"the last 28, before rows by the zone walk", 66, 1, 200, {66, 93, RowTaskKind::stepped}},
        {"the first row of a later call alone", 2, 2, 100, {2, 2, RowTaskKind::group}},
        {"cut short by the call's end", 40, 1, 50, {40, 50, RowTaskKind::stepped}},
    };
    approximation::Kernels kernels = approximation::kernels_of(approximation::WalkKernel::scalar, approximation::StepKernel::scalar);
    kernels.step = approximation::StepKernel::ifma;
    approximation::use_kernels(kernels);
    for (const TaskCase& c : cases) {
        const rows::RowTask task = rows::row_task_at(c.row, c.first, c.last);
        EXPECT_EQ(task.first, c.task.first) << c.name;
        EXPECT_EQ(task.last, c.task.last) << c.name;
        EXPECT_EQ(task.kind, c.task.kind) << c.name;
    }
    approximation::use_kernels(approximation::kernels_of(approximation::WalkKernel::scalar, approximation::StepKernel::scalar));
}

// The products a task hands over, with their rows.
struct Products {
    std::vector<std::uint64_t> rows;
    std::vector<std::uint64_t> bits;
    std::size_t give_up_after;  // rows, then the sink gives the task up
};

bool collect(void* context, std::uint64_t row, double e) {
    auto& products = *static_cast<Products*>(context);
    products.rows.push_back(row);
    products.bits.push_back(binary64_bits(e));
    return products.rows.size() < products.give_up_after;
}

// Every row of a task, continuations, rows side by side and rows in lanes
// alike, has the bits of the row computed alone, and reaches the sink in row
// order; lanes in the scalar walk and in the widest kernel this CPU runs,
// stepped rows in the scalar step kernel, the ifma kernel's block on its
// stand-ins and the widest step kernel this CPU runs. A lanes task given
// more rows than fit the lanes computes the rest by groups, a stepped task
// in further sets of lanes.
TEST(ParallelRows, TaskRowsEqualRowsComputedAlone) {
    const rows::RowTask tasks[] = {
        {1, 1, RowTaskKind::group},
        {2, 36, RowTaskKind::stepped},
        {10, 11, RowTaskKind::stepped},
        {118, 118, RowTaskKind::group},
        {67335, 67336, RowTaskKind::group},
        {2997403, 2997600, RowTaskKind::group},
        {9996886, rows::row_count, RowTaskKind::group},
        {10000, 10015, RowTaskKind::lanes},
        {67330, 67351, RowTaskKind::lanes},
        {130000, 130200, RowTaskKind::lanes},
    };
    using approximation::Kernels;
    using approximation::StepKernel;
    using approximation::WalkKernel;
    const Kernels widest = approximation::choose_kernels(approximation::this_cpu_features());
    // The vector step block on its stand-ins, in tasks of the ifma kernel's lanes.
    Kernels portable = widest;
    portable.step = StepKernel::ifma;
    portable.step_block = approximation::detail::step_block_portable;
    std::vector<Kernels> kernels = {approximation::kernels_of(WalkKernel::scalar, StepKernel::scalar), portable};
    if (widest.step != StepKernel::scalar) kernels.push_back(widest);
    const std::atomic<bool> running{false};
    for (const rows::RowTask& task : tasks) {
        std::vector<std::uint64_t> rows;
        std::vector<std::uint64_t> alone;
        for (std::uint64_t row = task.first; row <= task.last; ++row) {
            rows.push_back(row);
            alone.push_back(binary64_bits(row_alone(row)));
        }
        for (const Kernels& kernel : kernels) {
            if (task.kind == RowTaskKind::group && kernel.step != StepKernel::scalar) continue;
            approximation::use_kernels(kernel);
            Products products{{}, {}, ~std::size_t{0}};
            EXPECT_TRUE(rows::compute_task(task, running, collect, &products));
            const int step_kernel = static_cast<int>(kernel.step);
            EXPECT_EQ(products.rows, rows) << "task from row " << task.first << ", step kernel " << step_kernel;
            EXPECT_TRUE(products.bits == alone) << "task from row " << task.first << ", step kernel " << step_kernel;
        }
    }
    approximation::use_kernels(approximation::kernels_of(WalkKernel::scalar, StepKernel::scalar));
}

// A task ends where its sink gives it up, and before its first piece when
// the stop flag is set.
TEST(ParallelRows, TaskEndsAtTheSinkOrTheStop) {
    const rows::RowTask tasks[] = {{2, 5, RowTaskKind::stepped},
                                   {9996886, rows::row_count, RowTaskKind::group},
                                   {10000, 10015, RowTaskKind::lanes}};
    const std::atomic<bool> running{false};
    const std::atomic<bool> stop{true};
    for (const rows::RowTask& task : tasks) {
        Products given_up{{}, {}, 1};
        EXPECT_FALSE(rows::compute_task(task, running, collect, &given_up)) << task.first;
        EXPECT_EQ(given_up.rows, std::vector<std::uint64_t>{task.first}) << task.first;
        Products stopped{{}, {}, ~std::size_t{0}};
        EXPECT_FALSE(rows::compute_task(task, stop, collect, &stopped)) << task.first;
        EXPECT_TRUE(stopped.rows.empty()) << task.first;
    }
}

struct RowRange {
    std::uint64_t first;
    std::uint64_t last;
};

bool append_line(void* context, const char* line, std::size_t length) {
    static_cast<std::string*>(context)->append(line, length);
    return true;
}

// A call of hand_over_rows as the guard sees it: the lines it hands over
// are its steps.
struct Watched {
    program::RowLineReceiver receive;
    void* context;
    std::atomic<std::uint32_t> steps{0};
};

bool receive_watched(void* context, const char* line, std::size_t length) {
    auto& watched = *static_cast<Watched*>(context);
    watched.steps.fetch_add(1);
    return watched.receive(watched.context, line, length);
}

// The CPU time the process has used, all its threads together: unlike the
// time on the clock, it does not grow while the machine runs other work.
std::chrono::nanoseconds process_cpu_time() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

struct Call {
    bool completed;                // what hand_over_rows returned
    std::chrono::nanoseconds end;  // the process's CPU time when it returned
};

// hand_over_rows on a thread of its own, while this one watches the lines
// arrive; `what` names the call where the guard ends the test.
Call hand_over_watched(std::uint64_t first, std::uint64_t last, unsigned workers, program::RowLineReceiver receive,
                       void* context, const std::string& what) {
    Watched watched{receive, context};
    std::atomic<bool> returned{false};
    Call call{false, {}};
    std::thread caller([&] {
        call.completed = program::hand_over_rows(first, last, workers, receive_watched, &watched);
        call.end = process_cpu_time();
        returned.store(true);
        watched.steps.fetch_add(1);
    });
    const std::string name =
        std::string("ParallelRows.") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ", " + what;
    progress_watch::watch_until(watched.steps, [&] { return returned.load(); }, name.c_str());
    caller.join();
    return call;
}

// The row lines of the ranges, one call each, on the given number of workers.
std::string lines_handed_over(const std::vector<RowRange>& ranges, unsigned workers) {
    std::string lines;
    for (const RowRange& range : ranges) {
        const std::string what = "rows " + std::to_string(range.first) + " to " + std::to_string(range.last) +
                                 " on " + std::to_string(workers) + " workers";
        EXPECT_TRUE(hand_over_watched(range.first, range.last, workers, append_line, &lines, what).completed);
    }
    return lines;
}

// The same row lines from the rows computed alone, one after another.
std::string lines_of_rows_alone(const std::vector<RowRange>& ranges) {
    std::string lines;
    char line[report::device_row_line_capacity];
    for (const RowRange& range : ranges) {
        for (std::uint64_t row = range.first; row <= range.last; ++row) {
            lines.append(line, report::compose_device_row_line(static_cast<double>(step_count(row)), row_alone(row), line));
        }
    }
    return lines;
}

unsigned many_workers() { return platform::usable_cpus() > 16 ? platform::usable_cpus() : 16; }

// Early rows of uneven cost, the first rows that share a factor, groups in
// the middle and at the end, across the boundaries between groups, the
// longest group, longer than the window, so that every slot is used again:
// the lines of the rows computed alone, in row order, for any number of
// workers, none (the calling thread as the one worker) included.
TEST(ParallelRows, SameLinesForAnyNumberOfWorkers) {
    const std::vector<RowRange> ranges = {
        {1, 20}, {67200, 67500}, {2997000, 3004000}, {9970001, rows::row_count}};
    const std::string expected = lines_of_rows_alone(ranges);
    ASSERT_GT(expected.size(), 37000u * 45);
    for (unsigned workers : {0u, 1u, 2u, 3u, many_workers()}) {
        EXPECT_TRUE(lines_handed_over(ranges, workers) == expected) << workers << " workers";
    }
}

// A receiver that takes the lines up to the one of row stop_at, checking
// that each is the next row's, and then stops the rows.
struct Stopper {
    std::uint64_t next_row;
    std::uint64_t stop_at;
    std::uint64_t received;
    std::uint64_t out_of_order;
    std::chrono::nanoseconds first_line;  // the process's CPU time then
    std::chrono::nanoseconds stopped;
};

bool receive_until(void* context, const char* line, std::size_t length) {
    auto& stopper = *static_cast<Stopper*>(context);
    const std::string start = "s=" + std::to_string(step_count(stopper.next_row)) + ".";
    if (std::string(line, length).compare(0, start.size(), start) != 0) ++stopper.out_of_order;
    if (stopper.received++ == 0) stopper.first_line = process_cpu_time();
    if (stopper.next_row++ < stopper.stop_at) return true;
    stopper.stopped = process_cpu_time();
    return false;
}

struct StopCase {
    const char* name;
    std::uint64_t first;
    std::uint64_t last;
    unsigned workers;
    std::uint64_t stop_at;
    bool long_rows_in_flight;
};

// A receiver that stops ends the call at once, however much of the rows in
// flight is left: a worker gives a row up between two pieces of its chain,
// and a group between two of its rows. With long rows in flight the call
// returns in a small part of the work they still need, measured by the
// first row of the call, which is as long. Both are CPU time, the work the
// process's threads did: a loaded machine, which holds threads up while
// they wait to run, leaves it as it is, while workers that go on with their
// rows after the stop add theirs to it.
void expect_prompt_stop(const StopCase& c, const std::string& name) {
    Stopper stopper{c.first, c.stop_at, 0, 0, {}, {}};
    const auto start = process_cpu_time();
    const Call call = hand_over_watched(c.first, c.last, c.workers, receive_until, &stopper, name);
    EXPECT_FALSE(call.completed) << name;
    const auto after_stop = call.end - stopper.stopped;
    EXPECT_EQ(stopper.received, c.stop_at - c.first + 1) << name;
    EXPECT_EQ(stopper.out_of_order, 0u) << name;
    if (c.long_rows_in_flight) {
        const auto row_time = stopper.first_line - start;
        EXPECT_LT(after_stop, row_time / 4)
            << name << ": " << std::chrono::duration<double>(after_stop).count() << " s of CPU time after the stop, "
            << std::chrono::duration<double>(row_time).count() << " s up to the first row";
    }
}

TEST(ParallelRows, StopEndsTheCallPromptly) {
    const StopCase cases[] = {
        // Rows by the zone walk of about 0.1 s each: row 130 alone, the
        // first of the call, beside rows 131 to 146 in lanes; then 147 to
        // 162 in lanes, under way at the stop.
        {"long rows in flight", 130, 200, 2, 131, true},
        {"in the middle of a group longer than the window", 9974755, 9996885, 8, 9980000, false},
        {"no worker", 9974755, 9996885, 0, 9980000, false},
        {"many workers, early in a call", 9000000, 9100000, many_workers(), 9000100, false},
        {"at the last row", 9990000, 9990100, 4, 9990100, false},
    };
    for (const StopCase& c : cases) expect_prompt_stop(c, c.name);
}

// Stepped rows in flight, in the tasks of each step kernel this CPU runs
// (as many rows as step_lanes_per_task gives: 8 for the scalar kernel on a
// 64-bit CPU, 2 on a 32-bit one, 16 for avx2, 32 for ifma): the first row
// of the call alone, then a whole task for each of the two workers, which
// end at row 93, the last stepped row. The stop at the call's third row
// finds the tasks' later rows under way (with the scalar and avx2 kernels;
// the ifma lanes are so much faster than the first row alone that they may
// be done by then).
TEST(ParallelRows, StopEndsTheCallPromptlyWithSteppedRowsInFlight) {
    using approximation::StepKernel;
    const approximation::Kernels in_use = approximation::kernels_in_use();
    for (const StepKernel kernel : {StepKernel::scalar, StepKernel::avx2, StepKernel::ifma}) {
        if (!approximation::step_kernel_runs_here(kernel)) continue;
        approximation::use_kernels(approximation::kernels_of(in_use.walk, kernel));
        const std::uint64_t per = approximation::step_lanes_per_task(kernel);
        const std::uint64_t first = 93 - 2 * per;
        const std::string name = "stepped rows in flight, tasks of " + std::to_string(per) + " rows";
        // The rows form the tasks said above, or the case tries other ones.
        ASSERT_EQ(rows::row_task_at(first + 1, first, 200).last, first + per) << name;
        ASSERT_EQ(rows::row_task_at(first + per + 1, first, 200).last, 93u) << name;
        expect_prompt_stop({name.c_str(), first, 100, 2, first + 2, true}, name);
    }
    approximation::use_kernels(in_use);
}

// A span of more rows than one call's tickets can number is refused before
// any row is computed; an empty one is done at once.
TEST(ParallelRows, SpanBeyondTheTicketsIsRefused) {
    Stopper stopper{1, 0, 0, 0, {}, {}};
    EXPECT_FALSE(hand_over_watched(1, std::uint64_t{1} << 32, 2, receive_until, &stopper, "beyond the tickets").completed);
    EXPECT_TRUE(hand_over_watched(5, 4, 2, receive_until, &stopper, "empty").completed);
    EXPECT_EQ(stopper.received, 0u);
}

}  // namespace
