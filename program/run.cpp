#include "program/run.hpp"

#include <algorithm>

#include "rows/row_schedule.hpp"
#include "rows/row_tasks.hpp"
#include "pipeline/ordered_handover.hpp"
#include "platform/cpus.hpp"
#include "platform/threads.hpp"

namespace program {

namespace {

// A finished row's line, composed by the worker that computed the row.
struct RowLine {
    std::uint32_t length = 0;
    char text[report::row_line_capacity] = {};
};

// Rows in flight at most: a worker composes a row's line only once the row a
// window before it, whose slot it takes over, has been handed over.
constexpr std::uint32_t window = 16384;

using RowLines = pipeline::OrderedHandover<RowLine, window>;
static_assert(sizeof(pipeline::Slot<RowLine>) == 128);

// One call covers the whole run: the rows' tickets fit in one hand-over.
static_assert(rows::row_count <= pipeline::most_tickets);

// The rows in flight and the workers, out of every thread's stack: zeroed
// memory, untouched until used (the first row line waits for no page faults).
constinit RowLines row_lines;
constinit platform::Thread workers_started[max_workers] = {};

// One call: rows first to last, ticket t for row first + t.
struct Rows {
    std::uint64_t first;
    std::uint64_t last;
    RowLineReceiver receive;
    void* context;
    // Tickets handed over so far, written by the calling thread alone, on a
    // line of its own: the workers read the members above.
    alignas(64) std::uint32_t handed_over;
};

std::uint32_t ticket_of(const Rows& rows, std::uint64_t row) { return static_cast<std::uint32_t>(row - rows.first); }

// Takes the next task that no thread holds; false when none is left or the
// rows were stopped.
bool take_task(const Rows& rows, rows::RowTask& task) {
    std::uint32_t ticket = pipeline::next_ticket(row_lines);
    for (;;) {
        if (ticket >= pipeline::ticket_count(row_lines) || pipeline::stopped(row_lines)) return false;
        task = rows::row_task_at(rows.first + ticket, rows.first, rows.last);
        const auto taken = static_cast<std::uint32_t>(task.last - task.first + 1);
        if (pipeline::take_tickets(row_lines, ticket, taken)) return true;
    }
}

// On the worker that finished the row: its row line, composed into its slot
// by the report stream's own rules, and published.
bool publish_row(void* context, std::uint64_t row, double e) {
    const std::uint32_t ticket = ticket_of(*static_cast<Rows*>(context), row);
    if (!pipeline::wait_for_room(row_lines, ticket)) return false;
    RowLine& line = pipeline::payload(row_lines, ticket);
    line.length = static_cast<std::uint32_t>(
        report::compose_row_line(static_cast<double>(rows::step_count(row)), e, line.text));
    pipeline::publish(row_lines, ticket);
    return true;
}

// On the calling thread, in row order: the next row line to the receiver, as
// soon as it is published. False when the rows were stopped.
bool hand_over_next(Rows& rows) {
    const std::uint32_t ticket = rows.handed_over;
    if (!pipeline::wait_for_payload(row_lines, ticket)) return false;
    const RowLine& line = pipeline::payload(row_lines, ticket);
    if (!rows.receive(rows.context, line.text, line.length)) {
        pipeline::stop(row_lines);
        return false;
    }
    pipeline::release(row_lines, ticket);
    rows.handed_over = ticket + 1;
    return true;
}

bool hand_over_the_rest(Rows& rows) {
    while (rows.handed_over < pipeline::ticket_count(row_lines)) {
        if (!hand_over_next(rows)) return false;
    }
    return true;
}

// The calling thread as the one worker: a group can be longer than the
// window, so each row line is handed over as soon as it is published, and
// the slot is free again before the next row needs it.
bool publish_and_hand_over_row(void* context, std::uint64_t row, double e) {
    return publish_row(context, row, e) && hand_over_next(*static_cast<Rows*>(context));
}

void compute_tasks(Rows& rows, rows::RowSink finish_row) {
    rows::RowTask task;
    while (take_task(rows, task)) {
        if (!rows::compute_task(task, pipeline::stop_flag(row_lines), finish_row, &rows)) return;
    }
}

void work(void* context) { compute_tasks(*static_cast<Rows*>(context), publish_row); }

// Starts up to `wanted` workers; returns how many the system allowed.
unsigned start_workers(Rows& rows, unsigned wanted) {
    unsigned started = 0;
    while (started < wanted && platform::start_thread(workers_started[started], work, &rows)) ++started;
    return started;
}

// On the calling thread: the row line through the stream.
bool print_line(void* context, const char* line, std::size_t length) {
    return report::print_composed(*static_cast<report::ReportStream*>(context), line, length) >= 0;
}

}  // namespace

bool hand_over_rows(std::uint64_t first, std::uint64_t last, unsigned workers, RowLineReceiver receive,
                    void* context) {
    if (last < first) return true;
    // The run's rows are far fewer (see the static_assert above); a longer
    // span would need more tickets than one hand-over deals out.
    if (last - first >= pipeline::most_tickets) return false;
    pipeline::open(row_lines, static_cast<std::uint32_t>(last - first + 1));
    Rows rows{first, last, receive, context, 0};
    const unsigned started = start_workers(rows, std::min(workers, max_workers));
    if (started == 0) compute_tasks(rows, publish_and_hand_over_row);
    const bool completed = hand_over_the_rest(rows);
    for (unsigned i = 0; i < started; ++i) platform::join_thread(workers_started[i]);
    pipeline::close(row_lines);
    return completed;
}

int run(report::ReportStream& stream, std::uint64_t rows) {
    if (report::print_banner(stream) < 0) return -1;
    return hand_over_rows(1, rows, platform::usable_cpus(), print_line, &stream) ? 0 : -1;
}

}  // namespace program
