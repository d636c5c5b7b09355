#pragma once

// A wait for tests whose threads wait on each other. A lost wake leaves
// threads asleep for good, where they can be neither joined nor stopped;
// the test's time limit (tests/CMakeLists.txt) ends such a test, and this
// wait says where it stood: once no step has come for a minute, it names
// the wait and the step on standard error, which the failed test's output
// shows. It never ends the test itself: a loaded machine or an emulator may
// run the steps slowly, and only the time limit tells slowness from a hang.
//
// The wait watches a count of steps, the smallest units of work the threads
// do (a ticket filled or taken, a turn passed), not the end of the work:
// after a lost wake no step is taken at all.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace progress_watch {

// Returns once done() holds.
template <typename Done>
void watch_until(const std::atomic<std::uint32_t>& steps, Done done, const char* what) {
    using namespace std::chrono_literals;
    std::uint32_t last = steps.load();
    auto quiet_since = std::chrono::steady_clock::now();
    bool told = false;
    while (!done()) {
        std::this_thread::sleep_for(1ms);
        const std::uint32_t now = steps.load();
        if (now != last) {
            last = now;
            quiet_since = std::chrono::steady_clock::now();
            told = false;
        } else if (!told && std::chrono::steady_clock::now() - quiet_since > 60s) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s: no step for a minute, at step %u: waiting on\n", what,
                         static_cast<unsigned>(now));
            std::fflush(stderr);
            told = true;
        }
    }
}

// Returns once progress, itself a count of steps, reaches goal.
inline void watch(const std::atomic<std::uint32_t>& progress, std::uint32_t goal, const char* what) {
    watch_until(progress, [&] { return progress.load() == goal; }, what);
}

}  // namespace progress_watch
