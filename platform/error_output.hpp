#pragma once

#include <cstddef>

// Standard error, for the one line the program writes there when its output
// fails.
namespace platform {

// Copies the text up to its terminator into out, at most capacity bytes, and
// returns how many were copied: the pieces of an error line are put together
// with it.
inline std::size_t copy_text(const char* text, char* out, std::size_t capacity) {
    std::size_t length = 0;
    for (const char* p = text; *p != '\0' && length < capacity; ++p) out[length++] = *p;
    return length;
}

// Copies the system's text for the error number (without a line end) into
// out, at most capacity bytes, and returns its length. An error number of 0
// gives "unknown error".
std::size_t system_error_text(int error, char* out, std::size_t capacity);

// Writes the text and the system's line end to standard error as one write.
// Nothing more can be done when that fails too, so nothing is reported.
void write_error_line(const char* text, std::size_t length);

}  // namespace platform
