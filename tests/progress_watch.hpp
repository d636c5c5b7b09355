#pragma once

// A guard for tests whose threads wait on each other: a lost wake leaves
// threads asleep for good, where they can be neither joined nor stopped, so
// the test ends the process with a failure instead of hanging.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace progress_watch {

// Returns once progress reaches goal; ends the process when it stays put for
// 20 s.
inline void watch(const std::atomic<std::uint32_t>& progress, std::uint32_t goal, const char* what) {
    using namespace std::chrono_literals;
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

}  // namespace progress_watch
