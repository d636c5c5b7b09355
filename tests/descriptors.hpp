#pragma once

// Descriptors for the standard-output tests: owned ends that close
// themselves, a raw pseudo-terminal and a number that is certainly not open.
// A temporary regular file is tests/temporary_file.hpp.

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace test_descriptors {

// A write to a pipe or socket whose reader is gone raises SIGPIPE, which
// ends the process by default, as the program wants. Tests of such writes at
// the level of the stream ignore it for their duration and see EPIPE instead.
struct IgnorePipeSignal {
    IgnorePipeSignal() { previous = std::signal(SIGPIPE, SIG_IGN); }
    ~IgnorePipeSignal() { std::signal(SIGPIPE, previous); }
    IgnorePipeSignal(const IgnorePipeSignal&) = delete;
    IgnorePipeSignal& operator=(const IgnorePipeSignal&) = delete;
    void (*previous)(int);
};

struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int owned) : fd(owned) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(-1); }
    void reset(int owned) {
        if (fd >= 0) ::close(fd);
        fd = owned;
    }
};

struct Terminal {
    int controller = -1;  // the side that reads what the program wrote
    int device = -1;      // the terminal device the program writes to
};

// A pseudo-terminal in raw mode: what is written to the device arrives at the
// controller unchanged, with no LF translation of the terminal's own.
inline Terminal open_terminal() {
    Terminal terminal;
    terminal.controller = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal.controller < 0) return terminal;
    if (::grantpt(terminal.controller) != 0 || ::unlockpt(terminal.controller) != 0) return terminal;
    const char* name = ::ptsname(terminal.controller);
    if (name == nullptr) return terminal;
    terminal.device = ::open(name, O_RDWR | O_NOCTTY);
    if (terminal.device < 0) return terminal;
    termios mode{};
    ::tcgetattr(terminal.device, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(terminal.device, TCSANOW, &mode);
    return terminal;
}

// A descriptor number that was open a moment ago and is closed now.
inline int closed_descriptor() {
    const int fd = ::open("/dev/null", O_RDONLY);
    ::close(fd);
    return fd;
}

}  // namespace test_descriptors
