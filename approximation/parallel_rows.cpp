#include "approximation/parallel_rows.hpp"

#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

#include "approximation/row_product.hpp"
#include "approximation/run.hpp"

namespace approximation {

namespace {

// Rows in flight at most: a worker starts a row only when the row a window
// before it has been handed over. The handing-over thread tells the workers
// every release_interval rows, which the window leaves room for.
constexpr std::uint64_t window = 4096;
constexpr std::uint64_t release_interval = 64;
static_assert(release_interval <= window);

// A finished row waiting to be handed over. Rows are numbered from 1 within
// one call ("tickets", below 2^32); the slot of ticket t is t % window.
struct Slot {
    double e;
    std::atomic<std::uint32_t> ticket;  // the ticket whose e the slot holds, 0 for none
};

struct Rows {
    std::uint64_t first;
    std::uint64_t count;
    std::atomic<std::uint64_t> next_ticket;  // the next ticket a worker takes
    std::atomic<std::uint64_t> released;     // tickets handed over, as the workers know it
    std::atomic<bool> stopped;
    Slot slots[window];
};

// Waits, without spinning, until the window admits the ticket; false when the
// rows were stopped meanwhile.
bool wait_for_window(Rows& rows, std::uint64_t ticket) {
    for (;;) {
        if (rows.stopped.load(std::memory_order_acquire)) return false;
        std::uint64_t released = rows.released.load(std::memory_order_acquire);
        if (ticket <= released + window) return true;
        rows.released.wait(released, std::memory_order_acquire);
    }
}

void work(Rows* rows) {
    for (;;) {
        std::uint64_t ticket = rows->next_ticket.fetch_add(1, std::memory_order_relaxed);
        if (ticket > rows->count || !wait_for_window(*rows, ticket)) return;
        double e = row_product(step_count(rows->first + ticket - 1));
        Slot& slot = rows->slots[ticket % window];
        slot.e = e;
        slot.ticket.store(static_cast<std::uint32_t>(ticket), std::memory_order_release);
        slot.ticket.notify_one();
    }
}

double wait_for_row(Slot& slot, std::uint64_t ticket) {
    auto wanted = static_cast<std::uint32_t>(ticket);
    for (;;) {
        std::uint32_t seen = slot.ticket.load(std::memory_order_acquire);
        if (seen == wanted) return slot.e;
        slot.ticket.wait(seen, std::memory_order_acquire);
    }
}

void release(Rows& rows, std::uint64_t released) {
    rows.released.store(released, std::memory_order_release);
    rows.released.notify_all();
}

}  // namespace

unsigned usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    unsigned reported = std::thread::hardware_concurrency();
    return reported > 0 ? reported : 1;
}

bool compute_rows_in_order(std::uint64_t first, std::uint64_t last, unsigned workers,
                           RowReceiver receive, void* context) {
    if (last < first) return true;
    if (workers == 0) workers = 1;
    Rows rows;  // every slot starts empty: its ticket is 0
    rows.first = first;
    rows.count = last - first + 1;
    rows.next_ticket.store(1);
    rows.released.store(0);
    rows.stopped.store(false);

    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) threads.emplace_back(work, &rows);

    bool completed = true;
    for (std::uint64_t ticket = 1; ticket <= rows.count; ++ticket) {
        double e = wait_for_row(rows.slots[ticket % window], ticket);
        if (!receive(context, first + ticket - 1, e)) {
            completed = false;
            rows.stopped.store(true, std::memory_order_release);
            release(rows, ticket);
            break;
        }
        if (ticket % release_interval == 0) release(rows, ticket);
    }
    for (std::thread& thread : threads) thread.join();
    return completed;
}

}  // namespace approximation
