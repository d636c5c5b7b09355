#include "platform/standard_output.hpp"

#include <windows.h>

#include <algorithm>

namespace platform {

namespace {

static_assert(sizeof(Handle) == sizeof(HANDLE));

WriteObserver write_observer = nullptr;

// The most one WriteFile is offered; a longer range takes several.
constexpr DWORD largest_write = DWORD{1} << 30;

// A pipe in the old non-blocking mode (PIPE_NOWAIT) takes nothing while it
// is full, and reports that as success with a count of 0.
bool is_nonblocking_pipe(HANDLE handle) {
    DWORD state = 0;
    return GetNamedPipeHandleStateA(handle, &state, nullptr, nullptr, nullptr, nullptr, 0) != 0 &&
           (state & PIPE_NOWAIT) != 0;
}

}  // namespace

Handle standard_output_handle() { return GetStdHandle(STD_OUTPUT_HANDLE); }

bool is_character_device(Handle handle) { return GetFileType(handle) == FILE_TYPE_CHAR; }

bool device_write(Handle handle, const char* bytes, std::size_t count, int* error) {
    if (write_observer != nullptr) write_observer(handle, bytes, count);

    DWORD failure = 0;
    std::size_t taken = 0;
    while (taken < count) {
        const std::size_t left = count - taken;
        const auto offered = static_cast<DWORD>(std::min<std::size_t>(left, largest_write));
        DWORD written = 0;
        if (WriteFile(handle, bytes + taken, offered, &written, nullptr) == 0) {
            // A pipe whose reader has gone fails here too: there is no signal
            // for it on this system.
            failure = GetLastError();
            if (failure == 0) failure = ERROR_WRITE_FAULT;
            break;
        }
        if (written == 0) {
            // A full non-blocking pipe: wait for the reader to take some.
            if (is_nonblocking_pipe(handle)) {
                Sleep(1);
                continue;
            }
            // Nothing taken and no reason given: retrying would only spin.
            failure = ERROR_WRITE_FAULT;
            break;
        }
        taken += written;
    }

    if (failure != 0 && error != nullptr) *error = static_cast<int>(failure);
    return failure == 0;
}

void observe_device_writes(WriteObserver observer) { write_observer = observer; }

// Threads here share one table of handles and cannot take one of their own:
// nothing to do.
void keep_only_output_handles(Handle) {}

}  // namespace platform
