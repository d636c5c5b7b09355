// The program as a Windows process: the real elimit.exe (and its
// limited-rows build) started with CreateProcess on handles made here: a
// disk file, pipes, the null device, no handle at all. What is checked is
// what a user sees: the bytes on standard output, how they arrive, standard
// error and the exit status.

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "program/run.hpp"
#include "report/report_stream.hpp"
#include "tests/expected_texts.hpp"
#include "tests/temporary_file.hpp"
#include "tests/windows/handles.hpp"
#include "tests/windows/processes.hpp"

namespace {

using namespace test_processes;
using test_handles::Owned;
using test_handles::Pipe;
using Sizes = std::vector<std::size_t>;

// The banner as the device receives it, and the first row line.
const std::string banner = test_texts::with_cr_lf(test_texts::banner);
const std::string first_row = test_texts::with_cr_lf(test_texts::first_row_line);

// What the program writes for the given number of rows, as computed here in
// the test's own process.
std::string expected_output(std::uint64_t rows) {
    test_files::TemporaryFile file;
    report::ReportStream stream{};
    report::set_up(stream, file.handle());
    EXPECT_EQ(program::run(stream, rows), 0);
    EXPECT_EQ(report::final_flush(stream), 0);
    return file.content();
}

Sizes sizes_of(const std::vector<std::size_t>& ends) {
    Sizes sizes;
    std::size_t start = 0;
    for (std::size_t end : ends) {
        sizes.push_back(end - start);
        start = end;
    }
    return sizes;
}

// --- normal ends ------------------------------------------------------------------

enum class Output { disk_file, pipe, message_pipe };

struct NormalCase {
    const char* name;
    Output output;
};

// 25 rows: the banner and rows 1 to 9 flushed by row 10, rows 10 to 19 by row
// 20, the final flush of rows 20 to 25. Every byte arrives, in that order; a
// pipe in message mode shows the device writes themselves.
TEST(WindowsProgram, NormalEndWritesEveryByte) {
    constexpr int rows = 25;
    const std::string expected = expected_output(rows);
    ASSERT_EQ(expected.compare(0, banner.size(), banner), 0);
    ASSERT_EQ(expected.compare(banner.size(), first_row.size(), first_row), 0);
    const NormalCase cases[] = {
        {"disk file", Output::disk_file},
        {"anonymous pipe", Output::pipe},
        {"message pipe", Output::message_pipe},
    };
    for (const NormalCase& c : cases) {
        test_files::TemporaryFile file;
        test_files::TemporaryFile error;
        Pipe pipe;
        switch (c.output) {
            case Output::disk_file: ASSERT_TRUE(file.is_open()); break;
            case Output::pipe: ASSERT_TRUE(test_handles::open_pipe(pipe)); break;
            case Output::message_pipe: ASSERT_TRUE(test_handles::open_message_pipe(pipe)); break;
        }
        const HANDLE output = c.output == Output::disk_file ? file.handle() : pipe.write.get();
        Process process;
        ASSERT_TRUE(process.start({limited_path, std::to_string(rows), output, error.handle()}));
        std::string written;
        std::vector<std::size_t> read_ends;
        if (c.output != Output::disk_file) {
            pipe.write.reset();
            written = test_handles::read_to_end(pipe.read.get(), &read_ends);
        }
        const std::optional<DWORD> status = process.wait();
        if (c.output == Output::disk_file) written = file.content();
        EXPECT_EQ(status, std::optional<DWORD>{0}) << c.name << ": " << describe(status);
        EXPECT_EQ(error.content(), "") << c.name;
        EXPECT_TRUE(written == expected) << c.name << ": " << written.size() << " bytes, " << expected.size()
                                         << " expected";
        if (c.output == Output::message_pipe) {
            EXPECT_EQ(sizes_of(read_ends), (Sizes{511, 8, 490, 294})) << c.name;
        }
    }
}

TEST(WindowsProgram, NullDeviceAsOutputEndsNormally) {
    Owned null_device(test_handles::open_null_device());
    test_files::TemporaryFile error;
    ASSERT_TRUE(null_device.is_open());
    Process process;
    ASSERT_TRUE(process.start({limited_path, "5", null_device.get(), error.handle()}));
    const std::optional<DWORD> status = process.wait();
    EXPECT_EQ(status, std::optional<DWORD>{0}) << describe(status);
    EXPECT_EQ(error.content(), "");
}

// The command line is never read: whatever it holds, the output starts the
// same (the banner and rows 1 to 9, the first two device writes to a pipe).
TEST(WindowsProgram, CommandLineChangesNothing) {
    const std::string reference = expected_output(9);
    const char* const command_lines[] = {"", "--help", "/?", "-n 5 -- -", "\"two words\" \"\" \"\\\"quoted\\\"\"",
                                         "\x82\xCC\x8E\x9E"};
    for (const char* arguments : command_lines) {
        Pipe pipe;
        ASSERT_TRUE(test_handles::open_pipe(pipe));
        test_files::TemporaryFile error;
        Process process;
        ASSERT_TRUE(process.start({elimit_path, arguments, pipe.write.get(), error.handle()}));
        pipe.write.reset();
        const std::string received = test_handles::read_exactly(pipe.read.get(), reference.size());
        EXPECT_TRUE(received == reference) << "[" << arguments << "]: " << received.size() << " bytes";
        EXPECT_EQ(error.content(), "") << "[" << arguments << "]";
    }
}

// --- failed writes ----------------------------------------------------------------

enum class Target { no_handle, invalid_handle, read_only_file };

struct FailureCase {
    const char* name;
    Target target;
    int rows;  // for the limited program, or 0 for the real one
    DWORD code;
};

// The first failed device write stops the run with one line on standard
// error, "elimit: write error: " and the system's text for the code, and
// exit status 1.
TEST(WindowsProgram, FailedWriteStopsTheRunWithOneLineAndStatusOne) {
    const FailureCase cases[] = {
        // The flush made by row 10 fails.
        {"no handle", Target::no_handle, 0, ERROR_INVALID_HANDLE},
        {"invalid handle", Target::invalid_handle, 0, ERROR_INVALID_HANDLE},
        {"file open for reading", Target::read_only_file, 0, ERROR_ACCESS_DENIED},
        // Three rows stay in the stream buffer until the final flush, which fails.
        {"final flush, no handle", Target::no_handle, 3, ERROR_INVALID_HANDLE},
    };
    for (const FailureCase& c : cases) {
        Owned read_only;
        HANDLE output = nullptr;
        switch (c.target) {
            case Target::no_handle: output = test_handles::no_handle(); break;
            case Target::invalid_handle: output = INVALID_HANDLE_VALUE; break;
            case Target::read_only_file:
                read_only.reset(CreateFileA(elimit_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            0, nullptr));
                ASSERT_TRUE(read_only.is_open()) << c.name;
                output = read_only.get();
                break;
        }
        test_files::TemporaryFile error;
        Process process;
        const Launch launch = c.rows == 0 ? Launch{elimit_path, "", output, error.handle()}
                                          : Launch{limited_path, std::to_string(c.rows), output, error.handle()};
        ASSERT_TRUE(process.start(launch)) << c.name;
        const std::optional<DWORD> status = process.wait();
        EXPECT_EQ(status, std::optional<DWORD>{1}) << c.name << ": " << describe(status);
        EXPECT_EQ(error.content(), "elimit: write error: " + test_handles::error_text(c.code) + "\r\n") << c.name;
    }
}

// Like "elimit | more" whose reader stops after 100 bytes: there is no
// signal on this system, so the next write fails and ends the run promptly,
// with one line naming the pipe's error.
TEST(WindowsProgram, PipeWhoseReaderIsGoneEndsTheRunWithStatusOne) {
    Pipe pipe;
    ASSERT_TRUE(test_handles::open_pipe(pipe));
    test_files::TemporaryFile error;
    Process process;
    ASSERT_TRUE(process.start({elimit_path, "", pipe.write.get(), error.handle()}));
    pipe.write.reset();
    const std::string received = test_handles::read_exactly(pipe.read.get(), 100);
    EXPECT_EQ(received, (banner + first_row).substr(0, 100));
    pipe.read.reset();
    const std::optional<DWORD> status = process.wait();
    EXPECT_EQ(status, std::optional<DWORD>{1}) << describe(status);

    const std::string line = error.content();
    bool known = false;
    for (DWORD code : {ERROR_BROKEN_PIPE, ERROR_NO_DATA, ERROR_PIPE_NOT_CONNECTED}) {
        known = known || line == "elimit: write error: " + test_handles::error_text(code) + "\r\n";
    }
    EXPECT_TRUE(known) << line;
}

}  // namespace
