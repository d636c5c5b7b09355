// The device writes of a long run, made by a thread of their own once the
// run has made writes_before_writer of them: the same writes in size, order
// and bytes as the printing thread makes alone; after a failed write none
// more, the stream failed by that write's error, and the printer stopped
// within a queue's length of writes.

#include "program/device_writes.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/standard_output.hpp"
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

TEST(DeviceWritesTest, TheWriterThreadMakesTheSameWrites) {
    const TemporaryFile alone;
    const TemporaryFile with_writer;
    const Printed reference = print_lines(alone.handle(), false);
    const Printed printed = print_lines(with_writer.handle(), true);
    ASSERT_EQ(reference.status, 0);
    ASSERT_EQ(printed.status, 0);
    ASSERT_GT(reference.sizes.size(), program::writes_before_writer + 1000u);
    EXPECT_EQ(reference.on_other_threads, 0u);
    // Every write after the first writes_before_writer on the writer thread.
    EXPECT_EQ(printed.on_other_threads, printed.sizes.size() - program::writes_before_writer);
    EXPECT_TRUE(printed.sizes == reference.sizes);
    EXPECT_TRUE(with_writer.content() == alone.content());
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

}  // namespace
