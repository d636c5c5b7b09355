#include "approximation/parallel_rows.hpp"

#include <atomic>

#include "approximation/chain_pieces.hpp"
#include "approximation/product_by_runs.hpp"
#include "approximation/row_groups.hpp"
#include "approximation/row_schedule.hpp"
#include "arithmetic/extended.hpp"
#include "platform/threads.hpp"

namespace approximation {

namespace {

// Rows in flight at most: a worker starts a row only when the row a window
// before it, whose slot it takes over, has been handed over.
constexpr std::uint32_t window = 16384;

// Rows are numbered from 1 within one call ("tickets"); the slot of ticket t
// is t % window. A slot's state is 0 while no ticket has used it, a ticket t
// when it holds t's finished text, and t | free_mark once t has been handed
// over, which frees it for ticket t + window. Tickets stay below free_mark;
// stopped_mark wakes the workers waiting for a slot when the rows stop. The
// slots are left at 0 after each call, as they start, so that a slot's memory
// is first touched when a row uses it and the first row is not kept waiting.
constexpr std::uint32_t free_mark = std::uint32_t{1} << 31;
constexpr std::uint32_t stopped_mark = ~std::uint32_t{0};
constexpr std::uint64_t most_rows_per_call = free_mark - window - 1;

// How often the handing-over thread looks at a slot before it sleeps.
constexpr int looks_before_sleeping = 4000;

// Every member has an initializer, so that the rows in flight are constant-
// initialized: zeroed memory, untouched until used, not written at start-up.
struct alignas(64) Slot {
    std::atomic<std::uint32_t> state{0};
    std::atomic<std::uint32_t> workers_waiting{0};  // workers waiting for the slot to be free
    std::uint32_t length = 0;
    char text[row_text_capacity] = {};
};
static_assert(sizeof(Slot) == 128);

// The rows one worker takes at a time, tickets first to last: a group, whose
// first row is computed from 1 and every further row as the continuation of
// the row before; or two stepped rows, each from 1, side by side.
struct Task {
    std::uint32_t first;
    std::uint32_t last;
    bool two_stepped;
};

struct Rows {
    std::uint64_t first = 0;
    std::uint32_t count = 0;
    RowComposer compose = nullptr;
    RowReceiver receive = nullptr;
    void* context = nullptr;
    bool handed_over_where_finished = false;  // with no worker: each row handed over as it is done
    alignas(64) std::atomic<std::uint32_t> next_ticket{0};  // the first ticket no task holds yet
    alignas(64) std::atomic<std::uint32_t> awaited{0};      // the ticket the handing-over thread waits for, or 0
    std::atomic<bool> stopped{false};
    Slot slots[window];
    platform::Thread threads[max_workers] = {};
};

// The rows in flight, out of every thread's stack.
constinit Rows rows_in_flight;

std::uint64_t row_of(const Rows& rows, std::uint32_t ticket) { return rows.first + ticket - 1; }

std::uint64_t bits_of(double value) { return arithmetic::binary64_bits(value); }

// The task that starts at the ticket. The first row goes alone even where it
// could be paired: on a terminal it is the one the user waits for.
Task task_at(const Rows& rows, std::uint32_t ticket) {
    const std::uint64_t row = row_of(rows, ticket);
    const std::uint64_t last_row = row_of(rows, rows.count);
    const double factor = row_factor(row);
    if (ticket > 1 && row < last_row && cheaper_by_steps(factor)) {
        const double next = row_factor(row + 1);
        if (cheaper_by_steps(next) && bits_of(next) != bits_of(factor)) return Task{ticket, ticket + 1, true};
    }
    const auto rows_after = static_cast<std::uint32_t>(group_end(row, last_row) - row);
    return Task{ticket, ticket + rows_after, false};
}

// Takes the next task that no thread holds; false when none is left or the
// rows were stopped.
bool take_task(Rows& rows, Task& task) {
    std::uint32_t ticket = rows.next_ticket.load(std::memory_order_relaxed);
    for (;;) {
        if (ticket > rows.count || rows.stopped.load(std::memory_order_relaxed)) return false;
        task = task_at(rows, ticket);
        if (rows.next_ticket.compare_exchange_weak(ticket, task.last + 1, std::memory_order_relaxed)) return true;
    }
}

// Waits until the ticket's slot is free for it, that is until the row a
// window before has been handed over; false when the rows were stopped.
// A worker that sleeps counts itself in the slot, so that the handing-over
// thread wakes it when it frees the slot, and only then.
bool wait_for_slot(Rows& rows, Slot& slot, std::uint32_t ticket) {
    const std::uint32_t free_for_ticket = ticket <= window ? 0 : (ticket - window) | free_mark;
    for (;;) {
        if (slot.state.load(std::memory_order_acquire) == free_for_ticket) return true;
        slot.workers_waiting.fetch_add(1, std::memory_order_seq_cst);
        const std::uint32_t seen = slot.state.load(std::memory_order_seq_cst);
        const bool stopped = rows.stopped.load(std::memory_order_seq_cst);
        if (seen != free_for_ticket && !stopped) platform::wait_while_equal(slot.state, seen);
        slot.workers_waiting.fetch_sub(1, std::memory_order_relaxed);
        if (stopped) return false;
    }
}

// Whether the ticket's row may be started; it always may with no worker.
bool admit(Rows& rows, std::uint32_t ticket) {
    if (rows.stopped.load(std::memory_order_relaxed)) return false;
    if (rows.handed_over_where_finished) return true;
    return wait_for_slot(rows, rows.slots[ticket % window], ticket);
}

// Stops the rows: no task is taken or row started from here on, and every
// worker waiting for a slot is woken to see it.
void stop(Rows& rows) {
    rows.stopped.store(true, std::memory_order_seq_cst);
    for (Slot& slot : rows.slots) {
        if (slot.workers_waiting.load(std::memory_order_seq_cst) != 0) {
            slot.state.store(stopped_mark, std::memory_order_seq_cst);
            platform::wake_all(slot.state);
        }
    }
}

// A finished row: its text composed into its slot, then shown to the handing-
// over thread or, with no worker, handed over here. False when the rows are
// stopped.
bool finish(Rows& rows, std::uint32_t ticket, double e) {
    Slot& slot = rows.slots[ticket % window];
    slot.length = static_cast<std::uint32_t>(rows.compose(row_of(rows, ticket), e, slot.text));
    if (rows.handed_over_where_finished) {
        if (rows.receive(rows.context, row_of(rows, ticket), slot.text, slot.length)) return true;
        stop(rows);
        return false;
    }
    slot.state.store(ticket, std::memory_order_seq_cst);
    if (rows.awaited.load(std::memory_order_seq_cst) == ticket) platform::wake_all(slot.state);
    return true;
}

bool compute_group(Rows& rows, const Task& task) {
    const double factor = row_factor(row_of(rows, task.first));
    double e = 1.0;
    std::uint64_t done = 0;  // the multiplications e has had
    for (std::uint32_t ticket = task.first; ticket <= task.last; ++ticket) {
        if (!admit(rows, ticket)) return false;
        const std::uint64_t s = step_count(row_of(rows, ticket));
        if (!continue_in_pieces(e, factor, s - done, rows.stopped)) return false;
        done = s;
        if (!finish(rows, ticket, e)) return false;
    }
    return true;
}

// Both rows run side by side as far as the first one goes; the second goes
// on alone for the rest.
bool compute_two_stepped(Rows& rows, const Task& task) {
    if (!admit(rows, task.last)) return false;
    const std::uint64_t first_s = step_count(row_of(rows, task.first));
    const std::uint64_t last_s = step_count(row_of(rows, task.last));
    const double factor[2] = {row_factor(row_of(rows, task.first)), row_factor(row_of(rows, task.last))};
    double e[2] = {1.0, 1.0};
    if (!continue_two_in_pieces(e, factor, first_s, rows.stopped) || !finish(rows, task.first, e[0])) {
        return false;
    }
    return continue_in_pieces(e[1], factor[1], last_s - first_s, rows.stopped) && finish(rows, task.last, e[1]);
}

// Takes and computes tasks until none is left; false when the rows were stopped.
bool compute_tasks(Rows& rows) {
    Task task;
    while (take_task(rows, task)) {
        const bool done = task.two_stepped ? compute_two_stepped(rows, task) : compute_group(rows, task);
        if (!done) return false;
    }
    return !rows.stopped.load(std::memory_order_acquire);
}

void work(void* context) { compute_tasks(*static_cast<Rows*>(context)); }

// Waits until the slot holds the ticket's text. The handing-over thread
// names the ticket it sleeps for, so that the worker that finishes that row
// wakes it, and no other worker makes a call to do so.
void wait_for_row(Rows& rows, const Slot& slot, std::uint32_t ticket) {
    // A row that continues a group follows the row before within a
    // microsecond or so: a short look spares both threads a sleep and a wake.
    for (int look = 0; look < looks_before_sleeping; ++look) {
        if (slot.state.load(std::memory_order_acquire) == ticket) return;
    }
    for (;;) {
        if (slot.state.load(std::memory_order_acquire) == ticket) return;
        rows.awaited.store(ticket, std::memory_order_seq_cst);
        const std::uint32_t seen = slot.state.load(std::memory_order_seq_cst);
        if (seen != ticket) platform::wait_while_equal(slot.state, seen);
        rows.awaited.store(0, std::memory_order_relaxed);
    }
}

// After its row is handed over, the slot is free for the row a window later.
void free_slot(Slot& slot, std::uint32_t ticket) {
    slot.state.store(ticket | free_mark, std::memory_order_seq_cst);
    if (slot.workers_waiting.load(std::memory_order_seq_cst) != 0) platform::wake_all(slot.state);
}

// Starts up to `wanted` workers; returns how many the system allowed.
unsigned start_workers(Rows& rows, unsigned wanted) {
    unsigned started = 0;
    while (started < wanted && platform::start_thread(rows.threads[started], work, &rows)) ++started;
    return started;
}

bool hand_over_in_order(Rows& rows) {
    for (std::uint32_t ticket = 1; ticket <= rows.count; ++ticket) {
        Slot& slot = rows.slots[ticket % window];
        wait_for_row(rows, slot, ticket);
        if (!rows.receive(rows.context, row_of(rows, ticket), slot.text, slot.length)) {
            stop(rows);
            return false;
        }
        free_slot(slot, ticket);
    }
    return true;
}

// Rows first to last, fewer than most_rows_per_call of them.
bool compute_span(std::uint64_t first, std::uint64_t last, unsigned workers, RowComposer compose,
                  RowReceiver receive, void* context) {
    Rows& rows = rows_in_flight;
    rows.first = first;
    rows.count = static_cast<std::uint32_t>(last - first + 1);
    rows.compose = compose;
    rows.receive = receive;
    rows.context = context;
    rows.handed_over_where_finished = false;
    rows.next_ticket.store(1);
    rows.awaited.store(0);
    rows.stopped.store(false);

    bool completed;
    const unsigned started = start_workers(rows, workers < max_workers ? workers : max_workers);
    if (started == 0) {
        rows.handed_over_where_finished = true;
        completed = compute_tasks(rows);
    } else {
        completed = hand_over_in_order(rows);
        for (unsigned i = 0; i < started; ++i) platform::join_thread(rows.threads[i]);
    }
    // Every worker is gone: the slots the tickets used go back to 0.
    const std::uint32_t used = rows.count < window ? rows.count : window;
    for (std::uint32_t ticket = 1; ticket <= used; ++ticket) rows.slots[ticket % window].state.store(0);
    return completed;
}

}  // namespace

bool compute_rows_in_order(std::uint64_t first, std::uint64_t last, unsigned workers, RowComposer compose,
                           RowReceiver receive, void* context) {
    if (last < first) return true;
    while (last - first >= most_rows_per_call) {
        if (!compute_span(first, first + most_rows_per_call - 1, workers, compose, receive, context)) return false;
        first += most_rows_per_call;
    }
    return compute_span(first, last, workers, compose, receive, context);
}

}  // namespace approximation
