#pragma once

#include <algorithm>
#include <cstdint>

#include "pipeline/turns.hpp"

// The ordered hand-over: producers fill slots out of order, one consumer
// takes them in ticket order. Each use deals out tickets 0 to count - 1;
// a producer takes a run of consecutive tickets and fills the slot of each,
// in order, once the slot is free for it; the consumer waits for each ticket
// in turn, reads its payload and frees the slot. Ticket t has the slot
// t % window, so producers run at most a window of tickets ahead of the
// consumer. Any thread may stop the use: every wait then fails, and every
// thread that waits is woken to see it.
//
// A slot's turn is 2 * (t / window) while it is free for ticket t, one more
// once t's payload is in it, and 2 * (t / window) + 2 when the consumer has
// freed it for t + window. The turns start at 0 and go back to 0 at close, so
// a hand-over in static storage is zeroed memory, touched only where used.
namespace pipeline {

template <typename Payload>
struct alignas(64) Slot {
    Turn turn;
    Payload payload{};
};

// Every member has an initializer: an object of this type in static storage
// is constant-initialized. Payload must be constant-initializable too.
template <typename Payload, std::uint32_t window>
struct OrderedHandover {
    static_assert(window >= 1);
    Tickets tickets;
    Slot<Payload> slots[window];
};

// The consumer looks this often before it sleeps: a payload that follows the
// one before within a microsecond or so spares both threads a sleep and a wake.
constexpr int consumer_looks_before_sleeping = 4000;

template <std::uint32_t window>
constexpr std::uint32_t free_turn(std::uint32_t ticket) {
    return 2 * (ticket / window);
}

// Starts a use with count tickets; false, with nothing started, when count
// is above most_tickets. One use at a time; close ends it.
template <typename Payload, std::uint32_t window>
bool open(OrderedHandover<Payload, window>& handover, std::uint32_t count) {
    return open_tickets(handover.tickets, count);
}

template <typename Payload, std::uint32_t window>
std::uint32_t ticket_count(const OrderedHandover<Payload, window>& handover) {
    return handover.tickets.count;
}

// Producer: the first ticket no one has taken yet, as last seen.
template <typename Payload, std::uint32_t window>
std::uint32_t next_ticket(const OrderedHandover<Payload, window>& handover) {
    return next_ticket(handover.tickets);
}

// Producer: takes the tickets first to first + taken - 1 (taken at most
// ticket_count - first) if first is still the next ticket; otherwise sets
// first to the ticket that is next now and returns false. It can also fail
// with first unchanged; the caller decides again what to take from first.
template <typename Payload, std::uint32_t window>
bool take_tickets(OrderedHandover<Payload, window>& handover, std::uint32_t& first, std::uint32_t taken) {
    return take_tickets(handover.tickets, first, taken);
}

// The flag a stop sets, for producers that look at it in the middle of long
// work.
template <typename Payload, std::uint32_t window>
const std::atomic<bool>& stop_flag(const OrderedHandover<Payload, window>& handover) {
    return handover.tickets.stop;
}

template <typename Payload, std::uint32_t window>
bool stopped(const OrderedHandover<Payload, window>& handover) {
    return handover.tickets.stop.load(std::memory_order_relaxed);
}

// Producer: waits until the ticket's slot is free for it, that is until the
// ticket a window before has been freed; false once the use is stopped.
template <typename Payload, std::uint32_t window>
bool wait_for_room(OrderedHandover<Payload, window>& handover, std::uint32_t ticket) {
    Slot<Payload>& slot = handover.slots[ticket % window];
    return wait_for_turn(slot.turn, free_turn<window>(ticket), handover.tickets.stop, 0);
}

// The ticket's payload: the producer's to fill between wait_for_room and
// publish, the consumer's to read between wait_for_payload and release.
template <typename Payload, std::uint32_t window>
Payload& payload(OrderedHandover<Payload, window>& handover, std::uint32_t ticket) {
    return handover.slots[ticket % window].payload;
}

// Producer: the ticket's payload is filled; the consumer may take it.
template <typename Payload, std::uint32_t window>
void publish(OrderedHandover<Payload, window>& handover, std::uint32_t ticket) {
    pass_turn(handover.slots[ticket % window].turn, free_turn<window>(ticket) + 1);
}

// Consumer: waits until the ticket's payload is published; false once the
// use is stopped.
template <typename Payload, std::uint32_t window>
bool wait_for_payload(OrderedHandover<Payload, window>& handover, std::uint32_t ticket) {
    Slot<Payload>& slot = handover.slots[ticket % window];
    return wait_for_turn(slot.turn, free_turn<window>(ticket) + 1, handover.tickets.stop,
                         consumer_looks_before_sleeping);
}

// Consumer: done with the ticket's payload; its slot is free for the ticket
// a window later.
template <typename Payload, std::uint32_t window>
void release(OrderedHandover<Payload, window>& handover, std::uint32_t ticket) {
    pass_turn(handover.slots[ticket % window].turn, free_turn<window>(ticket) + 2);
}

// The slots a use has touched: one per ticket, up to the whole window.
template <typename Payload, std::uint32_t window>
std::uint32_t slots_used(const OrderedHandover<Payload, window>& handover) {
    return std::min(handover.tickets.count, window);
}

// Stops the use: no wait succeeds from here on, and every thread waiting
// for a slot is woken to see it.
template <typename Payload, std::uint32_t window>
void stop(OrderedHandover<Payload, window>& handover) {
    raise_stop(handover.tickets);
    for (std::uint32_t index = 0; index < slots_used(handover); ++index) wake_for_stop(handover.slots[index].turn);
}

// Ends the use, once no thread is in it any more (the producers joined):
// the slots it used are back at their first turn, ready for the next use.
template <typename Payload, std::uint32_t window>
void close(OrderedHandover<Payload, window>& handover) {
    for (std::uint32_t index = 0; index < slots_used(handover); ++index) reset_turn(handover.slots[index].turn);
    open_tickets(handover.tickets, 0);
}

}  // namespace pipeline
