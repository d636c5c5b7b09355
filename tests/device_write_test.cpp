// The standard-output layer on descriptors of every kind the program may be
// given: how each is classified, and that a device write hands over every
// byte through short writes and interruptions, or fails with the reason.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/standard_output.hpp"
#include "tests/descriptors.hpp"
#include "tests/expected_texts.hpp"
#include "tests/temporary_file.hpp"

namespace {

using test_descriptors::Descriptor;

// --- classification ---------------------------------------------------------

enum class Kind { regular_file, pipe_end, socket, terminal, null_device, full_device, closed, negative };

struct ClassCase {
    const char* name;
    Kind kind;
    bool character_device;
};

// What open_kind opened: the descriptor and any other end, kept open.
struct Opened {
    test_files::TemporaryFile file;
    Descriptor keep;
    Descriptor extra;
};

// Opens a descriptor of the given kind.
int open_kind(Kind kind, Opened& opened) {
    switch (kind) {
        case Kind::regular_file: return opened.file.handle();
        case Kind::pipe_end: {
            int ends[2];
            if (::pipe(ends) != 0) return -1;
            opened.extra.reset(ends[0]);
            opened.keep.reset(ends[1]);
            return opened.keep.fd;
        }
        case Kind::socket: {
            int ends[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return -1;
            opened.extra.reset(ends[1]);
            opened.keep.reset(ends[0]);
            return opened.keep.fd;
        }
        case Kind::terminal: {
            test_descriptors::Terminal terminal = test_descriptors::open_terminal();
            opened.extra.reset(terminal.controller);
            opened.keep.reset(terminal.device);
            return opened.keep.fd;
        }
        case Kind::null_device: opened.keep.reset(::open("/dev/null", O_WRONLY)); return opened.keep.fd;
        case Kind::full_device: opened.keep.reset(::open("/dev/full", O_WRONLY)); return opened.keep.fd;
        case Kind::closed: return test_descriptors::closed_descriptor();
        case Kind::negative: return -1;
    }
    return -1;
}

TEST(StandardOutputClassification, OnlyCharacterDevicesCount) {
    const ClassCase cases[] = {
        {"regular file", Kind::regular_file, false},
        {"pipe", Kind::pipe_end, false},
        {"socket", Kind::socket, false},
        {"terminal", Kind::terminal, true},
        {"null device", Kind::null_device, true},
        {"full device", Kind::full_device, true},
        {"closed descriptor", Kind::closed, false},
        {"negative descriptor", Kind::negative, false},
    };
    for (const ClassCase& c : cases) {
        Opened opened;
        const int fd = open_kind(c.kind, opened);
        if (c.kind != Kind::closed && c.kind != Kind::negative) {
            ASSERT_GE(fd, 0) << c.name;
        }
        EXPECT_EQ(platform::is_character_device(fd), c.character_device) << c.name;
    }
}

// --- failures ---------------------------------------------------------------

struct FailureCase {
    const char* name;
    Kind kind;
    bool close_other_end;  // a pipe or socket whose reader is gone
    int expected_error;
};

TEST(DeviceWrite, FailureGivesTheSystemsReason) {
    const FailureCase cases[] = {
        {"full device", Kind::full_device, false, ENOSPC},
        {"closed descriptor", Kind::closed, false, EBADF},
        {"negative descriptor", Kind::negative, false, EBADF},
        {"pipe without reader", Kind::pipe_end, true, EPIPE},
        {"socket without peer", Kind::socket, true, EPIPE},
    };
    const std::string text(100, 'x');
    const test_descriptors::IgnorePipeSignal ignore_pipe_signal;
    for (const FailureCase& c : cases) {
        Opened opened;
        const int fd = open_kind(c.kind, opened);
        if (c.close_other_end) opened.extra.reset(-1);
        int error = 0;
        EXPECT_FALSE(platform::device_write(fd, text.data(), text.size(), &error)) << c.name;
        EXPECT_EQ(error, c.expected_error) << c.name;
    }
}

// --- short writes and interruptions ----------------------------------------

std::atomic<int> interruptions{0};

void count_interruption(int) { interruptions.fetch_add(1); }

// SIGUSR1 with a handler installed without SA_RESTART, so that a blocked
// write it interrupts returns early: with -1 and EINTR when nothing was
// written yet, with a short count otherwise.
struct InterruptingSignal {
    struct sigaction old_action;
    InterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = count_interruption;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &old_action);
        interruptions.store(0);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &old_action, nullptr); }
};

