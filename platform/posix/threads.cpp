/*
 * Starts and joins threads through pthreads, reads the main thread's stack limit, and blocks or
 * wakes threads on a 32-bit word. A started thread reaches its work through the caller's Thread,
 * which start_thread fills in before creating it. On Linux the waits are direct futex calls;
 * elsewhere they use the atomic's own wait and notify.
 */
#include "platform/threads.hpp"

#include <pthread.h>
#include <sys/resource.h>
#ifdef __linux__
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#endif

#include <cstring>

namespace platform {

namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

void* run_thread(void* started) {
    const Thread* thread = static_cast<const Thread*>(started);
    thread->entry(thread->context);
    return nullptr;
}

}  // namespace

bool start_thread(Thread& thread, ThreadEntry entry, void* context) {
    thread.id = 0;
    thread.entry = entry;
    thread.context = context;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    // A size the system does not accept leaves the default stack.
    (void)pthread_attr_setstacksize(&attributes, worker_stack_size);
    pthread_t id;
    const bool started = pthread_create(&id, &attributes, run_thread, &thread) == 0;
    pthread_attr_destroy(&attributes);
    // pthread_t is an integer on some systems and a pointer on others, so its bytes are copied.
    // The new thread may already be running by now; run_thread does not read id.
    if (started) std::memcpy(&thread.id, &id, sizeof id);
    return started;
}

void join_thread(Thread thread) {
    pthread_t id;
    std::memcpy(&id, &thread.id, sizeof id);
    pthread_join(id, nullptr);
}

std::uint64_t main_thread_stack_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

#ifdef __linux__
// The futex itself: the standard library's wait first yields the CPU in a
// loop of system calls, which costs a waiting thread more than the sleep.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

// The system compares word with seen and goes to sleep as one step, so a change made just before
// the call is not slept through.
void wait_while_equal(const std::atomic<std::uint32_t>& word, std::uint32_t seen) {
    ::syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void wake_all(std::atomic<std::uint32_t>& word) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
#else
void wait_while_equal(const std::atomic<std::uint32_t>& word, std::uint32_t seen) {
    word.wait(seen, std::memory_order_acquire);
}

void wake_all(std::atomic<std::uint32_t>& word) { word.notify_all(); }
#endif

}  // namespace platform
