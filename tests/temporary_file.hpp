#pragma once

// A temporary regular file to point a report stream or a program's output
// at, and what it holds: gone from the file system once it is closed, and
// not inherited by programs the tests start unless handed to them.

#include <string>

#include "platform/standard_output.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace test_files {

class TemporaryFile {
public:
    TemporaryFile() {
#ifdef _WIN32
        char directory[MAX_PATH + 1];
        char name[MAX_PATH + 1];
        if (GetTempPathA(sizeof directory, directory) != 0 && GetTempFileNameA(directory, "eli", 0, name) != 0) {
            handle_ = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        }
#else
        char name[] = "/tmp/elimit-test-XXXXXX";
        handle_ = ::mkostemp(name, O_CLOEXEC);
        if (handle_ >= 0) ::unlink(name);
#endif
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
        if (handle_ >= 0) ::close(handle_);
#endif
    }

    bool is_open() const {
#ifdef _WIN32
        return handle_ != INVALID_HANDLE_VALUE;
#else
        return handle_ >= 0;
#endif
    }

    platform::Handle handle() const { return handle_; }

    // Everything the file holds, from its start; where the next write goes
    // is left as it was.
    std::string content() const {
        std::string bytes;
        char chunk[65536];
#ifdef _WIN32
        LARGE_INTEGER none{};
        LARGE_INTEGER position{};
        if (!SetFilePointerEx(handle_, none, &position, FILE_CURRENT)) return bytes;
        LARGE_INTEGER start{};
        SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN);
        DWORD got = 0;
        while (ReadFile(handle_, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
        SetFilePointerEx(handle_, position, nullptr, FILE_BEGIN);
#else
        ssize_t got;
        off_t offset = 0;
        while ((got = ::pread(handle_, chunk, sizeof chunk, offset)) > 0) {
            bytes.append(chunk, static_cast<std::size_t>(got));
            offset += got;
        }
#endif
        return bytes;
    }

    // The file's size in bytes, or -1 when it cannot be read.
    long long size() const {
#ifdef _WIN32
        LARGE_INTEGER size{};
        return GetFileSizeEx(handle_, &size) ? size.QuadPart : -1;
#else
        struct stat status;
        return ::fstat(handle_, &status) == 0 ? status.st_size : -1;
#endif
    }

private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int handle_ = -1;
#endif
};

}  // namespace test_files