// True once the thread sleeps in the kernel, that is, sits in a blocked write.
bool is_blocked(pid_t thread_id) {
    const std::string path = "/proc/self/task/" + std::to_string(thread_id) + "/stat";
    Descriptor stat(::open(path.c_str(), O_RDONLY));
    char text[512];
    const ssize_t length = stat.fd < 0 ? -1 : ::read(stat.fd, text, sizeof text - 1);
    if (length <= 0) return false;
    const std::string line(text, static_cast<std::size_t>(length));
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// Waits until the writer is blocked or done; true when blocked. The bound
// of a minute only keeps a writer that never blocks from hanging the test: a
// loaded machine takes far less to get the writer into its write.
bool wait_until_blocked(pid_t writer, const std::atomic<bool>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done.load() && std::chrono::steady_clock::now() < deadline) {
        if (is_blocked(writer)) return true;
        ::usleep(100);
    }
    return false;
}

// A pipe whose buffer holds one page.
struct SmallPipe {
    Descriptor reader;
    Descriptor writer;
    SmallPipe() {
        int ends[2];
        if (::pipe(ends) == 0) {
            reader.reset(ends[0]);
            writer.reset(ends[1]);
            ::fcntl(writer.fd, F_SETPIPE_SZ, 4096);
        }
    }
};

std::string read_to_end(int fd) {
    std::string received;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return received;
        received.append(chunk, static_cast<std::size_t>(n));
    }
}

TEST(DeviceWrite, RetriesAWriteInterruptedBeforeAnyByte) {
    InterruptingSignal signal;
    SmallPipe pipe;
    ASSERT_GE(pipe.writer.fd, 0);

    // Fill the pipe, so that the write blocks before it takes a byte.
    const int flags = ::fcntl(pipe.writer.fd, F_GETFL);
    ::fcntl(pipe.writer.fd, F_SETFL, flags | O_NONBLOCK);
    std::string filling;
    for (;;) {
        const char byte = 'f';
        if (::write(pipe.writer.fd, &byte, 1) != 1) break;
        filling += byte;
    }
    ::fcntl(pipe.writer.fd, F_SETFL, flags);
    ASSERT_FALSE(filling.empty());

    const std::string text = test_texts::pattern(10000);
    const pid_t writer = ::gettid();
    const pthread_t writer_thread = pthread_self();
    std::atomic<bool> done{false};
    bool was_blocked = false;
    std::string received;
    std::thread reader([&] {
        was_blocked = wait_until_blocked(writer, done);
        if (was_blocked) pthread_kill(writer_thread, SIGUSR1);
        while (was_blocked && interruptions.load() == 0) ::usleep(100);
        received = read_to_end(pipe.reader.fd);
    });
    int error = 0;
    const bool written = platform::device_write(pipe.writer.fd, text.data(), text.size(), &error);
    done.store(true);
    pipe.writer.reset(-1);
    reader.join();

    ASSERT_TRUE(was_blocked);
    EXPECT_EQ(interruptions.load(), 1);
    EXPECT_TRUE(written) << "error " << error;
    EXPECT_TRUE(received == filling + text) << received.size() << " bytes received";
}

