#pragma once

#include <atomic>
#include <cstdint>

// Worker threads and the way they wait for each other.
namespace platform {

using ThreadEntry = void (*)(void* context);

// A thread and what it runs. It must stay in place until it is joined: the
// thread reads its entry and context from here.
struct Thread {
    std::uintptr_t id;  // as the system identifies the thread
    ThreadEntry entry;
    void* context;
};

// Starts a thread that runs entry(context) on a small stack of its own
// (worker_stack_size bytes). Returns false, with nothing started, when the
// system refuses a thread: a process, memory or address-space limit.
bool start_thread(Thread& thread, ThreadEntry entry, void* context);

// Waits until the thread has returned from its entry.
void join_thread(Thread thread);

// What a worker's stack must hold: a few frames of plain integer code and a
// row line's text, with room for the sanitizers' larger frames.
constexpr std::uint32_t worker_stack_size = 256 * 1024;

// How far the main thread's stack may grow, in bytes, asked on the main
// thread: the system's limit on it ("ulimit -s"; the most a 64-bit count
// holds where there is none) or, where the program sets its size, the size.
std::uint64_t main_thread_stack_limit();

// Blocks while word still holds seen. It may return early; callers read the
// word again and decide.
void wait_while_equal(const std::atomic<std::uint32_t>& word, std::uint32_t seen);

// Wakes every thread blocked on word.
void wake_all(std::atomic<std::uint32_t>& word);

}  // namespace platform
