#pragma once

#include <algorithm>
#include <cstdint>

#include "pipeline/turns.hpp"

// The ordered hand-over: producers fill slots out of order, one consumer
// takes them in ticket order. Each use deals out tickets 0 to count - 1;
// a producer takes a run of consecutive tickets and fills the slot of each,
// in order, once the slot is free for it; the consumer waits for each ticket
// in turn, reads its payload and frees the slot. Ticket t has the slot
// t % slots, so producers run at most a window of tickets ahead of the
// consumer. Any thread may stop the use: every wait then fails, and every
// thread that waits is woken to see it.
//
// The consumer frees slots a block at a time: a block of consecutive slots is
// free for the tickets of the next round of the window once the consumer has
// taken the last ticket in it, so that a ticket costs the consumer one look
// at its slot and a block one pass of a turn. Ticket t is in round
// g = t / slots. Its slot's turn is g + 1 once t's payload is in it; its
// block's turn is g while the block is free for the tickets of round g. The
// turns start at 0 and go back to 0 at close, so zeroed turns are a window
// ready for its first use.
namespace pipeline {

// A block's turn on a cache line of its own: producers wait on it, the
// consumer passes it, and neither disturbs the slots around it.
struct alignas(64) BlockTurn {
    Turn turn;
};

// The turns of a window of slots, in storage its owner provides; payloads
// are the owner's too, one per slot, at the slot's index.
struct Window {
    Tickets* tickets;
    std::uint32_t slots;  // tickets in flight at most
    std::uint32_t block;  // slots freed together; it divides slots
    Turn* filled;         // one per slot
    BlockTurn* freed;     // one per block
};

// The consumer looks this often before it sleeps: a payload that follows the
// one before within a microsecond or so spares both threads a sleep and a wake.
constexpr int consumer_looks_before_sleeping = 4000;

// Starts a use with count tickets; false, with nothing started, when count
// is above most_tickets. One use at a time; close ends it.
bool open(const Window& window, std::uint32_t count);

inline std::uint32_t ticket_count(const Window& window) { return window.tickets->count; }

// The index of the ticket's slot, and of its payload.
inline std::uint32_t slot_of(const Window& window, std::uint32_t ticket) { return ticket % window.slots; }

// Producer: the first ticket no one has taken yet, as last seen.
inline std::uint32_t next_ticket(const Window& window) { return next_ticket(*window.tickets); }

// Producer: takes the tickets first to first + taken - 1 (taken at most
// ticket_count - first) if first is still the next ticket; otherwise sets
// first to the ticket that is next now and returns false. It can also fail
// with first unchanged; the caller decides again what to take from first.
inline bool take_tickets(const Window& window, std::uint32_t& first, std::uint32_t taken) {
    return take_tickets(*window.tickets, first, taken);
}

// The flag a stop sets, for producers that look at it in the middle of long
// work.
inline const std::atomic<bool>& stop_flag(const Window& window) { return window.tickets->stop; }

inline bool stopped(const Window& window) { return window.tickets->stop.load(std::memory_order_relaxed); }

// Producer: waits until the ticket's slot is free for it, that is until the
// consumer has taken every ticket of the slot's block a window before; false
// once the use is stopped.
bool wait_for_room(const Window& window, std::uint32_t ticket);

// Producer: the ticket's payload is filled; the consumer may take it.
void publish(const Window& window, std::uint32_t ticket);

// Producer: the payloads of tickets first to first + count - 1 are filled;
// the consumer may take them, the first of them as soon as the last. The
// same as publishing each in turn, with one barrier for them all.
void publish_run(const Window& window, std::uint32_t first, std::uint32_t count);

// Consumer: waits until the ticket's payload is published; false once the
// use is stopped.
bool wait_for_payload(const Window& window, std::uint32_t ticket);

// Consumer: done with the ticket's payload. The last ticket of a block frees
// the block's slots for the tickets a window later.
void release(const Window& window, std::uint32_t ticket);

// Stops the use: no wait succeeds from here on, and every thread waiting
// for a slot is woken to see it.
void stop(const Window& window);

// Ends the use, once no thread is in it any more (the producers joined):
// the turns it used are back at 0, ready for the next use.
void close(const Window& window);

// A window and its payloads in one object, freed a block of slots at a time
// (a slot at a time by default). Every member has an initializer: an object
// of this type in static storage is constant-initialized. Payload must be
// constant-initializable too.
template <typename Payload, std::uint32_t slots, std::uint32_t block = 1>
struct OrderedHandover {
    static_assert(slots >= 1 && block >= 1 && slots % block == 0);
    Tickets tickets;
    Turn filled[slots];
    BlockTurn freed[slots / block];
    Payload payloads[slots]{};
};

template <typename Payload, std::uint32_t slots, std::uint32_t block>
Window window_of(OrderedHandover<Payload, slots, block>& handover) {
    return Window{&handover.tickets, slots, block, handover.filled, handover.freed};
}

template <typename Payload, std::uint32_t slots, std::uint32_t block>
bool open(OrderedHandover<Payload, slots, block>& handover, std::uint32_t count) {
    return open(window_of(handover), count);
}

template <typename Payload, std::uint32_t slots, std::uint32_t block>
std::uint32_t ticket_count(const OrderedHandover<Payload, slots, block>& handover) {
    return handover.tickets.count;
}

template <typename Payload, std::uint32_t slots, std::uint32_t block>
std::uint32_t next_ticket(const OrderedHandover<Payload, slots, block>& handover) {
    return next_ticket(handover.tickets);
}

template <typename Payload, std::uint32_t slots, std::uint32_t block>
bool take_tickets(OrderedHandover<Payload, slots, block>& handover, std::uint32_t& first, std::uint32_t taken) {
    return take_tickets(handover.tickets, first, taken);
}

template <typename Payload, std::uint32_t slots, std::uint32_t block>
const std::atomic<bool>& stop_flag(const OrderedHandover<Payload, slots, block>& handover) {
    return handover.tickets.stop;
}

template <typename Payload, std::uint32_t slots, std::uint32_t block>
bool stopped(const OrderedHandover<Payload, slots, block>& handover) {
    return handover.tickets.stop.load(std::memory_order_relaxed);
}

template <typename Payload, std::uint32_t slots, std::uint32_t block>
bool wait_for_room(OrderedHandover<Payload, slots, block>& handover, std::uint32_t ticket) {
    return wait_for_room(window_of(handover), ticket);
}

// The ticket's payload: the producer's to fill between wait_for_room and
// publish, the consumer's to read between wait_for_payload and release.
template <typename Payload, std::uint32_t slots, std::uint32_t block>
Payload& payload(OrderedHandover<Payload, slots, block>& handover, std::uint32_t ticket) {
    return handover.payloads[ticket % slots];
}

template <typename Payload, std::uint32_t slots, std::uint32_t block>
void publish(OrderedHandover<Payload, slots, block>& handover, std::uint32_t ticket) {
    publish(window_of(handover), ticket);
}

template <typename Payload, std::uint32_t slots, std::uint32_t block>
void publish_run(OrderedHandover<Payload, slots, block>& handover, std::uint32_t first, std::uint32_t count) {
    publish_run(window_of(handover), first, count);
}

template <typename Payload, std::uint32_t slots, std::uint32_t block>
bool wait_for_payload(OrderedHandover<Payload, slots, block>& handover, std::uint32_t ticket) {
    return wait_for_payload(window_of(handover), ticket);
}

template <typename Payload, std::uint32_t slots, std::uint32_t block>
void release(OrderedHandover<Payload, slots, block>& handover, std::uint32_t ticket) {
    release(window_of(handover), ticket);
}

template <typename Payload, std::uint32_t slots, std::uint32_t block>
void stop(OrderedHandover<Payload, slots, block>& handover) {
    stop(window_of(handover));
}

template <typename Payload, std::uint32_t slots, std::uint32_t block>
void close(OrderedHandover<Payload, slots, block>& handover) {
    close(window_of(handover));
}

}  // namespace pipeline
