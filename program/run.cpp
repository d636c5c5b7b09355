#include "program/run.hpp"

#include <algorithm>
#include <atomic>
#include <new>

#include "rows/row_schedule.hpp"
#include "rows/row_tasks.hpp"
#include "pipeline/ordered_handover.hpp"
#include "platform/cpus.hpp"
#include "platform/threads.hpp"

namespace program {

namespace {

// A finished row's line as the device receives it, composed by the worker
// that computed the row. No initializer: storage for a window of them is
// taken untouched, and a page is first written by the row that uses it.
struct alignas(64) RowLine {
    std::uint8_t length;
    char text[report::device_row_line_capacity];
};
static_assert(report::device_row_line_capacity <= 255);

// Rows in flight at most: a worker composes a row's line only once the
// block of slots that holds its slot has been handed over a window before.
// Where the system has not the memory for the largest window, a smaller one
// serves, and the smallest lives in static storage.
struct WindowSize {
    std::uint32_t slots;
    std::uint32_t block;
};
constexpr WindowSize window_sizes[] = {{16384, 64}, {1024, 64}};
constexpr WindowSize least_window = {64, 16};

// One call covers the whole run: the rows' tickets fit in one hand-over.
static_assert(rows::row_count <= pipeline::most_tickets);

// The tickets of the one call at a time, the least window, and the workers,
// out of every thread's stack: zeroed memory, untouched until used.
constinit pipeline::Tickets tickets;
constinit pipeline::Turn least_filled[least_window.slots];
constinit pipeline::BlockTurn least_freed[least_window.slots / least_window.block];
constinit RowLine least_lines[least_window.slots] = {};
constinit platform::Thread workers_started[max_workers] = {};

// The window of one call and the row lines in its slots.
struct RowWindow {
    pipeline::Window window;
    RowLine* lines;
    bool taken;  // the storage came from the free store and goes back there
};

// The largest window the system has the memory for.
RowWindow take_window() {
    for (const WindowSize size : window_sizes) {
        auto* filled = new (std::nothrow) pipeline::Turn[size.slots];
        auto* freed = new (std::nothrow) pipeline::BlockTurn[size.slots / size.block];
        auto* lines = new (std::nothrow) RowLine[size.slots];
        if (filled != nullptr && freed != nullptr && lines != nullptr) {
            return RowWindow{{&tickets, size.slots, size.block, filled, freed}, lines, true};
        }
        delete[] filled;
        delete[] freed;
        delete[] lines;
    }
    return RowWindow{{&tickets, least_window.slots, least_window.block, least_filled, least_freed}, least_lines,
                     false};
}

void give_back(const RowWindow& taken) {
    if (!taken.taken) return;
    delete[] taken.window.filled;
    delete[] taken.window.freed;
    delete[] taken.lines;
}

// One call: rows first to last, ticket t for row first + t.
struct Rows {
    std::uint64_t first;
    std::uint64_t last;
    RowLineReceiver receive;
    void* context;
    RowWindow row_window;  // set before go
    // 1 once the window is set: workers start before it is taken, so that
    // their stacks come first where memory is short.
    std::atomic<std::uint32_t> go;
    // Tickets handed over so far, written by the calling thread alone, on a
    // line of its own: the workers read the members above.
    alignas(64) std::uint32_t handed_over;
};

std::uint32_t ticket_of(const Rows& rows, std::uint64_t row) { return static_cast<std::uint32_t>(row - rows.first); }

RowLine& line_of(const Rows& rows, std::uint32_t ticket) {
    return rows.row_window.lines[pipeline::slot_of(rows.row_window.window, ticket)];
}

// Takes the next task that no thread holds; false when none is left or the
// rows were stopped.
bool take_task(const Rows& rows, rows::RowTask& task) {
    const pipeline::Window& window = rows.row_window.window;
    std::uint32_t ticket = pipeline::next_ticket(window);
    for (;;) {
        if (ticket >= pipeline::ticket_count(window) || pipeline::stopped(window)) return false;
        task = rows::row_task_at(rows.first + ticket, rows.first, rows.last);
        const auto taken = static_cast<std::uint32_t>(task.last - task.first + 1);
        if (pipeline::take_tickets(window, ticket, taken)) return true;
    }
}

// The rows a worker has composed and not yet published: consecutive
// tickets inside one block of slots. Published together, they cost one
// barrier where each alone takes one. A worker holds rows back only in a
// group's task, whose rows after the first each continue the row before by
// a few zones and follow it within microseconds; the rows of the other
// tasks can be a long walk apart, and each goes out as soon as it is done.
struct Unpublished {
    Rows* rows;
    bool held;  // the task's rows wait for the end of their block or the task
    std::uint32_t first;
    std::uint32_t count;
};

void publish_composed(Unpublished& composed) {
    if (composed.count == 0) return;
    pipeline::publish_run(composed.rows->row_window.window, composed.first, composed.count);
    composed.count = 0;
}

// The row line of the row with the ticket, composed into its slot as the
// device receives it.
void compose_line(const Rows& rows, std::uint32_t ticket, std::uint64_t row, double e) {
    RowLine& line = line_of(rows, ticket);
    line.length = static_cast<std::uint8_t>(
        report::compose_device_row_line(static_cast<double>(rows::step_count(row)), e, line.text));
}

// On the worker that finished the row: its row line, composed into its slot,
// published with the rows before it in its block once the block's last slot
// is filled or the task ends. A row that starts a block, or does not follow
// the ones held, publishes those first: only then may it wait for room, for
// the printer may be waiting for them.
bool compose_row(void* context, std::uint64_t row, double e) {
    Unpublished& composed = *static_cast<Unpublished*>(context);
    const Rows& rows = *composed.rows;
    const pipeline::Window& window = rows.row_window.window;
    const std::uint32_t ticket = ticket_of(rows, row);
    if (composed.count != 0 && (ticket != composed.first + composed.count || ticket % window.block == 0)) {
        publish_composed(composed);
    }
    if (composed.count == 0) {
        if (!pipeline::wait_for_room(window, ticket)) return false;
        composed.first = ticket;
    }
    compose_line(rows, ticket, row, e);
    ++composed.count;
    if (!composed.held || (ticket + 1) % window.block == 0) publish_composed(composed);
    return true;
}

// A row published as soon as it is composed.
bool publish_row(void* context, std::uint64_t row, double e) {
    const Rows& rows = *static_cast<const Rows*>(context);
    const std::uint32_t ticket = ticket_of(rows, row);
    if (!pipeline::wait_for_room(rows.row_window.window, ticket)) return false;
    compose_line(rows, ticket, row, e);
    pipeline::publish(rows.row_window.window, ticket);
    return true;
}

// On the calling thread, in row order: the next row line to the receiver, as
// soon as it is published. False when the rows were stopped.
bool hand_over_next(Rows& rows) {
    const pipeline::Window& window = rows.row_window.window;
    const std::uint32_t ticket = rows.handed_over;
    if (!pipeline::wait_for_payload(window, ticket)) return false;
    const RowLine& line = line_of(rows, ticket);
    if (!rows.receive(rows.context, line.text, line.length)) {
        pipeline::stop(window);
        return false;
    }
    pipeline::release(window, ticket);
    rows.handed_over = ticket + 1;
    return true;
}

bool hand_over_the_rest(Rows& rows) {
    while (rows.handed_over < pipeline::ticket_count(rows.row_window.window)) {
        if (!hand_over_next(rows)) return false;
    }
    return true;
}

// The calling thread as the one worker: a group can be longer than the
// window, so each row line is handed over as soon as it is published, and
// its block is free again before a row a window later needs it.
bool publish_and_hand_over_row(void* context, std::uint64_t row, double e) {
    return publish_row(context, row, e) && hand_over_next(*static_cast<Rows*>(context));
}

void compute_tasks(Rows& rows, rows::RowSink finish_row, rows::TaskLanes& lanes) {
    rows::RowTask task;
    while (take_task(rows, task)) {
        if (!rows::compute_task(task, pipeline::stop_flag(rows.row_window.window), finish_row, &rows, lanes)) return;
    }
}

// A worker: a group task's rows published a block's run at a time, the
// rest at the task's end; any other task's rows one by one.
void compute_tasks_publishing_runs(Rows& rows, rows::TaskLanes& lanes) {
    rows::RowTask task;
    Unpublished composed{&rows, false, 0, 0};
    while (take_task(rows, task)) {
        composed.held = task.kind == rows::RowTaskKind::group;
        const bool completed =
            rows::compute_task(task, pipeline::stop_flag(rows.row_window.window), compose_row, &composed, lanes);
        publish_composed(composed);
        if (!completed) return;
    }
}

void work(void* context) {
    Rows& rows = *static_cast<Rows*>(context);
    while (rows.go.load(std::memory_order_acquire) == 0) platform::wait_while_equal(rows.go, 0);
    rows::TaskLanes lanes;
    compute_tasks_publishing_runs(rows, lanes);
}

// A frame of its own, so that the lanes take the calling thread's stack
// only where they go there.
[[gnu::noinline]] void compute_tasks_in_lanes_on_the_stack(Rows& rows) {
    rows::TaskLanes lanes;
    compute_tasks(rows, publish_and_hand_over_row, lanes);
}

// The calling thread as the one worker, with the lanes off its stack (from
// the free store; on the stack where that has none): the main thread's
// stack may be as small as the program starts with.
void compute_on_calling_thread(Rows& rows) {
    rows::TaskLanes* taken = new (std::nothrow) rows::TaskLanes;
    if (taken != nullptr) {
        compute_tasks(rows, publish_and_hand_over_row, *taken);
        delete taken;
    } else {
        compute_tasks_in_lanes_on_the_stack(rows);
    }
}

// Starts up to `wanted` workers; returns how many the system allowed.
unsigned start_workers(Rows& rows, unsigned wanted) {
    unsigned started = 0;
    while (started < wanted && platform::start_thread(workers_started[started], work, &rows)) ++started;
    return started;
}

// On the calling thread: the row line through the stream.
bool print_line(void* context, const char* line, std::size_t length) {
    return report::print_device_line(*static_cast<report::ReportStream*>(context), line, length) >= 0;
}

}  // namespace

bool hand_over_rows(std::uint64_t first, std::uint64_t last, unsigned workers, RowLineReceiver receive,
                    void* context) {
    if (last < first) return true;
    // The run's rows are far fewer (see the static_assert above); a longer
    // span would need more tickets than one hand-over deals out.
    if (last - first >= pipeline::most_tickets) return false;
    Rows rows{first, last, receive, context, {}, {0}, 0};
    const unsigned started = start_workers(rows, std::min(workers, max_workers));
    rows.row_window = take_window();
    pipeline::open(rows.row_window.window, static_cast<std::uint32_t>(last - first + 1));
    rows.go.store(1, std::memory_order_release);
    platform::wake_all(rows.go);
    if (started == 0) compute_on_calling_thread(rows);
    const bool completed = hand_over_the_rest(rows);
    for (unsigned i = 0; i < started; ++i) platform::join_thread(workers_started[i]);
    pipeline::close(rows.row_window.window);
    give_back(rows.row_window);
    return completed;
}

int print_rows(report::ReportStream& stream, std::uint64_t first, std::uint64_t last) {
    return hand_over_rows(first, last, platform::usable_cpus(), print_line, &stream) ? 0 : -1;
}

int run(report::ReportStream& stream, std::uint64_t rows) {
    if (report::print_banner(stream) < 0) return -1;
    return print_rows(stream, 1, rows);
}

}  // namespace program
