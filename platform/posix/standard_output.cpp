#include "platform/standard_output.hpp"

#include <cerrno>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/syscall.h>
#endif

namespace platform {

namespace {

WriteObserver write_observer = nullptr;

bool wait_until_writable(Handle handle) {
    pollfd device{handle, POLLOUT, 0};
    for (;;) {
        int ready = ::poll(&device, 1, -1);
        // Also reached when poll reports only an error or hang-up; the caller's next write then
        // meets the condition itself.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

}  // namespace

Handle standard_output_handle() { return STDOUT_FILENO; }

bool is_character_device(Handle handle) {
    struct stat status;
    if (::fstat(handle, &status) != 0) return false;
    return S_ISCHR(status.st_mode);
}

bool device_write(Handle handle, const char* bytes, std::size_t count, int* error) {
    if (write_observer != nullptr) write_observer(handle, bytes, count);

    int failure = 0;
    std::size_t taken = 0;
    while (taken < count) {
        const ssize_t result = ::write(handle, bytes + taken, count - taken);
        if (result < 0) {
            if (errno == EINTR) continue;
            // A non-blocking descriptor that is full: wait until it takes more.
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_writable(handle)) continue;
            // After a failed wait, errno is the one poll left, not EAGAIN.
            failure = errno;
            break;
        }
        if (result == 0) {
            // Nothing taken and no reason given: retrying would only spin.
            failure = EIO;
            break;
        }
        // If 600 of 1000 bytes went, the next pass offers 400 from offset 600.
        taken += static_cast<std::size_t>(result);
    }

    // On success *error keeps its old value.
    if (failure != 0 && error != nullptr) *error = failure;
    return failure == 0;
}

void observe_device_writes(WriteObserver observer) { write_observer = observer; }

// close_range with CLOSE_RANGE_UNSHARE copies the thread's table and closes
// the range in the copy only: every other thread keeps every handle. The
// first call either does both or, on a system without it (before Linux 5.9)
// or where it is refused, neither, and the thread goes on with the shared
// table. The calls go to the system directly: the handles closed here stay
// open for the process, which is what a library that tracks handles sees.
void keep_only_output_handles(Handle handle) {
#if defined(__linux__) && defined(SYS_close_range)
    constexpr unsigned int unshare_first = 1u << 1;  // CLOSE_RANGE_UNSHARE
    if (handle < 0) return;
    const unsigned int output = static_cast<unsigned int>(handle);
    const unsigned int errors = STDERR_FILENO;
    const unsigned int low = output < errors ? output : errors;
    const unsigned int high = output < errors ? errors : output;
    if (::syscall(SYS_close_range, high + 1, ~0u, unshare_first) != 0) return;
    if (high > low + 1) ::syscall(SYS_close_range, low + 1, high - 1, 0u);
    if (low > 0) ::syscall(SYS_close_range, 0u, low - 1, 0u);
#else
    (void)handle;
#endif
}

}  // namespace platform
