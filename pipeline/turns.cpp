#include "pipeline/turns.hpp"

#include "platform/threads.hpp"

namespace pipeline {

// A waiter counts itself in the turn before its last look at the number and
// at the stop, and the thread that moves the number on or sets the stop looks
// at the count after it: either the waiter sees the new number or stop, or
// the other thread sees it waiting and wakes it. The stop also changes the
// number, so that a waiter between its look and its sleep does not sleep.
namespace {

#if defined(ELIMIT_TURN_HOOKS)
WaitHook wait_hook = nullptr;
void* wait_hook_context = nullptr;

void at_wait_point(WaitPoint point, Turn& turn, std::uint32_t seen) {
    if (wait_hook != nullptr) wait_hook(wait_hook_context, point, turn, seen);
}
#endif

// A look at the stop, which a test build's hook follows when it is clear.
bool stop_set(const std::atomic<bool>& stop, Turn& turn, std::memory_order order) {
    const bool set = stop.load(order);
#if defined(ELIMIT_TURN_HOOKS)
    if (!set) at_wait_point(WaitPoint::stop_clear, turn, 0);
#else
    (void)turn;
#endif
    return set;
}

void sleep_while_equal(Turn& turn, std::uint32_t seen) {
#if defined(ELIMIT_TURN_HOOKS)
    at_wait_point(WaitPoint::before_sleep, turn, seen);
#endif
    platform::wait_while_equal(turn.number, seen);
}

}  // namespace

bool wait_for_turn(Turn& turn, std::uint32_t wanted, const std::atomic<bool>& stop, int looks) {
    for (int look = 0; look < looks; ++look) {
        if (turn.number.load(std::memory_order_acquire) == wanted) break;
    }
    for (;;) {
        if (stop_set(stop, turn, std::memory_order_relaxed)) return false;
        if (turn.number.load(std::memory_order_acquire) == wanted) return true;
        turn.waiters.fetch_add(1, std::memory_order_seq_cst);
        const std::uint32_t seen = turn.number.load(std::memory_order_seq_cst);
        const bool stopped = stop_set(stop, turn, std::memory_order_seq_cst);
        if (seen != wanted && !stopped) sleep_while_equal(turn, seen);
        turn.waiters.fetch_sub(1, std::memory_order_relaxed);
    }
}

#if defined(ELIMIT_TURN_HOOKS)
void set_wait_hook(WaitHook hook, void* context) {
    wait_hook = hook;
    wait_hook_context = context;
}
#endif

void pass_turn(Turn& turn, std::uint32_t number) {
    turn.number.store(number, std::memory_order_seq_cst);
    if (turn.waiters.load(std::memory_order_seq_cst) != 0) platform::wake_all(turn.number);
}

// A waiter counts itself and then looks at the number, both in the one
// total order of sequentially consistent operations; settle_turns' fence
// comes after every number set and before the look at each count. Either
// the waiter's count comes before the fence in that order, and the look
// after the fence sees it, or the fence comes before the waiter's look,
// which then sees the number set before the fence.
void set_turn(Turn& turn, std::uint32_t number) { turn.number.store(number, std::memory_order_release); }

void settle_turns() { std::atomic_thread_fence(std::memory_order_seq_cst); }

void wake_waiters(Turn& turn) {
    if (turn.waiters.load(std::memory_order_relaxed) != 0) platform::wake_all(turn.number);
}

void wake_for_stop(Turn& turn) {
    if (turn.waiters.load(std::memory_order_seq_cst) == 0) return;
    turn.number.store(stop_mark, std::memory_order_seq_cst);
    platform::wake_all(turn.number);
}

void reset_turn(Turn& turn) { turn.number.store(0, std::memory_order_relaxed); }

bool open_tickets(Tickets& tickets, std::uint32_t count) {
    if (count > most_tickets) return false;
    tickets.count = count;
    tickets.next.store(0, std::memory_order_relaxed);
    tickets.stop.store(false, std::memory_order_relaxed);
    return true;
}

std::uint32_t next_ticket(const Tickets& tickets) { return tickets.next.load(std::memory_order_relaxed); }

bool take_tickets(Tickets& tickets, std::uint32_t& first, std::uint32_t taken) {
    return tickets.next.compare_exchange_weak(first, first + taken, std::memory_order_relaxed);
}

void raise_stop(Tickets& tickets) { tickets.stop.store(true, std::memory_order_seq_cst); }

}  // namespace pipeline
