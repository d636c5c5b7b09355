#pragma once

// A guard for tests whose threads wait on each other: a lost wake leaves
// threads asleep for good, where they can be neither joined nor stopped, so
// the test ends the process with a failure instead of hanging.
//
// The guard watches a count of steps, the smallest units of work the threads
// do (a ticket filled or taken, a turn passed), not the end of the work: a
// loaded machine runs the steps slowly but still runs them, while after a
// lost wake no step is taken at all.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace progress_watch {

// Returns once done() holds; ends the process when steps stays put for 20 s
// before that.
template <typename Done>
void watch_until(const std::atomic<std::uint32_t>& steps, Done done, const char* what) {
    using namespace std::chrono_literals;
    std::uint32_t last = steps.load();
    auto quiet_since = std::chrono::steady_clock::now();
    while (!done()) {
        std::this_thread::sleep_for(1ms);
        const std::uint32_t now = steps.load();
        if (now != last) {
            last = now;
            quiet_since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - quiet_since > 20s) {
            // What the test has reported so far goes out before the process ends.
            std::fflush(stdout);
            std::fprintf(stderr, "%s: no step for 20 s, at step %u: a wake was lost\n", what,
                         static_cast<unsigned>(now));
            std::fflush(stderr);
            std::_Exit(1);
        }
    }
}

// Returns once progress, itself a count of steps, reaches goal.
inline void watch(const std::atomic<std::uint32_t>& progress, std::uint32_t goal, const char* what) {
    watch_until(progress, [&] { return progress.load() == goal; }, what);
}

}  // namespace progress_watch
