#pragma once

// Handles for the Windows standard-output tests: owned handles that close
// themselves, anonymous pipes, named pipes in message mode (each write
// arrives as one message, so the boundaries of device writes can be seen),
// the null device and the system's text for an error code.

#include <windows.h>

#include <string>
#include <vector>

namespace test_handles {

// No handle at all, as a process may be given for its standard output.
inline HANDLE no_handle() { return nullptr; }

class Owned {
public:
    Owned() = default;
    explicit Owned(HANDLE owned) : handle(owned) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { reset(); }
    void reset(HANDLE owned = nullptr) {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        handle = owned;
    }
    bool is_open() const { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle; }

private:
    HANDLE handle = nullptr;
};

struct Pipe {
    Owned read;
    Owned write;
};

// An anonymous pipe; size 0 leaves the system's buffer size.
inline bool open_pipe(Pipe& pipe, DWORD size = 0) {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, nullptr, size)) return false;
    pipe.read.reset(read);
    pipe.write.reset(write);
    return true;
}

// A named pipe in message mode: the server end reads, the client end writes.
inline bool open_message_pipe(Pipe& pipe) {
    static unsigned serial = 0;
    const std::string name = "\\\\.\\pipe\\elimit-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(++serial);
    pipe.read.reset(CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND,
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 0, 1 << 16, 0,
                                     nullptr));
    if (!pipe.read.is_open()) return false;
    pipe.write.reset(CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    return pipe.write.is_open();
}

// The messages waiting on the read end of a message pipe, without blocking.
inline std::vector<std::string> take_messages(HANDLE read) {
    std::vector<std::string> messages;
    char message[4096];
    for (;;) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(read, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0) return messages;
        DWORD got = 0;
        if (!ReadFile(read, message, sizeof message, &got, nullptr)) return messages;
        messages.emplace_back(message, got);
    }
}

// Reads until the writers are gone (or a read fails), one message or chunk
// after another; ends, if wanted, receives where each read ended.
inline std::string read_to_end(HANDLE read, std::vector<std::size_t>* ends = nullptr) {
    std::string received;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(read, chunk, sizeof chunk, &got, nullptr)) {
        if (got == 0) continue;
        received.append(chunk, got);
        if (ends != nullptr) ends->push_back(received.size());
    }
    return received;
}

// Reads exactly length bytes unless the writers go first.
inline std::string read_exactly(HANDLE read, std::size_t length) {
    std::string received;
    char chunk[4096];
    while (received.size() < length) {
        const std::size_t wanted = length - received.size() < sizeof chunk ? length - received.size() : sizeof chunk;
        DWORD got = 0;
        if (!ReadFile(read, chunk, static_cast<DWORD>(wanted), &got, nullptr)) break;
        received.append(chunk, got);
    }
    return received;
}

inline HANDLE open_null_device() {
    return CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The system's text for an error code as a message would end a line with
// it: no line end after it.
inline std::string error_text(DWORD code) {
    char message[1024];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                  message, sizeof message, nullptr);
    while (length > 0 && (message[length - 1] == '\r' || message[length - 1] == '\n' || message[length - 1] == ' ')) {
        --length;
    }
    return std::string(message, length);
}

// The codes a write to a pipe whose reader has gone fails with.
inline bool is_gone_reader_error(DWORD code) {
    return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED;
}

}  // namespace test_handles
