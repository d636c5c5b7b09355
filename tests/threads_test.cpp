// Worker threads and their waits: a wake is never lost, however often
// threads hand a word round, and a wake of all reaches every waiter.

#include "platform/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "progress_watch.hpp"

namespace {

using namespace std::chrono_literals;
using progress_watch::watch;

// Waits until word holds wanted, through the platform's wait.
void wait_for(const std::atomic<std::uint32_t>& word, std::uint32_t wanted) {
    for (;;) {
        const std::uint32_t seen = word.load(std::memory_order_acquire);
        if (seen == wanted) return;
        platform::wait_while_equal(word, seen);
    }
}

// Players take turns round a table: the word counts the turns, and player i
// of n takes the turns i, i + n, i + 2n, ..., each time waiting for its own
// and passing the next with a wake of all, which the other players, asleep
// on the same word, see and go back to sleep.
struct Rally {
    std::atomic<std::uint32_t> turn{0};
    std::uint32_t turns = 0;
    std::uint32_t players = 0;
};

struct Player {
    Rally* rally;
    std::uint32_t first_turn;
};

void play(void* context) {
    const Player& player = *static_cast<const Player*>(context);
    Rally& rally = *player.rally;
    for (std::uint32_t mine = player.first_turn; mine < rally.turns; mine += rally.players) {
        wait_for(rally.turn, mine);
        rally.turn.store(mine + 1, std::memory_order_release);
        platform::wake_all(rally.turn);
    }
}

struct RallyCase {
    std::uint32_t players;
    std::uint32_t turns;
};

TEST(Threads, PlayersTakeTurnsWithoutALostWake) {
    constexpr std::uint32_t most_players = 4;
    const RallyCase cases[] = {{2, 40000}, {3, 30000}, {most_players, 20000}};
    for (const RallyCase& c : cases) {
        static Rally rally;  // outlives the test should a player never return
        rally.turn.store(0);
        rally.turns = c.turns;
        rally.players = c.players;
        static Player players[most_players];
        static platform::Thread threads[most_players];
        for (std::uint32_t i = 0; i < c.players; ++i) {
            players[i] = Player{&rally, i};
            ASSERT_TRUE(platform::start_thread(threads[i], play, &players[i]));
        }
        watch(rally.turn, rally.turns, "turns");
        for (std::uint32_t i = 0; i < c.players; ++i) platform::join_thread(threads[i]);
        EXPECT_EQ(rally.turn.load(), rally.turns) << c.players << " players";
    }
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
    static Gate gate;  // outlives the test should a waiter never return
    gate.round.store(0);
    gate.arrivals.store(0);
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
