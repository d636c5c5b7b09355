// The ordered hand-over on its own, with payloads of two numbers: producer
// threads take runs of tickets and fill their slots, one consumer takes them
// in ticket order. The window holds the producers back, freed a slot at a
// time or in the blocks the program frees (16 slots of the least window, 64
// of the others); a stop by the consumer or by a producer ends every thread,
// the sleeping ones included, wherever in its wait the stop finds it; one
// hand-over serves use after use.
//
// No outcome depends on how fast the threads run: where a test needs one
// thread to be past a point, it waits for the step that shows it, or has the
// test build's hook in the waits act at that point.

#include "pipeline/ordered_handover.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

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
    bool in_runs = false;   // producers publish the tickets of a take a block's run at a time
};

struct Outcome {
    bool completed;                  // the consumer took every ticket
    std::uint32_t taken;             // tickets the consumer took with their own payloads
    std::uint32_t wrong;             // tickets it took with a payload not theirs
    std::uint32_t filled_at_pause;   // tickets filled while the consumer waited at pause_at
    std::uint32_t beyond_window;     // tickets a producer got room for a window or more ahead of the consumer
    std::uint32_t filled_after_stop; // tickets filled once the stop was given
};

template <std::uint32_t window, std::uint32_t block>
constinit pipeline::OrderedHandover<Value, window, block> handover{};

// The first ticket after the ones producers may fill while the consumer has
// freed the slots of `freed` tickets: a window past the last whole block it
// has freed.
std::uint32_t room_for(std::uint32_t freed, std::uint32_t window, std::uint32_t block) {
    return freed / block * block + window;
}

