#include "platform/error_output.hpp"

#include <cstring>
#include <unistd.h>

namespace platform {

void report_write_error(int error) {
    char line[256];
    const char prefix[] = "elimit: write error: ";
    const char* message = error != 0 ? std::strerror(error) : "unknown error";
    std::size_t length = 0;
    for (const char* p = prefix; *p != '\0' && length < sizeof line - 1; ++p) line[length++] = *p;
    for (const char* p = message; *p != '\0' && length < sizeof line - 1; ++p) line[length++] = *p;
    line[length++] = '\n';
    // Nothing more can be done if standard error fails as well.
    ssize_t ignored = ::write(STDERR_FILENO, line, length);
    (void)ignored;
}

}  // namespace platform
