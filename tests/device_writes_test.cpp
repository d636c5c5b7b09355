// The device writes of a long run, made by a thread of their own once the
// run has made writes_before_writer of them, on a file's stream buffer as on
// a character device's one write a row line: the same writes in size, order
// and bytes as the printing thread makes alone; after a failed write none
// more, the stream failed by that write's error, and the printer stopped
// within a queue's length of writes.

#include "program/device_writes.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/standard_output.hpp"
#include "tests/descriptors.hpp"
#include "report/report_stream.hpp"
#include "tests/temporary_file.hpp"

namespace {

using test_files::TemporaryFile;

// Each device write as offered, and whether the printing thread made it.
struct Observed {
    std::mutex lock;
    std::thread::id printer;
    std::vector<std::size_t> sizes;
    std::size_t on_other_threads = 0;
};
Observed observed;

void observe(platform::Handle, const char*, std::size_t count) {
    const std::lock_guard<std::mutex> held(observed.lock);
    observed.sizes.push_back(count);
    if (std::this_thread::get_id() != observed.printer) ++observed.on_other_threads;
}

struct Observing {
    Observing() {
        const std::lock_guard<std::mutex> held(observed.lock);
        observed.printer = std::this_thread::get_id();
        observed.sizes.clear();
        observed.on_other_threads = 0;
        platform::observe_device_writes(observe);
    }
    ~Observing() { platform::observe_device_writes(nullptr); }
    Observing(const Observing&) = delete;
    Observing& operator=(const Observing&) = delete;
};

// Row line k of a made-up run: s grows, e runs through varied digits, so
// that lines differ in length as the run's do.
std::size_t device_line(std::uint64_t k, char* text) {
    const double s = static_cast<double>((k + 1) * 1000000);
    const double e = 2.718281828459045 - static_cast<double>(k % 9973) * 1e-13;
    return report::compose_device_row_line(s, e, text);
}

constexpr std::uint64_t line_count = 60000;  // some 6,000 writes

struct Printed {
    std::vector<std::size_t> sizes;
    std::size_t on_other_threads;
    std::uint64_t lines;  // printed before a print failed, or all
    int status;           // 0, or -1 when the final flush or the writer failed
    int write_error;
};

// The banner and the lines through a stream on handle, with its device
// writes attached to a DeviceWrites or not.
Printed print_lines(int handle, bool attached) {
    const Observing observing;
    report::ReportStream stream{};
    report::set_up(stream, handle);
    program::DeviceWrites writes;
    if (attached) program::attach(writes, stream);
    Printed printed{};
    bool going = report::print_banner(stream) >= 0;
    char text[report::device_row_line_capacity];
    for (; going && printed.lines < line_count; ++printed.lines) {
        going = report::print_device_line(stream, text, device_line(printed.lines, text)) >= 0;
    }
    printed.status = report::final_flush(stream);
    if (attached && !program::finish(writes, stream)) printed.status = -1;
    printed.write_error = stream.write_error;
    const std::lock_guard<std::mutex> held(observed.lock);
    printed.sizes = observed.sizes;
    printed.on_other_threads = observed.on_other_threads;
    return printed;
}

// A pseudo-terminal whose controller a thread reads while the lines are
// printed: until the device is closed, or until it has read `limit` bytes,
// when it closes the controller and every later write to the device fails
// (EIO).
struct ReadTerminal {
    static constexpr std::size_t no_limit = std::numeric_limits<std::size_t>::max();
    test_descriptors::Terminal terminal = test_descriptors::open_terminal();
    std::string shown;
    std::thread reader;

