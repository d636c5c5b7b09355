#include "platform/standard_output.hpp"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

WriteObserver write_observer = nullptr;

// A write to a pipe or socket whose reader is gone raises SIGPIPE, whose
// default action ends the process. Here that is an ordinary failed write
// (EPIPE): the signal is held back for the duration of the write, and one that
// the write itself raised is taken off again before the old mask returns.
struct PipeSignalHold {
    sigset_t pipe_only;
    sigset_t old_mask;
    bool already_pending;
};

void hold_pipe_signal(PipeSignalHold& hold) {
    sigemptyset(&hold.pipe_only);
    sigaddset(&hold.pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &hold.pipe_only, &hold.old_mask);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    hold.already_pending = sigismember(&pending, SIGPIPE) == 1;
}

void release_pipe_signal(const PipeSignalHold& hold, bool write_raised_it) {
    if (write_raised_it && !hold.already_pending) {
        const timespec no_wait{};
        while (sigtimedwait(&hold.pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &hold.old_mask, nullptr);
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

    PipeSignalHold hold;
    hold_pipe_signal(hold);
    int failure = 0;
    std::size_t taken = 0;
    while (taken < count) {
        const ssize_t result = ::write(handle, bytes + taken, count - taken);
        if (result < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        if (result == 0) {
            // Nothing taken and no reason given: retrying would only spin.
            failure = EIO;
            break;
        }
        taken += static_cast<std::size_t>(result);
    }
    release_pipe_signal(hold, failure == EPIPE);

    if (failure != 0 && error != nullptr) *error = failure;
    return failure == 0;
}

void observe_device_writes(WriteObserver observer) { write_observer = observer; }

}  // namespace platform
