/*
 * Maps each ticket to a slot by remainder and to a round by quotient, then waits on or moves the
 * matching turn. Payloads pass to the consumer through the slot's turn, and room comes back to
 * producers through the block's turn. Stop and close walk just the turns the ticket count can have
 * reached.
 */
#include "pipeline/ordered_handover.hpp"

namespace pipeline {

namespace {

std::uint32_t round_of(const Window& window, std::uint32_t ticket) { return ticket / window.slots; }

Turn& block_turn(const Window& window, std::uint32_t ticket) {
    return window.freed[slot_of(window, ticket) / window.block].turn;
}

// The slots a use has touched: one per ticket, up to the whole window, and
// the blocks that hold them.
std::uint32_t slots_used(const Window& window) { return std::min(window.tickets->count, window.slots); }

// Rounds up, so a partly used block counts: 5 tickets in blocks of 4 give 2.
std::uint32_t blocks_used(const Window& window) { return (slots_used(window) + window.block - 1) / window.block; }

}  // namespace

bool open(const Window& window, std::uint32_t count) { return open_tickets(*window.tickets, count); }

bool wait_for_room(const Window& window, std::uint32_t ticket) {
    // With 8 slots in blocks of 4, ticket 13 has slot 5, block 1 and round 1, so it waits for the
    // 1 that releasing ticket 7 stores.
    return wait_for_turn(block_turn(window, ticket), round_of(window, ticket), window.tickets->stop, 0);
}

void publish(const Window& window, std::uint32_t ticket) {
    pass_turn(window.filled[slot_of(window, ticket)], round_of(window, ticket) + 1);
}

void publish_run(const Window& window, std::uint32_t first, std::uint32_t count) {
    for (std::uint32_t ticket = first; ticket < first + count; ++ticket) {
        set_turn(window.filled[slot_of(window, ticket)], round_of(window, ticket) + 1);
    }
    settle_turns();
    for (std::uint32_t ticket = first; ticket < first + count; ++ticket) wake_waiters(window.filled[slot_of(window, ticket)]);
}

bool wait_for_payload(const Window& window, std::uint32_t ticket) {
    return wait_for_turn(window.filled[slot_of(window, ticket)], round_of(window, ticket) + 1,
                         window.tickets->stop, consumer_looks_before_sleeping);
}

void release(const Window& window, std::uint32_t ticket) {
    // One pass speaks for the whole block, which holds only if the consumer releases in ticket
    // order.
    if ((slot_of(window, ticket) + 1) % window.block != 0) return;
    pass_turn(block_turn(window, ticket), round_of(window, ticket) + 1);
}

void stop(const Window& window) {
    // Raised before the wakes: a thread woken with the stop still clear would go back to sleep.
    raise_stop(*window.tickets);
    for (std::uint32_t index = 0; index < slots_used(window); ++index) wake_for_stop(window.filled[index]);
    for (std::uint32_t index = 0; index < blocks_used(window); ++index) wake_for_stop(window.freed[index].turn);
}

void close(const Window& window) {
    // The resets read the ticket count, so they must run before it is set to 0.
    for (std::uint32_t index = 0; index < slots_used(window); ++index) reset_turn(window.filled[index]);
    for (std::uint32_t index = 0; index < blocks_used(window); ++index) reset_turn(window.freed[index].turn);
    open_tickets(*window.tickets, 0);
}

}  // namespace pipeline
