/*
 * Fetches the system's wording for an errno value and sends a finished line straight to descriptor
 * 2, unbuffered.
 */
#include "platform/error_output.hpp"

#include <cstring>
#include <unistd.h>

namespace platform {

std::size_t system_error_text(int error, char* out, std::size_t capacity) {
    const char* message = error != 0 ? std::strerror(error) : "unknown error";
    return copy_text(message, out, capacity);
}

void write_error_line(const char* text, std::size_t length) {
    char line[512];
    // Keeps a byte for the line feed: 600 bytes become 511 plus it.
    if (length > sizeof line - 1) length = sizeof line - 1;
    std::memcpy(line, text, length);
    line[length++] = '\n';
    ssize_t ignored = ::write(STDERR_FILENO, line, length);
    (void)ignored;
}

}  // namespace platform