    explicit ReadTerminal(std::size_t limit = no_limit) {
        reader = std::thread([this, limit] {
            char bytes[4096];
            while (shown.size() < limit) {
                const ssize_t got = ::read(terminal.controller, bytes, std::min(sizeof bytes, limit - shown.size()));
                if (got <= 0) break;
                shown.append(bytes, static_cast<std::size_t>(got));
            }
            if (limit != no_limit) ::close(std::exchange(terminal.controller, -1));
        });
    }
    // What the terminal showed, once the device is closed.
    std::string finish() {
        ::close(std::exchange(terminal.device, -1));
        reader.join();
        if (terminal.controller >= 0) ::close(terminal.controller);
        return shown;
    }
    ReadTerminal(const ReadTerminal&) = delete;
    ReadTerminal& operator=(const ReadTerminal&) = delete;
};

enum class Output { file, null_device, terminal };

// The lines printed on a new output of the kind, and what it holds after.
struct PrintedOn {
    Printed printed;
    std::string content;  // none for the null device
};

PrintedOn print_on(Output output, bool attached) {
    PrintedOn on;
    if (output == Output::file) {
        const TemporaryFile file;
        on.printed = print_lines(file.handle(), attached);
        on.content = file.content();
    } else if (output == Output::null_device) {
        const test_descriptors::Descriptor null_device(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        EXPECT_GE(null_device.fd, 0);
        on.printed = print_lines(null_device.fd, attached);
    } else {
        ReadTerminal terminal;
        EXPECT_GE(terminal.terminal.device, 0);
        on.printed = print_lines(terminal.terminal.device, attached);
        on.content = terminal.finish();
    }
    return on;
}

struct SameWritesCase {
    const char* name;
    Output output;
};

// A file's stream buffer, and a character device's write a row line: the
// writer thread makes every write after the first writes_before_writer, the
// same writes in size and order as the printing thread alone makes, and the
// device gets the same bytes.
TEST(DeviceWritesTest, TheWriterThreadMakesTheSameWrites) {
    const SameWritesCase cases[] = {
        {"a file", Output::file},
        {"the null device", Output::null_device},
        {"a terminal", Output::terminal},
    };
    for (const SameWritesCase& c : cases) {
        const PrintedOn alone = print_on(c.output, false);
        const PrintedOn with_writer = print_on(c.output, true);
        const Printed& reference = alone.printed;
        const Printed& printed = with_writer.printed;
        ASSERT_EQ(reference.status, 0) << c.name;
        ASSERT_EQ(printed.status, 0) << c.name;
        ASSERT_GT(reference.sizes.size(), program::writes_before_writer + 1000u) << c.name;
        EXPECT_EQ(reference.on_other_threads, 0u) << c.name;
        // Every write after the first writes_before_writer on the writer thread.
        EXPECT_EQ(printed.on_other_threads, printed.sizes.size() - program::writes_before_writer) << c.name;
        EXPECT_TRUE(printed.sizes == reference.sizes) << c.name;
        EXPECT_TRUE(with_writer.content == alone.content) << c.name;
        if (c.output != Output::file) {
            // Unbuffered: the banner's two writes, then one a line.
            EXPECT_EQ(printed.sizes.size(), 2 + line_count) << c.name;
        }
    }
}

// A file that may grow to `limit` bytes (past the first
// writes_before_writer writes, some 2 MB, and short of the whole text, some
// 2.9 MB): the write that crosses the limit fails with EFBIG once the file
// holds limit bytes, and that write is the last one offered.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t limit) {
        previous_signal = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = limit;
        set = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previous_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    rlimit previous{};
    void (*previous_signal)(int);
    bool set = false;
};

TEST(DeviceWritesTest, AfterAFailedWriteTheWriterMakesNoOtherAndThePrinterStops) {
    const TemporaryFile alone;
    ASSERT_EQ(print_lines(alone.handle(), false).status, 0);
    const std::string whole = alone.content();
    for (const std::size_t limit : {std::size_t{2300000}, std::size_t{2700001}}) {
        const TemporaryFile file;
        Printed printed;
        {
            const FileSizeLimit limited(limit);
            ASSERT_TRUE(limited.set);
            printed = print_lines(file.handle(), true);
        }
        EXPECT_EQ(printed.status, -1) << limit;
        EXPECT_EQ(printed.write_error, EFBIG) << limit;
        EXPECT_GT(printed.on_other_threads, 0u) << limit << ": the writer thread never ran";
        ASSERT_FALSE(printed.sizes.empty());
        // The failed write is the last one offered: the ones before it fit.
        std::size_t before_last = 0;
        for (std::size_t i = 0; i + 1 < printed.sizes.size(); ++i) before_last += printed.sizes[i];
        EXPECT_LE(before_last, limit) << limit;
        EXPECT_GT(before_last + printed.sizes.back(), limit) << limit << ": writes after the failed one";
        const std::string content = file.content();
        EXPECT_EQ(content.size(), limit);
        EXPECT_TRUE(whole.compare(0, content.size(), content) == 0) << limit;
        // The printer learns of the failure within the queue's length of
        // writes, some ten lines each, and stops there.
        EXPECT_LT(printed.lines, limit / 49 + 11 * (pipeline::queue_length + 2)) << limit;
    }
}

// A terminal that goes away while the writer thread makes its writes (its
// controller closed after some 10,000 and 40,000 row lines): the write that
// meets it fails with EIO and is the last one offered, the stream is failed
// by it, and the printer stops within a queue's length of lines; the
// terminal showed a prefix of the text.
TEST(DeviceWritesTest, AFailedWriteOnATerminalStopsThePrinter) {
    const PrintedOn whole = print_on(Output::file, false);
    ASSERT_EQ(whole.printed.status, 0);
    for (const std::size_t limit : {std::size_t{500000}, std::size_t{2000001}}) {
        ReadTerminal terminal(limit);
        ASSERT_GE(terminal.terminal.device, 0);
        const Printed printed = print_lines(terminal.terminal.device, true);
        const std::string shown = terminal.finish();
        EXPECT_EQ(printed.status, -1) << limit;
        EXPECT_EQ(printed.write_error, EIO) << limit;
        EXPECT_GT(printed.on_other_threads, 0u) << limit << ": the writer thread never ran";
        ASSERT_FALSE(printed.sizes.empty()) << limit;
        std::size_t before_last = 0;
        for (std::size_t i = 0; i + 1 < printed.sizes.size(); ++i) before_last += printed.sizes[i];
        // The terminal showed what it read before it went: no more than the
        // writes before the failed one gave it.
        EXPECT_EQ(shown.size(), limit) << limit;
        EXPECT_LE(shown.size(), before_last) << limit;
        EXPECT_TRUE(whole.content.compare(0, shown.size(), shown) == 0) << limit;
        // One write a line after the banner's two: the printer stopped
        // within the queue's length of lines after the failed write.
        EXPECT_LE(printed.lines, printed.sizes.size() + pipeline::queue_length + 2) << limit;
        EXPECT_LT(printed.lines, line_count) << limit;
    }
}

}  // namespace
