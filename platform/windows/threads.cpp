#include "platform/threads.hpp"

#include <process.h>
#include <windows.h>

namespace platform {

namespace {

// The waits below hand the system the word's address as a plain 32-bit word.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(sizeof(HANDLE) <= sizeof(std::uintptr_t));

unsigned __stdcall run_thread(void* started) {
    const Thread* thread = static_cast<const Thread*>(started);
    thread->entry(thread->context);
    return 0;
}

}  // namespace

bool start_thread(Thread& thread, ThreadEntry entry, void* context) {
    thread.id = 0;
    thread.entry = entry;
    thread.context = context;
    // The stack size is what the thread reserves, not what it commits at once.
    const std::uintptr_t handle =
        _beginthreadex(nullptr, worker_stack_size, run_thread, &thread, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0) return false;
    thread.id = handle;
    return true;
}

void join_thread(Thread thread) {
    const auto handle = reinterpret_cast<HANDLE>(thread.id);
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
}

// The main thread's stack is the size the executable reserves for it; no
// user limit changes that.
std::uint64_t main_thread_stack_limit() {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return static_cast<std::uint64_t>(high - low);
}

// The system's wait on an address, not std::atomic's wait: the latter, built
// without a futex, can miss a wake and leave both sides asleep.
void wait_while_equal(const std::atomic<std::uint32_t>& word, std::uint32_t seen) {
    auto* address = const_cast<std::atomic<std::uint32_t>*>(&word);
    WaitOnAddress(address, &seen, sizeof seen, INFINITE);
}

void wake_all(std::atomic<std::uint32_t>& word) { WakeByAddressAll(&word); }

}  // namespace platform