struct Shared {
    const Use* use;
    std::string label;  // the use, its window and its blocks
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
template <std::uint32_t window, std::uint32_t block>
void give_stop(Shared& shared) {
    if (shared.use->stopper == Stopper::producer) {
        progress_watch::watch_until(shared.steps, [&] { return shared.freed.load() == shared.use->stop_at; },
                                    shared.label.c_str());
    }
    std::this_thread::sleep_for(20ms);
    shared.stop_given.store(true);
    pipeline::stop(handover<window, block>);
}

// One ticket's slot filled, and published unless `publish` is false; false
// when the use is stopped. With room false the slot is known to be free:
// an earlier ticket of its block had room.
template <std::uint32_t window, std::uint32_t block>
bool fill(Shared& shared, std::uint32_t ticket, bool room = true, bool publish = true) {
    auto& slots = handover<window, block>;
    if (shared.use->stopper == Stopper::producer && ticket == shared.use->stop_at) {
        give_stop<window, block>(shared);
        return false;
    }
    if (room && !pipeline::wait_for_room(slots, ticket)) return false;
    // Room too early: the slot may still hold a payload the consumer has not
    // taken. The use ends here, before the payload is overwritten and the
    // consumer waits for a turn its slot has gone past.
    if (ticket >= room_for(shared.freed.load(), window, block)) {
        shared.beyond_window.fetch_add(1);
        shared.stop_given.store(true);
        pipeline::stop(slots);
        return false;
    }
    if (shared.stop_given.load()) shared.filled_after_stop.fetch_add(1);
    pipeline::payload(slots, ticket) = Value{ticket, check_of(ticket)};
    if (publish) pipeline::publish(slots, ticket);
    shared.filled.fetch_add(1);
    shared.steps.fetch_add(1);
    return true;
}

// The tickets first to first + taken - 1 filled and published in runs:
// the tickets of one block together, once the run's last is filled. A run
// goes out before its producer waits for anything: room for the next
// block, or the consumer before a stop.
template <std::uint32_t window, std::uint32_t block>
bool fill_in_runs(Shared& shared, std::uint32_t first, std::uint32_t taken) {
    auto& slots = handover<window, block>;
    std::uint32_t run_first = first;
    std::uint32_t run = 0;
    bool going_on = true;
    for (std::uint32_t ticket = first; going_on && ticket < first + taken; ++ticket) {
        const bool stops_here = shared.use->stopper == Stopper::producer && ticket == shared.use->stop_at;
        if (run != 0 && (ticket % block == 0 || stops_here)) {
            pipeline::publish_run(slots, run_first, run);
            run = 0;
        }
        if (run == 0) run_first = ticket;
        going_on = fill<window, block>(shared, ticket, run == 0, false);
        if (going_on) ++run;
    }
    if (run != 0) pipeline::publish_run(slots, run_first, run);
    return going_on;
}

template <std::uint32_t window, std::uint32_t block>
void produce(void* context) {
    Shared& shared = *static_cast<Shared*>(context);
    auto& slots = handover<window, block>;
    std::uint32_t first = pipeline::next_ticket(slots);
    while (first < pipeline::ticket_count(slots) && !pipeline::stopped(slots)) {
        const std::uint32_t taken = take_length(*shared.use, first);
        if (!pipeline::take_tickets(slots, first, taken)) continue;
        bool going_on = true;
        if (shared.use->in_runs) {
            going_on = fill_in_runs<window, block>(shared, first, taken);
        }
        for (std::uint32_t ticket = first; !shared.use->in_runs && going_on && ticket < first + taken; ++ticket) {
            going_on = fill<window, block>(shared, ticket);
        }
        if (!going_on) break;
        first = pipeline::next_ticket(slots);
    }
    shared.threads_done.fetch_add(1);
    shared.steps.fetch_add(1);
}

// Waits until the producers have filled all they can, and then a little
// longer, to see that they fill no more.
template <std::uint32_t window, std::uint32_t block>
void pause(Shared& shared, std::uint32_t ticket) {
    const std::uint32_t room = std::min(room_for(ticket, window, block), shared.use->count);
    progress_watch::watch_until(shared.steps,
                                [&] { return shared.filled.load() >= room || shared.stop_given.load(); },
                                shared.label.c_str());
    std::this_thread::sleep_for(20ms);
    shared.outcome.filled_at_pause = shared.filled.load();
}

// Takes the tickets in order, one step of the loop below per ticket.
template <std::uint32_t window, std::uint32_t block>
bool take(Shared& shared, std::uint32_t ticket) {
    auto& slots = handover<window, block>;
    const Use& use = *shared.use;
    if (use.producers == 0 && !fill<window, block>(shared, ticket)) return false;
    if (ticket == use.pause_at) pause<window, block>(shared, ticket);
    if (!pipeline::wait_for_payload(slots, ticket)) return false;
    const Value& value = pipeline::payload(slots, ticket);
    ++(value.ticket == ticket && value.check == check_of(ticket) ? shared.outcome.taken : shared.outcome.wrong);
    if (use.stopper == Stopper::consumer && ticket == use.stop_at) {
        give_stop<window, block>(shared);
        return false;
    }
    shared.freed.store(ticket + 1);
    shared.steps.fetch_add(1);
    pipeline::release(slots, ticket);
    return true;
}

template <std::uint32_t window, std::uint32_t block>
void consume(void* context) {
    Shared& shared = *static_cast<Shared*>(context);
    std::uint32_t ticket = 0;
    while (ticket < shared.use->count && take<window, block>(shared, ticket)) ++ticket;
    shared.outcome.completed = ticket == shared.use->count;
    shared.threads_done.fetch_add(1);
    shared.steps.fetch_add(1);
}

// One use of the hand-over with the given window, from open to close.
template <std::uint32_t window, std::uint32_t block>
Outcome run_use(const Use& use) {
    auto& slots = handover<window, block>;
    Shared shared{};
    shared.use = &use;
    shared.label = std::string(use.name) + ", a window of " + std::to_string(window) + " in blocks of " +
                   std::to_string(block);
    EXPECT_TRUE(pipeline::open(slots, use.count)) << use.name;
    platform::Thread threads[most_producers + 1];
    unsigned started = 0;
    for (; started < use.producers; ++started) {
        if (!platform::start_thread(threads[started], produce<window, block>, &shared)) break;
    }
    EXPECT_EQ(started, use.producers) << use.name;
    EXPECT_TRUE(platform::start_thread(threads[started], consume<window, block>, &shared)) << use.name;
    progress_watch::watch_until(shared.steps, [&] { return shared.threads_done.load() == started + 1; },
                                shared.label.c_str());
    for (unsigned i = 0; i <= started; ++i) platform::join_thread(threads[i]);
    pipeline::close(slots);
    shared.outcome.beyond_window = shared.beyond_window.load();
    shared.outcome.filled_after_stop = shared.filled_after_stop.load();
    return shared.outcome;
}

// A window and the blocks it is freed in, and the use run on it.
struct Shape {
    std::uint32_t window;
    std::uint32_t block;
    Outcome (*run)(const Use&);
};

template <std::uint32_t window, std::uint32_t block>
constexpr Shape shape{window, block, run_use<window, block>};

// The program's windows: the least, in blocks of 16, and the others, in
// blocks of 64.
constexpr Shape least_window = shape<64, 16>;
constexpr Shape middle_window = shape<1024, 64>;
constexpr Shape largest_window = shape<16384, 64>;

std::string label(const Use& use, const Shape& at) {
    return std::string(use.name) + ", a window of " + std::to_string(at.window) + " in blocks of " +
           std::to_string(at.block);
}

struct UseCase {
    Use use;
    std::vector<Shape> shapes;  // the use runs on each
};

// Every ticket reaches the consumer in order with its own payload, however
// many producers take however many tickets at a time, runs longer than the
// window included, whether the consumer frees slots one at a time or a block
// at a time. No producer gets a slot before the consumer has freed the whole
// block that holds it a window before: a consumer that waits leaves them the
// window from the start of the block it is in.
TEST(Pipeline, TicketsArriveInOrderWithinTheWindow) {
    const UseCase cases[] = {
        {{"one producer, a window of 1", 1000, 1, 1, 500, Stopper::none, no_ticket}, {shape<1, 1>}},
        {{"four producers, a window of 1", 2000, 4, 3, 1000, Stopper::none, no_ticket}, {shape<1, 1>}},
        {{"eight producers, runs of up to 7", 20000, 8, 7, 0, Stopper::none, no_ticket},
         {shape<4, 1>, shape<4, 2>, least_window}},
        {{"three producers, runs longer than the window", 30000, 3, 200, 777, Stopper::none, no_ticket},
         {shape<64, 1>, least_window}},
        {{"the consumer's thread as the one producer", 640, 0, 1, no_ticket, Stopper::none, no_ticket},
         {shape<64, 1>, least_window}},
        {{"eight producers, a pause inside a block", 20000, 8, 100, 5000 + 37, Stopper::none, no_ticket},
         {middle_window}},
        {{"sixteen producers, a large window", 100000, 16, 1000, 50000 + 16, Stopper::none, no_ticket},
         {shape<16384, 1>, largest_window}},
        {{"a pause near the end", 100, 5, 3, 98, Stopper::none, no_ticket}, {shape<4, 1>, shape<4, 4>}},
        {{"a pause in the last block", 1000, 5, 3, 990, Stopper::none, no_ticket}, {least_window}},
        {{"eight producers publishing runs of up to 7", 20000, 8, 7, 0, Stopper::none, no_ticket, true},
         {shape<4, 1>, shape<4, 2>, least_window}},
        {{"three producers publishing runs across blocks", 30000, 3, 200, 777, Stopper::none, no_ticket, true},
         {shape<64, 1>, least_window, middle_window}},
        {{"sixteen producers publishing runs, a large window", 100000, 16, 1000, 50000 + 16, Stopper::none,
          no_ticket, true},
         {largest_window}},
    };
    for (const UseCase& c : cases) {
        for (const Shape& at : c.shapes) {
            const std::string name = label(c.use, at);
            const Outcome outcome = at.run(c.use);
            EXPECT_TRUE(outcome.completed) << name;
            EXPECT_EQ(outcome.taken, c.use.count) << name;
            EXPECT_EQ(outcome.wrong, 0u) << name;
            EXPECT_EQ(outcome.beyond_window, 0u) << name;
            if (c.use.pause_at != no_ticket) {
                EXPECT_EQ(outcome.filled_at_pause, std::min(room_for(c.use.pause_at, at.window, at.block), c.use.count))
                    << name;
            }
        }
    }
}

// A stop, given by the consumer or by a producer while the others sleep
// (the consumer on the ticket not yet filled, producers on full slots), ends
// every thread: the tickets before it were taken in order, none after it.
TEST(Pipeline, StopEndsEveryThread) {
    const UseCase cases[] = {
        {{"the consumer stops, producers waiting for room", 1000, 6, 3, no_ticket, Stopper::consumer, 10},
         {shape<4, 1>, least_window, middle_window}},
        {{"a producer stops, the consumer and producers waiting", 1000, 6, 3, no_ticket, Stopper::producer, 10},
         {shape<4, 1>, least_window, middle_window}},
        {{"a producer stops at the first ticket", 100, 3, 1, no_ticket, Stopper::producer, 0},
         {shape<4, 1>, least_window}},
        {{"the consumer stops at the last ticket", 100, 3, 5, no_ticket, Stopper::consumer, 99},
         {shape<4, 1>, least_window}},
        {{"a producer stops, a window of 1", 50, 4, 1, no_ticket, Stopper::producer, 20}, {shape<1, 1>}},
        {{"the lone thread stops as the consumer", 200, 0, 1, no_ticket, Stopper::consumer, 150},
         {shape<4, 1>, least_window}},
        {{"the lone thread stops as the producer", 200, 0, 1, no_ticket, Stopper::producer, 150},
         {shape<4, 1>, least_window}},
        {{"a producer publishing runs stops inside a run", 1000, 6, 30, no_ticket, Stopper::producer, 37, true},
         {shape<4, 2>, least_window, middle_window}},
        {{"the consumer stops, producers publishing runs", 1000, 6, 30, no_ticket, Stopper::consumer, 37, true},
         {least_window, middle_window}},
    };
    for (const UseCase& c : cases) {
        for (const Shape& at : c.shapes) {
            const std::string name = label(c.use, at);
            const Outcome outcome = at.run(c.use);
            EXPECT_FALSE(outcome.completed) << name;
            EXPECT_EQ(outcome.taken, c.use.stop_at + (c.use.stopper == Stopper::consumer ? 1 : 0)) << name;
            EXPECT_EQ(outcome.wrong, 0u) << name;
            EXPECT_EQ(outcome.beyond_window, 0u) << name;
            // Only a producer that had its slot before the stop fills it after.
            EXPECT_LE(outcome.filled_after_stop, c.use.producers) << name;
        }
    }
}

// The uses of StorageServesUseAfterUse, for a window of the given size.
std::vector<Use> uses_after_each_other(std::uint32_t window) {
    return {
        {"no ticket", 0, 2, 1, no_ticket, Stopper::none, no_ticket},
        {"one ticket", 1, 2, 1, no_ticket, Stopper::none, no_ticket},
        {"less than the window", window - 1, 2, 2, no_ticket, Stopper::none, no_ticket},
        {"stopped by a producer with slots half done", 10 * window, 4, 3, no_ticket, Stopper::producer,
         4 * window + 1},
        {"the window", window, 3, 4, no_ticket, Stopper::none, no_ticket},
        {"stopped by the consumer", 10 * window, 4, 3, no_ticket, Stopper::consumer, window + 1},
        {"a window and one more", window + 1, 3, 2, 0, Stopper::none, no_ticket},
        {"many windows", 1024 * window + 1, 5, 9, 750 * window, Stopper::none, no_ticket},
        {"the consumer's thread as the producer", 10 * window + 1, 0, 1, no_ticket, Stopper::none, no_ticket},
    };
}

// One hand-over, used again and again: every use starts afresh, after uses
// of any length and after stopped ones, whose stop marks, half-done slots and
// blocks are gone with the close.
TEST(Pipeline, StorageServesUseAfterUse) {
    for (const Shape& at : {shape<4, 1>, least_window}) {
        const std::vector<Use> uses = uses_after_each_other(at.window);
        for (int round = 0; round < 2; ++round) {
            for (const Use& use : uses) {
                const std::string name = label(use, at);
                const Outcome outcome = at.run(use);
                const bool stops = use.stopper != Stopper::none;
                EXPECT_EQ(outcome.completed, !stops) << name;
                EXPECT_EQ(outcome.wrong, 0u) << name;
                EXPECT_EQ(outcome.beyond_window, 0u) << name;
                if (!stops) {
                    EXPECT_EQ(outcome.taken, use.count) << name;
                }
                if (use.pause_at != no_ticket) {
                    EXPECT_EQ(outcome.filled_at_pause, std::min(room_for(use.pause_at, at.window, at.block), use.count))
                        << name;
                }
            }
        }
    }
    // A use of more tickets than the turns can count is refused.
    EXPECT_FALSE(pipeline::open(handover<4, 1>, pipeline::most_tickets + 1));
    EXPECT_TRUE(pipeline::open(handover<4, 1>, pipeline::most_tickets));
    pipeline::close(handover<4, 1>);
}

// --- a wait, step by step -----------------------------------------------------

// What ends a wait, given by the waiting thread itself from the wait's hook,
// as another thread might give it in that instant: the stop, or what the
// thread waits for (the payload published, the block freed).
enum class Given { stop, awaited };

// Where in the wait it is given: at the first or the second look at the stop
// that finds it clear, or just before the thread sleeps.
enum class When { first_look, second_look, before_sleep };

struct WaitCase {
    const char* name;
    bool for_room;  // a producer's wait for room, otherwise the consumer's for a payload
    Given given;
    When when;
};

// The program's least window: the hand-over that waits here.
constexpr std::uint32_t wait_window = 64;
constexpr std::uint32_t wait_block = 16;
auto& waited = handover<wait_window, wait_block>;

struct WaitRun {
    const WaitCase* c;
    std::atomic<std::uint32_t> steps{0};  // hook calls, and the end: what the guard watches
    std::atomic<bool> ended{false};
    int looks = 0;
    bool given = false;
    bool given_late = false;     // the wait came to sleep before the look it was to be given at
    int looks_before_sleep = 0;  // the looks at the stop before that sleep
    bool slept_through = false;  // it was about to sleep on a number that what was given left unchanged
    bool result = false;
};

void give(WaitRun& run) {
    run.given = true;
    if (run.c->given == Given::stop) {
        pipeline::stop(waited);
    } else if (run.c->for_room) {
        // The last ticket of the first block taken: its slots are free for
        // the tickets a window later.
        pipeline::release(waited, wait_block - 1);
    } else {
        pipeline::publish(waited, 0);
    }
}

void at_wait_point(void* context, pipeline::WaitPoint point, pipeline::Turn& turn, std::uint32_t seen) {
    WaitRun& run = *static_cast<WaitRun*>(context);
    run.steps.fetch_add(1);
    if (point == pipeline::WaitPoint::stop_clear) {
        ++run.looks;
        const int at = run.c->when == When::first_look ? 1 : run.c->when == When::second_look ? 2 : 0;
        if (!run.given && run.looks == at) give(run);
        return;
    }
    if (!run.given) {
        run.given_late = run.c->when != When::before_sleep;
        run.looks_before_sleep = run.looks;
        give(run);
    }
    // Nothing else moves the number on: a sleep on the number it holds
    // would never end. Moved on here, so that the test ends and says so.
    if (turn.number.load() == seen) {
        run.slept_through = true;
        turn.number.store(seen + 1);
        platform::wake_all(turn.number);
    }
}

void wait_once(void* context) {
    WaitRun& run = *static_cast<WaitRun*>(context);
    // The consumer waits for ticket 0, never published; a producer for
    // ticket wait_window, whose slot the first block's tickets hold.
    run.result = run.c->for_room ? pipeline::wait_for_room(waited, wait_window)
                                 : pipeline::wait_for_payload(waited, 0);
    run.steps.fetch_add(1);
    run.ended.store(true);
}

// Whatever ends a wait may come at any point of it, between its look at the
// stop and its sleep included: the waiting thread does not sleep through it,
// and the wait ends with it (false for the stop, true for what it waited
// for), with no other thread to wake it.
TEST(Pipeline, WaitEndsWhereverWhatEndsItFindsIt) {
    const WaitCase cases[] = {
        {"consumer, stop at the first look", false, Given::stop, When::first_look},
        {"consumer, stop at the second look", false, Given::stop, When::second_look},
        {"consumer, stop before the sleep", false, Given::stop, When::before_sleep},
        {"consumer, payload at the first look", false, Given::awaited, When::first_look},
        {"consumer, payload at the second look", false, Given::awaited, When::second_look},
        {"consumer, payload before the sleep", false, Given::awaited, When::before_sleep},
        {"producer, stop at the first look", true, Given::stop, When::first_look},
        {"producer, stop at the second look", true, Given::stop, When::second_look},
        {"producer, stop before the sleep", true, Given::stop, When::before_sleep},
        {"producer, room at the first look", true, Given::awaited, When::first_look},
        {"producer, room at the second look", true, Given::awaited, When::second_look},
        {"producer, room before the sleep", true, Given::awaited, When::before_sleep},
    };
    for (const WaitCase& c : cases) {
        ASSERT_TRUE(pipeline::open(waited, 4 * wait_window)) << c.name;
        WaitRun run;
        run.c = &c;
        pipeline::set_wait_hook(at_wait_point, &run);
        platform::Thread waiter{};
        ASSERT_TRUE(platform::start_thread(waiter, wait_once, &run)) << c.name;
        progress_watch::watch_until(run.steps, [&] { return run.ended.load(); }, c.name);
        platform::join_thread(waiter);
        pipeline::set_wait_hook(nullptr, nullptr);
        pipeline::close(waited);
        EXPECT_TRUE(run.given) << c.name;
        EXPECT_FALSE(run.given_late) << c.name << ": asleep after " << run.looks_before_sleep << " looks at the stop";
        EXPECT_FALSE(run.slept_through) << c.name << ": the wait slept through it";
        EXPECT_EQ(run.result, c.given == Given::awaited) << c.name;
    }
}

}  // namespace