TEST(DeviceWrite, SlowReaderAndShortWritesStillGetEveryByte) {
    InterruptingSignal signal;
    SmallPipe pipe;
    ASSERT_GE(pipe.writer.fd, 0);

    const std::string text = test_texts::pattern(256 * 1024);
    const pid_t writer = ::gettid();
    const pthread_t writer_thread = pthread_self();
    std::atomic<bool> done{false};
    std::string received;
    std::thread reader([&] {
        // Each time the writer blocks on the full pipe, interrupt it (a short
        // write, or EINTR when the retried write had not taken a byte yet),
        // then take only a little.
        char chunk[1000];
        for (;;) {
            if (!done.load() && wait_until_blocked(writer, done)) {
                const int before = interruptions.load();
                pthread_kill(writer_thread, SIGUSR1);
                while (interruptions.load() == before) ::usleep(50);
            }
            const ssize_t n = ::read(pipe.reader.fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            received.append(chunk, static_cast<std::size_t>(n));
        }
    });
    int error = 0;
    const bool written = platform::device_write(pipe.writer.fd, text.data(), text.size(), &error);
    done.store(true);
    pipe.writer.reset(-1);
    reader.join();

    EXPECT_GT(interruptions.load(), 1);
    EXPECT_TRUE(written) << "error " << error;
    EXPECT_EQ(received.size(), text.size());
    EXPECT_TRUE(received == text);
}

// A non-blocking pipe that fills up is waited for, not a failure: a slow
// reader still gets every byte.
TEST(DeviceWrite, NonBlockingPipeWaitsForTheReader) {
    SmallPipe pipe;
    ASSERT_GE(pipe.writer.fd, 0);
    ASSERT_EQ(::fcntl(pipe.writer.fd, F_SETFL, ::fcntl(pipe.writer.fd, F_GETFL) | O_NONBLOCK), 0);

    const std::string text = test_texts::pattern(64 * 1024);
    std::string received;
    std::thread reader([&] {
        char chunk[500];
        for (;;) {
            ::usleep(200);
            const ssize_t n = ::read(pipe.reader.fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            received.append(chunk, static_cast<std::size_t>(n));
        }
    });
    int error = 0;
    const bool written = platform::device_write(pipe.writer.fd, text.data(), text.size(), &error);
    pipe.writer.reset(-1);
    reader.join();

    EXPECT_TRUE(written) << "error " << error;
    EXPECT_TRUE(received == text) << received.size() << " bytes received";
}

// --- a writing thread's own table of handles --------------------------------

// Whether this system closes a range of handles with one call (Linux 5.9 on;
// an emulator may lack it): closing an empty range then succeeds.
bool ranges_close_here() {
#ifdef SYS_close_range
    return ::syscall(SYS_close_range, ~0u - 1, ~0u, 0u) == 0;
#else
    return false;
#endif
}

bool hung_up(int reader) {
    pollfd end{reader, POLLIN, 0};
    return ::poll(&end, 1, 0) == 1 && (end.revents & POLLHUP) != 0;
}

// A thread that keeps only its output handles writes to the same open file,
// every other thread keeps every handle, and the thread's own table holds
// the output and the error output and no other: when the rest of the
// process closes a pipe's only writing end, below or above the kept handle,
// the reader sees the pipe end at once. A table copied whole would keep both
// ends open until the thread ends (a terminal's controller closed by its
// reader would then never hang up).
TEST(KeepOnlyOutputHandles, TheThreadWritesTheSameFileAndHoldsNoOtherHandle) {
    if (!ranges_close_here()) GTEST_SKIP() << "no close_range here";
    int below[2], out[2], above[2];
    ASSERT_EQ(::pipe(below), 0);
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(above), 0);
    Descriptor below_reader(below[0]), below_writer(below[1]);
    Descriptor out_reader(out[0]), out_writer(out[1]);
    Descriptor above_reader(above[0]), above_writer(above[1]);
    ASSERT_LT(below_writer.fd, out_writer.fd);
    ASSERT_GT(above_writer.fd, out_writer.fd);

    std::mutex lock;
    std::condition_variable changed;
    bool ready = false, written = false, checked = false, others_closed_here = false, errors_kept = false;
    const bool errors_open = ::fcntl(STDERR_FILENO, F_GETFD) >= 0;
    std::thread writer([&] {
        platform::keep_only_output_handles(out_writer.fd);
        int error = 0;
        const bool ok = platform::device_write(out_writer.fd, "from the thread;", 16, &error);
        others_closed_here = ::fcntl(below_reader.fd, F_GETFD) < 0 && ::fcntl(above_reader.fd, F_GETFD) < 0;
        errors_kept = ::fcntl(STDERR_FILENO, F_GETFD) >= 0;
        std::unique_lock<std::mutex> held(lock);
        ready = true;
        written = ok;
        changed.notify_all();
        changed.wait(held, [&] { return checked; });
    });
    {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [&] { return ready; });
    }
    // The thread lives on, waiting: only its table can still hold the ends.
    below_writer.reset(-1);
    above_writer.reset(-1);
    EXPECT_TRUE(hung_up(below_reader.fd)) << "the thread's table holds a handle below the kept one";
    EXPECT_TRUE(hung_up(above_reader.fd)) << "the thread's table holds a handle above the kept one";
    int error = 0;
    EXPECT_TRUE(platform::device_write(out_writer.fd, " and from the rest", 18, &error)) << error;
    EXPECT_GE(::fcntl(below_reader.fd, F_GETFD), 0) << "a handle of the process was closed for all";
    {
        std::lock_guard<std::mutex> held(lock);
        checked = true;
    }
    changed.notify_all();
    writer.join();

    EXPECT_TRUE(written);
    EXPECT_TRUE(others_closed_here);
    if (errors_open) {
        EXPECT_TRUE(errors_kept) << "the thread's error output was closed";
    }
    out_writer.reset(-1);
    std::string received;
    char chunk[64];
    for (ssize_t n; (n = ::read(out_reader.fd, chunk, sizeof chunk)) > 0;) received.append(chunk, static_cast<std::size_t>(n));
    EXPECT_EQ(received, "from the thread; and from the rest");
}

}  // namespace
