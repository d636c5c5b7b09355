// The ordered hand-over on its own, with payloads of two numbers: producer
// threads take runs of tickets and fill their slots, one consumer takes them
// in ticket order. The window holds the producers back; a stop by the
// consumer or by a producer ends every thread, the sleeping ones included;
// one hand-over serves use after use.
//
// No outcome depends on how fast the threads run: where a test needs one
// thread to be past a point, it waits for the step that shows it.

#include "pipeline/ordered_handover.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/threads.hpp"
#include "progress_watch.hpp"

namespace {

using namespace std::chrono_literals;

// What a producer puts into a ticket's slot: the ticket and a number made
// from it, so that a payload read before it is complete, or overwritten by
// the ticket a window later, shows.
struct Value {
    std::uint32_t ticket = 0;
    std::uint64_t check = 0;
};

std::uint64_t check_of(std::uint32_t ticket) { return (ticket + std::uint64_t{1}) * 0x9E3779B97F4A7C15u; }

constexpr std::uint32_t no_ticket = ~std::uint32_t{0};
constexpr unsigned most_producers = 16;

enum class Stopper { none, consumer, producer };

struct Use {
    const char* name;
    std::uint32_t count;
    unsigned producers;          // 0: the consumer's own thread fills each slot just before it takes it
    std::uint32_t longest_take;  // a producer takes 1 to this many tickets at a time
    std::uint32_t pause_at;      // the consumer waits here until the producers can fill no more, or no_ticket
    Stopper stopper;
    std::uint32_t stop_at;  // the consumer stops after taking this ticket; a producer instead of filling it
};

struct Outcome {
    bool completed;                  // the consumer took every ticket
    std::uint32_t taken;             // tickets the consumer took with their own payloads
    std::uint32_t wrong;             // tickets it took with a payload not theirs
    std::uint32_t filled_at_pause;   // tickets filled while the consumer waited at pause_at
    std::uint32_t beyond_window;     // tickets a producer got room for a window or more ahead of the consumer
    std::uint32_t filled_after_stop; // tickets filled once the stop was given
};

template <std::uint32_t window>
constinit pipeline::OrderedHandover<Value, window> handover{};

struct Shared {
    const Use* use;
    Outcome outcome;
    std::atomic<std::uint32_t> filled{0};
    std::atomic<std::uint32_t> freed{0};  // tickets whose slots the consumer has begun to free
    std::atomic<bool> stop_given{false};
    std::atomic<std::uint32_t> beyond_window{0};
    std::atomic<std::uint32_t> filled_after_stop{0};
    std::atomic<std::uint32_t> threads_done{0};
    std::atomic<std::uint32_t> steps{0};  // tickets filled and taken, threads ended: what the guard watches
};

// Tickets taken at a time: 1 to longest_take, varying from take to take.
std::uint32_t take_length(const Use& use, std::uint32_t first) {
    const std::uint32_t length = 1 + ((first * 2654435761u) >> 7) % use.longest_take;
    return length < use.count - first ? length : use.count - first;
}

// The stop, once every ticket before the one it is given at has been taken
// (a stopping producer waits for the consumer to free them). The pause after
// it lets the waiting threads fall asleep, so that the stop has sleepers to
// wake; the outcome does not depend on whether they did.
template <std::uint32_t window>
void give_stop(Shared& shared) {
    if (shared.use->stopper == Stopper::producer) {
        progress_watch::watch_until(shared.steps, [&] { return shared.freed.load() == shared.use->stop_at; },
                                    shared.use->name);
    }
    std::this_thread::sleep_for(20ms);
    shared.stop_given.store(true);
    pipeline::stop(handover<window>);
}

// One ticket's slot filled and published; false when the use is stopped.
template <std::uint32_t window>
bool fill(Shared& shared, std::uint32_t ticket) {
    auto& slots = handover<window>;
    if (shared.use->stopper == Stopper::producer && ticket == shared.use->stop_at) {
        give_stop<window>(shared);
        return false;
    }
    if (!pipeline::wait_for_room(slots, ticket)) return false;
    if (ticket >= shared.freed.load() + window) shared.beyond_window.fetch_add(1);
    if (shared.stop_given.load()) shared.filled_after_stop.fetch_add(1);
    pipeline::payload(slots, ticket) = Value{ticket, check_of(ticket)};
    pipeline::publish(slots, ticket);
    shared.filled.fetch_add(1);
    shared.steps.fetch_add(1);
    return true;
}

template <std::uint32_t window>
void produce(void* context) {
    Shared& shared = *static_cast<Shared*>(context);
    auto& slots = handover<window>;
    std::uint32_t first = pipeline::next_ticket(slots);
    while (first < pipeline::ticket_count(slots) && !pipeline::stopped(slots)) {
        const std::uint32_t taken = take_length(*shared.use, first);
        if (!pipeline::take_tickets(slots, first, taken)) continue;
        bool going_on = true;
        for (std::uint32_t ticket = first; going_on && ticket < first + taken; ++ticket) {
            going_on = fill<window>(shared, ticket);
        }
        if (!going_on) break;
        first = pipeline::next_ticket(slots);
    }
    shared.threads_done.fetch_add(1);
    shared.steps.fetch_add(1);
}

// Waits until the producers have filled all they can, and then a little
// longer, to see that they fill no more.
template <std::uint32_t window>
void pause(Shared& shared, std::uint32_t ticket) {
    const std::uint32_t room = ticket + window < shared.use->count ? ticket + window : shared.use->count;
    progress_watch::watch(shared.filled, room, shared.use->name);
    std::this_thread::sleep_for(20ms);
    shared.outcome.filled_at_pause = shared.filled.load();
}

// Takes the tickets in order, one step of the loop below per ticket.
template <std::uint32_t window>
bool take(Shared& shared, std::uint32_t ticket) {
    auto& slots = handover<window>;
    const Use& use = *shared.use;
    if (use.producers == 0 && !fill<window>(shared, ticket)) return false;
    if (ticket == use.pause_at) pause<window>(shared, ticket);
    if (!pipeline::wait_for_payload(slots, ticket)) return false;
    const Value& value = pipeline::payload(slots, ticket);
    ++(value.ticket == ticket && value.check == check_of(ticket) ? shared.outcome.taken : shared.outcome.wrong);
    if (use.stopper == Stopper::consumer && ticket == use.stop_at) {
        give_stop<window>(shared);
        return false;
    }
    shared.freed.store(ticket + 1);
    shared.steps.fetch_add(1);
    pipeline::release(slots, ticket);
    return true;
}

template <std::uint32_t window>
void consume(void* context) {
    Shared& shared = *static_cast<Shared*>(context);
    std::uint32_t ticket = 0;
    while (ticket < shared.use->count && take<window>(shared, ticket)) ++ticket;
    shared.outcome.completed = ticket == shared.use->count;
    shared.threads_done.fetch_add(1);
    shared.steps.fetch_add(1);
}

// One use of the hand-over with the given window, from open to close.
template <std::uint32_t window>
Outcome run_use(const Use& use) {
    auto& slots = handover<window>;
    Shared shared{};
    shared.use = &use;
    EXPECT_TRUE(pipeline::open(slots, use.count)) << use.name;
    platform::Thread threads[most_producers + 1];
    unsigned started = 0;
    for (; started < use.producers; ++started) {
        if (!platform::start_thread(threads[started], produce<window>, &shared)) break;
    }
    EXPECT_EQ(started, use.producers) << use.name;
    EXPECT_TRUE(platform::start_thread(threads[started], consume<window>, &shared)) << use.name;
    progress_watch::watch_until(shared.steps, [&] { return shared.threads_done.load() == started + 1; },
                                use.name);
    for (unsigned i = 0; i <= started; ++i) platform::join_thread(threads[i]);
    pipeline::close(slots);
    shared.outcome.beyond_window = shared.beyond_window.load();
    shared.outcome.filled_after_stop = shared.filled_after_stop.load();
    return shared.outcome;
}

struct UseCase {
    Use use;
    std::uint32_t window;
    Outcome (*run)(const Use&);
};

// Every ticket reaches the consumer in order with its own payload, however
// many producers take however many tickets at a time, runs longer than the
// window included. No producer gets a slot a window ahead of the consumer: a
// consumer that waits leaves them exactly a window of tickets to fill.
TEST(Pipeline, TicketsArriveInOrderWithinTheWindow) {
    const UseCase cases[] = {
        {{"one producer, a window of 1", 1000, 1, 1, 500, Stopper::none, no_ticket}, 1, run_use<1>},
        {{"four producers, a window of 1", 2000, 4, 3, 1000, Stopper::none, no_ticket}, 1, run_use<1>},
        {{"eight producers, runs of up to 7", 20000, 8, 7, 0, Stopper::none, no_ticket}, 4, run_use<4>},
        {{"three producers, runs longer than the window", 30000, 3, 200, 777, Stopper::none, no_ticket}, 64,
         run_use<64>},
        {{"the consumer's thread as the one producer", 640, 0, 1, no_ticket, Stopper::none, no_ticket}, 64,
         run_use<64>},
        {{"sixteen producers, a large window", 100000, 16, 1000, 50000, Stopper::none, no_ticket}, 16384,
         run_use<16384>},
        {{"a pause near the end", 100, 5, 3, 98, Stopper::none, no_ticket}, 4, run_use<4>},
    };
    for (const UseCase& c : cases) {
        const Outcome outcome = c.run(c.use);
        EXPECT_TRUE(outcome.completed) << c.use.name;
        EXPECT_EQ(outcome.taken, c.use.count) << c.use.name;
        EXPECT_EQ(outcome.wrong, 0u) << c.use.name;
        EXPECT_EQ(outcome.beyond_window, 0u) << c.use.name;
        if (c.use.pause_at != no_ticket) {
            const std::uint32_t room = c.use.pause_at + c.window;
            EXPECT_EQ(outcome.filled_at_pause, room < c.use.count ? room : c.use.count) << c.use.name;
        }
    }
}

// A stop, given by the consumer or by a producer while the others sleep
// (the consumer on the ticket not yet filled, producers on full slots), ends
// every thread: the tickets before it were taken in order, none after it.
TEST(Pipeline, StopEndsEveryThread) {
    const UseCase cases[] = {
        {{"the consumer stops, producers waiting for room", 1000, 6, 3, no_ticket, Stopper::consumer, 10}, 4,
         run_use<4>},
        {{"a producer stops, the consumer and producers waiting", 1000, 6, 3, no_ticket, Stopper::producer, 10}, 4,
         run_use<4>},
        {{"a producer stops at the first ticket", 100, 3, 1, no_ticket, Stopper::producer, 0}, 4, run_use<4>},
        {{"the consumer stops at the last ticket", 100, 3, 5, no_ticket, Stopper::consumer, 99}, 4, run_use<4>},
        {{"a producer stops, a window of 1", 50, 4, 1, no_ticket, Stopper::producer, 20}, 1, run_use<1>},
        {{"the lone thread stops as the consumer", 200, 0, 1, no_ticket, Stopper::consumer, 150}, 4, run_use<4>},
        {{"the lone thread stops as the producer", 200, 0, 1, no_ticket, Stopper::producer, 150}, 4, run_use<4>},
    };
    for (const UseCase& c : cases) {
        const Outcome outcome = c.run(c.use);
        EXPECT_FALSE(outcome.completed) << c.use.name;
        EXPECT_EQ(outcome.taken, c.use.stop_at + (c.use.stopper == Stopper::consumer ? 1 : 0)) << c.use.name;
        EXPECT_EQ(outcome.wrong, 0u) << c.use.name;
        EXPECT_EQ(outcome.beyond_window, 0u) << c.use.name;
        // Only a producer that had its slot before the stop fills it after.
        EXPECT_LE(outcome.filled_after_stop, c.use.producers) << c.use.name;
    }
}

// One hand-over, used again and again: every use starts afresh, after uses
// of any length and after stopped ones, whose stop marks and half-done slots
// are gone with the close.
TEST(Pipeline, StorageServesUseAfterUse) {
    const Use uses[] = {
        {"no ticket", 0, 2, 1, no_ticket, Stopper::none, no_ticket},
        {"one ticket", 1, 2, 1, no_ticket, Stopper::none, no_ticket},
        {"less than the window", 3, 2, 2, no_ticket, Stopper::none, no_ticket},
        {"stopped by a producer with slots half done", 40, 4, 3, no_ticket, Stopper::producer, 17},
        {"the window", 4, 3, 4, no_ticket, Stopper::none, no_ticket},
        {"stopped by the consumer", 40, 4, 3, no_ticket, Stopper::consumer, 5},
        {"a window and one more", 5, 3, 2, 0, Stopper::none, no_ticket},
        {"many windows", 4097, 5, 9, 3000, Stopper::none, no_ticket},
        {"the consumer's thread as the producer", 41, 0, 1, no_ticket, Stopper::none, no_ticket},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Use& use : uses) {
            const Outcome outcome = run_use<4>(use);
            const bool stops = use.stopper != Stopper::none;
            EXPECT_EQ(outcome.completed, !stops) << use.name;
            EXPECT_EQ(outcome.wrong, 0u) << use.name;
            if (!stops) {
                EXPECT_EQ(outcome.taken, use.count) << use.name;
            }
            if (use.pause_at != no_ticket) {
                EXPECT_EQ(outcome.filled_at_pause, use.pause_at + 4) << use.name;
            }
        }
    }
    // A use of more tickets than the turns can count is refused.
    EXPECT_FALSE(pipeline::open(handover<4>, pipeline::most_tickets + 1));
    EXPECT_TRUE(pipeline::open(handover<4>, pipeline::most_tickets));
    pipeline::close(handover<4>);
}

}  // namespace
