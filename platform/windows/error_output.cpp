#include "platform/error_output.hpp"

#include <windows.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace platform {

namespace {

// The decimal digits of value at out, at most capacity bytes (the leading
// ones when there is not room for all).
std::size_t copy_number(unsigned long value, char* out, std::size_t capacity) {
    char digits[16];
    const std::to_chars_result converted = std::to_chars(digits, digits + sizeof digits, value);
    const auto count = static_cast<std::size_t>(converted.ptr - digits);
    const std::size_t length = std::min(count, capacity);
    std::memcpy(out, digits, length);
    return length;
}

}  // namespace

std::size_t system_error_text(int error, char* out, std::size_t capacity) {
    const auto code = static_cast<DWORD>(error);
    char message[1024];
    const DWORD length =
        code == 0 ? 0
                  : FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   code, 0, message, sizeof message, nullptr);
    if (length == 0) {
        // No text for the code: name it by its number.
        std::size_t used = copy_text("unknown error", out, capacity);
        if (code != 0) {
            used += copy_text(" ", out + used, capacity - used);
            used += copy_number(code, out + used, capacity - used);
        }
        return used;
    }
    // The text ends in CR LF, and a long one may be broken over lines: every
    // line break becomes one space, and none is left at the end.
    std::size_t used = 0;
    bool space_pending = false;
    for (DWORD i = 0; i < length && used < capacity; ++i) {
        const char byte = message[i];
        if (byte == '\r' || byte == '\n' || byte == ' ') {
            space_pending = used > 0;
            continue;
        }
        if (space_pending) {
            out[used++] = ' ';
            space_pending = false;
            if (used == capacity) break;
        }
        out[used++] = byte;
    }
    return used;
}

void write_error_line(const char* text, std::size_t length) {
    char line[512];
    if (length > sizeof line - 2) length = sizeof line - 2;
    std::memcpy(line, text, length);
    line[length++] = '\r';
    line[length++] = '\n';
    DWORD written = 0;
    (void)WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
}

}  // namespace platform
