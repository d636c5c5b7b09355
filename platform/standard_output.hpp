#pragma once

#include <cstddef>

// The least the report stream needs of the operating system: the handle of
// standard output, whether it is a character device, and a device write.
// A port to another system replaces this layer and nothing else.
namespace platform {

#ifdef _WIN32
using Handle = void*;  // a HANDLE; it may be null or invalid
#else
using Handle = int;  // a file descriptor; it may be closed or invalid
#endif

// Standard output's handle.
Handle standard_output_handle();

// True exactly when the handle is open and refers to a character device (a
// terminal, the null device, a serial line). Anything else, failure included,
// is not a character device.
bool is_character_device(Handle handle);

// Hands the whole byte range to the device: retries after an interruption
// and continues after a partial write until every byte is taken. Returns
// true when every byte was taken; otherwise false with the system's error
// number (errno, or GetLastError on Windows) in *error.
bool device_write(Handle handle, const char* bytes, std::size_t count, int* error);

// Called by device_write with every range it is handed, before any byte is
// written; lets the tests see where one device write ends and the next
// begins. None is set unless a test sets one; null removes it.
using WriteObserver = void (*)(Handle handle, const char* bytes, std::size_t count);
void observe_device_writes(WriteObserver observer);

// Readies the calling thread for a long run of device writes to handle. On
// Linux the thread takes a table of open files of its own that holds handle
// and the error output only (where the system, the C library and the
// sanitizers send their messages): a table shared by several threads makes
// every write take and drop a reference to its file, a good part of a short
// write's cost (doc/figures.md). The writes stay the same writes, to the
// same open file. The thread must not use any other handle afterwards; its
// own table keeps the two open until the thread has ended. Elsewhere, and
// where the system refuses, nothing changes.
void keep_only_output_handles(Handle handle);

}  // namespace platform
