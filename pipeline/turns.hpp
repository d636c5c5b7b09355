#pragma once

#include <atomic>
#include <cstdint>

// The turns of the slots of an ordered hand-over, and the tickets it deals
// out. A slot's turn is a number that counts what has happened to the slot;
// a thread that needs the slot at a later turn waits for that number, and a
// thread that moves the turn on wakes the threads waiting on this slot, and
// only those, and only when there are any.
namespace pipeline {

// Above every turn a slot reaches: the number a stop leaves in the slots that
// threads wait on, so that none of them sleeps through the stop.
constexpr std::uint32_t stop_mark = ~std::uint32_t{0};

struct Turn {
    std::atomic<std::uint32_t> number{0};
    std::atomic<std::uint32_t> waiters{0};  // threads about to sleep on number, or asleep
};

// Waits until the turn's number is wanted; false once stop is set, at once
// or when woken by the stop. Looks at the number `looks` times before it first
// sleeps.
bool wait_for_turn(Turn& turn, std::uint32_t wanted, const std::atomic<bool>& stop, int looks);

#if defined(ELIMIT_TURN_HOOKS)
// A test build's view into a wait (only builds that define ELIMIT_TURN_HOOKS
// have it; the program's never does). The waiting thread calls the hook
// at two points: each time it has looked at the stop and found it clear, and
// just before it sleeps on the turn's number, which it last saw as seen. A
// test's hook can act there, as another thread might in that instant.
enum class WaitPoint { stop_clear, before_sleep };
using WaitHook = void (*)(void* context, WaitPoint point, Turn& turn, std::uint32_t seen);

// Sets the hook of every wait from here on; null for none.
void set_wait_hook(WaitHook hook, void* context);
#endif

// Moves the turn on to number and wakes the threads that wait on it.
void pass_turn(Turn& turn, std::uint32_t number);

// The same for several turns at once, in three steps: set_turn moves each
// on without a barrier, then settle_turns once, then wake_waiters for each
// of them wakes the threads that wait on it. One barrier serves them all,
// where pass_turn takes one each.
void set_turn(Turn& turn, std::uint32_t number);
void settle_turns();
void wake_waiters(Turn& turn);

// After stop has been set: wakes the threads that wait on the turn.
void wake_for_stop(Turn& turn);

// Back to the number the turn starts with, once no thread uses the slot.
void reset_turn(Turn& turn);

// The tickets of one use of a hand-over, 0 to count - 1, and its stop.
struct Tickets {
    std::uint32_t count = 0;
    std::atomic<bool> stop{false};
    alignas(64) std::atomic<std::uint32_t> next{0};  // the first ticket no one holds yet
};

// Tickets a hand-over deals out at most in one use. A turn counts the rounds
// of the window, at most one per ticket, so it stays far below stop_mark; the
// bound leaves every ticket count and ticket sum inside 32 bits.
constexpr std::uint32_t most_tickets = (std::uint32_t{1} << 31) - 1;

// A new use with count tickets, none of them taken and no stop; false, with
// nothing changed, when count is above most_tickets.
bool open_tickets(Tickets& tickets, std::uint32_t count);

// The first ticket no one has taken yet, as last seen.
std::uint32_t next_ticket(const Tickets& tickets);

// Takes the tickets first to first + taken - 1 if first is still the next
// ticket; otherwise sets first to the ticket that is next now and returns
// false. Taking can also fail with first unchanged: the caller tries again.
bool take_tickets(Tickets& tickets, std::uint32_t& first, std::uint32_t taken);

// Sets the stop: from here on no wait succeeds.
void raise_stop(Tickets& tickets);

}  // namespace pipeline
