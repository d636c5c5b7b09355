// Worker threads and their waits: a wake is never lost, however often two
// threads hand a word back and forth, and a wake of all reaches every waiter.

#include "platform/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Waits until word holds wanted, through the platform's wait.
void wait_for(const std::atomic<std::uint32_t>& word, std::uint32_t wanted) {
    for (;;) {
        const std::uint32_t seen = word.load(std::memory_order_acquire);
        if (seen == wanted) return;
        platform::wait_while_equal(word, seen);
    }
}

// A lost wake leaves the waiting threads asleep for good, where they can be
// neither joined nor stopped: the test then ends the process with a failure.
void watch(const std::atomic<std::uint32_t>& progress, std::uint32_t goal, const char* what) {
    std::uint32_t last = progress.load();
    auto quiet_since = std::chrono::steady_clock::now();
    while (last != goal) {
        std::this_thread::sleep_for(1ms);
        const std::uint32_t now = progress.load();
        if (now != last) {
            last = now;
            quiet_since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - quiet_since > 20s) {
            std::fprintf(stderr, "%s: no progress for 20 s at %u of %u: a wake was lost\n", what,
                         static_cast<unsigned>(now), static_cast<unsigned>(goal));
            std::fflush(stderr);
            std::_Exit(1);
        }
    }
}

// Two threads take turns: the word counts the turns, each side waits for its
// own and passes the next with a wake of one.
struct Rally {
    std::atomic<std::uint32_t> turn{0};
    std::uint32_t turns = 0;
};

void play_odd_turns(void* context) {
    Rally& rally = *static_cast<Rally*>(context);
    for (std::uint32_t mine = 1; mine < rally.turns; mine += 2) {
        wait_for(rally.turn, mine);
        rally.turn.store(mine + 1, std::memory_order_release);
        platform::wake_one(rally.turn);
    }
}

void play_even_turns(void* context) {
    Rally& rally = *static_cast<Rally*>(context);
    for (std::uint32_t mine = 0; mine < rally.turns; mine += 2) {
        wait_for(rally.turn, mine);
        rally.turn.store(mine + 1, std::memory_order_release);
        platform::wake_one(rally.turn);
    }
}

TEST(Threads, TwoThreadsTakeTurnsWithoutALostWake) {
    static Rally rally;  // outlives the test should a side never return
    rally.turns = 40000;
    static platform::Thread odd;
    static platform::Thread even;
    ASSERT_TRUE(platform::start_thread(odd, play_odd_turns, &rally));
    ASSERT_TRUE(platform::start_thread(even, play_even_turns, &rally));
    watch(rally.turn, rally.turns, "turns");
    platform::join_thread(odd);
    platform::join_thread(even);
    EXPECT_EQ(rally.turn.load(), rally.turns);
}

// Many threads wait on one word; each round one store and one wake of all
// must bring every one of them past it.
struct Gate {
    std::atomic<std::uint32_t> round{0};
    std::atomic<std::uint32_t> arrivals{0};  // waiters through the gate, all rounds together
    std::uint32_t rounds = 0;
};

void pass_every_round(void* context) {
    Gate& gate = *static_cast<Gate*>(context);
    for (std::uint32_t round = 1; round <= gate.rounds; ++round) {
        wait_for(gate.round, round);
        gate.arrivals.fetch_add(1, std::memory_order_acq_rel);
    }
}

TEST(Threads, WakeAllReachesEveryWaiter) {
    constexpr std::uint32_t waiters = 8;
    static Gate gate;
    gate.rounds = 500;
    static platform::Thread threads[waiters];
    for (platform::Thread& thread : threads) ASSERT_TRUE(platform::start_thread(thread, pass_every_round, &gate));
    for (std::uint32_t round = 1; round <= gate.rounds; ++round) {
        gate.round.store(round, std::memory_order_release);
        platform::wake_all(gate.round);
        watch(gate.arrivals, round * waiters, "arrivals");
    }
    for (platform::Thread& thread : threads) platform::join_thread(thread);
    EXPECT_EQ(gate.arrivals.load(), gate.rounds * waiters);
}

// What a thread is started with reaches it, and the join waits for its end.
void record_context(void* context) {
    std::this_thread::sleep_for(20ms);
    static_cast<std::atomic<void*>*>(context)->store(context);
}

TEST(Threads, EntryGetsItsContextAndJoinWaitsForTheEnd) {
    std::atomic<void*> seen{nullptr};
    platform::Thread thread;
    ASSERT_TRUE(platform::start_thread(thread, record_context, &seen));
    platform::join_thread(thread);
    EXPECT_EQ(seen.load(), &seen);
}

}  // namespace
