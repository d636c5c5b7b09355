#include "approximation/parallel_rows.hpp"

#include <atomic>

#include "approximation/row_product.hpp"
#include "approximation/row_schedule.hpp"
#include "platform/threads.hpp"

namespace approximation {

namespace {

// Rows in flight at most: a worker starts a row only when the row a window
// before it has been handed over. The handing-over thread tells the workers
// every release_interval rows, which the window leaves room for.
constexpr std::uint32_t window = 4096;
constexpr std::uint32_t release_interval = 64;
static_assert(release_interval <= window);

// A finished row waiting to be handed over. Rows are numbered from 1 within
// one call ("tickets", below 2^32); the slot of ticket t is t % window.
struct Slot {
    double e;
    std::atomic<std::uint32_t> ticket;  // the ticket whose e the slot holds, 0 for none
};

struct Rows {
    std::uint64_t first;
    std::uint32_t count;
    std::atomic<std::uint32_t> next_ticket;  // the next ticket a worker takes
    std::atomic<std::uint32_t> released;     // tickets handed over, as the workers know it
    std::atomic<bool> stopped;
    Slot slots[window];
    platform::Thread threads[max_workers];
};

// The rows in flight, out of every thread's stack.
Rows rows_in_flight;

// Waits, without spinning, until the window admits the ticket; false when the
// rows were stopped meanwhile.
bool wait_for_window(Rows& rows, std::uint32_t ticket) {
    for (;;) {
        if (rows.stopped.load(std::memory_order_acquire)) return false;
        const std::uint32_t released = rows.released.load(std::memory_order_acquire);
        if (ticket <= released + window) return true;
        platform::wait_while_equal(rows.released, released);
    }
}

double compute_row(const Rows& rows, std::uint32_t ticket) {
    return row_product(step_count(rows.first + ticket - 1));
}

void work(void* context) {
    Rows& rows = *static_cast<Rows*>(context);
    for (;;) {
        const std::uint32_t ticket = rows.next_ticket.fetch_add(1, std::memory_order_relaxed);
        if (ticket > rows.count || !wait_for_window(rows, ticket)) return;
        Slot& slot = rows.slots[ticket % window];
        slot.e = compute_row(rows, ticket);
        slot.ticket.store(ticket, std::memory_order_release);
        platform::wake_one(slot.ticket);
    }
}

double wait_for_row(Slot& slot, std::uint32_t ticket) {
    for (;;) {
        const std::uint32_t seen = slot.ticket.load(std::memory_order_acquire);
        if (seen == ticket) return slot.e;
        platform::wait_while_equal(slot.ticket, seen);
    }
}

void release(Rows& rows, std::uint32_t released) {
    rows.released.store(released, std::memory_order_release);
    platform::wake_all(rows.released);
}

// Starts up to `wanted` workers; returns how many the system allowed.
unsigned start_workers(Rows& rows, unsigned wanted) {
    unsigned started = 0;
    while (started < wanted && platform::start_thread(rows.threads[started], work, &rows)) ++started;
    return started;
}

// The rows with no worker: each computed here, then handed over.
bool compute_here(Rows& rows, RowReceiver receive, void* context) {
    for (std::uint32_t ticket = 1; ticket <= rows.count; ++ticket) {
        if (!receive(context, rows.first + ticket - 1, compute_row(rows, ticket))) return false;
    }
    return true;
}

bool hand_over_in_order(Rows& rows, RowReceiver receive, void* context) {
    for (std::uint32_t ticket = 1; ticket <= rows.count; ++ticket) {
        const double e = wait_for_row(rows.slots[ticket % window], ticket);
        if (!receive(context, rows.first + ticket - 1, e)) {
            rows.stopped.store(true, std::memory_order_release);
            release(rows, ticket);
            return false;
        }
        if (ticket % release_interval == 0) release(rows, ticket);
    }
    return true;
}

}  // namespace

bool compute_rows_in_order(std::uint64_t first, std::uint64_t last, unsigned workers,
                           RowReceiver receive, void* context) {
    if (last < first) return true;
    Rows& rows = rows_in_flight;
    rows.first = first;
    rows.count = static_cast<std::uint32_t>(last - first + 1);
    rows.next_ticket.store(1);
    rows.released.store(0);
    rows.stopped.store(false);
    for (Slot& slot : rows.slots) slot.ticket.store(0);

    const unsigned started = start_workers(rows, workers < max_workers ? workers : max_workers);
    if (started == 0) return compute_here(rows, receive, context);
    const bool completed = hand_over_in_order(rows, receive, context);
    for (unsigned i = 0; i < started; ++i) platform::join_thread(rows.threads[i]);
    return completed;
}

}  // namespace approximation
