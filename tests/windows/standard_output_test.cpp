// The Windows standard-output layer and the report stream on real handles:
// how each kind of handle is classified, what a failed WriteFile reports,
// a full non-blocking pipe, the device writes of the banner and the row
// lines on the null device (written at once), a disk file and pipes
// (gathered in the stream buffer), and that the first failed write is the
// last. Also the line on standard error and the usable CPUs.

#include <gtest/gtest.h>

#include <windows.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/cpus.hpp"
#include "platform/error_output.hpp"
#include "platform/standard_output.hpp"
#include "report/report_stream.hpp"
#include "tests/expected_texts.hpp"
#include "tests/stream_cases.hpp"
#include "tests/temporary_file.hpp"
#include "tests/windows/handles.hpp"

namespace {

using namespace std::chrono_literals;
using test_handles::Owned;
using test_handles::Pipe;

using stream_cases::device_writes;
using stream_cases::joined;
using stream_cases::Sizes;

// A handle value that was open a moment ago and is closed now.
HANDLE closed_handle() {
    HANDLE handle = test_handles::open_null_device();
    CloseHandle(handle);
    return handle;
}

// --- classification -------------------------------------------------------------

enum class Kind { disk_file, read_only_file, pipe, message_pipe, null_device, no_handle, invalid_handle, closed };

struct Opened {
    test_files::TemporaryFile file;
    Owned handle;
    Pipe pipe;
};

// A handle of the given kind; opened keeps it, and any other end, open.
HANDLE open_kind(Kind kind, Opened& opened) {
    switch (kind) {
        case Kind::disk_file: return opened.file.handle();
        case Kind::read_only_file: {
            char path[MAX_PATH + 1];
            if (GetModuleFileNameA(nullptr, path, sizeof path) == 0) return INVALID_HANDLE_VALUE;
            opened.handle.reset(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
            return opened.handle.get();
        }
        case Kind::pipe: test_handles::open_pipe(opened.pipe); return opened.pipe.write.get();
        case Kind::message_pipe: test_handles::open_message_pipe(opened.pipe); return opened.pipe.write.get();
        case Kind::null_device: opened.handle.reset(test_handles::open_null_device()); return opened.handle.get();
        case Kind::no_handle: return test_handles::no_handle();
        case Kind::invalid_handle: return INVALID_HANDLE_VALUE;
        case Kind::closed: return closed_handle();
    }
    return INVALID_HANDLE_VALUE;
}

struct ClassCase {
    const char* name;
    Kind kind;
    bool character_device;
};

TEST(WindowsStandardOutput, OnlyCharacterDevicesCount) {
    const ClassCase cases[] = {
        {"disk file", Kind::disk_file, false},
        {"file open for reading", Kind::read_only_file, false},
        {"anonymous pipe", Kind::pipe, false},
        {"message pipe", Kind::message_pipe, false},
        {"NUL", Kind::null_device, true},
        {"no handle", Kind::no_handle, false},
        {"invalid handle", Kind::invalid_handle, false},
        {"closed handle", Kind::closed, false},
    };
    for (const ClassCase& c : cases) {
        Opened opened;
        const HANDLE handle = open_kind(c.kind, opened);
        if (c.kind != Kind::no_handle && c.kind != Kind::invalid_handle && c.kind != Kind::closed) {
            ASSERT_TRUE(handle != nullptr && handle != INVALID_HANDLE_VALUE) << c.name;
        }
        EXPECT_EQ(platform::is_character_device(handle), c.character_device) << c.name;
    }
}

// --- failed writes ----------------------------------------------------------------

struct FailureCase {
    const char* name;
    Kind kind;
    bool close_reader;
    DWORD expected;  // 0: one of the codes of a pipe without reader
};

TEST(WindowsDeviceWrite, FailureGivesTheSystemsCode) {
    const FailureCase cases[] = {
        {"no handle", Kind::no_handle, false, ERROR_INVALID_HANDLE},
        {"invalid handle", Kind::invalid_handle, false, ERROR_INVALID_HANDLE},
        {"closed handle", Kind::closed, false, ERROR_INVALID_HANDLE},
        {"file open for reading", Kind::read_only_file, false, ERROR_ACCESS_DENIED},
        {"pipe without reader", Kind::pipe, true, 0},
        {"message pipe without reader", Kind::message_pipe, true, 0},
    };
    const std::string text(100, 'x');
    for (const FailureCase& c : cases) {
        Opened opened;
        const HANDLE handle = open_kind(c.kind, opened);
        if (c.close_reader) opened.pipe.read.reset();
        int error = 0;
        EXPECT_FALSE(platform::device_write(handle, text.data(), text.size(), &error)) << c.name;
        if (c.expected != 0) {
            EXPECT_EQ(static_cast<DWORD>(error), c.expected) << c.name;
        } else {
            EXPECT_TRUE(test_handles::is_gone_reader_error(static_cast<DWORD>(error))) << c.name << ": " << error;
        }
    }
}

// A pipe in non-blocking mode (PIPE_NOWAIT) that is full takes nothing and
// says so with a count of 0: the write waits for the reader, who gets every
// byte, and fails only when the reader goes.
TEST(WindowsDeviceWrite, FullNonBlockingPipeIsWaitedFor) {
    for (const bool reader_leaves : {false, true}) {
        Pipe pipe;
        ASSERT_TRUE(test_handles::open_pipe(pipe, 4096));
        DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
        ASSERT_TRUE(SetNamedPipeHandleState(pipe.write.get(), &mode, nullptr, nullptr));
        // Fill the pipe.
        std::string filling;
        for (;;) {
            DWORD written = 0;
            const char byte = 'f';
            if (!WriteFile(pipe.write.get(), &byte, 1, &written, nullptr) || written == 0) break;
            filling += byte;
        }
        ASSERT_FALSE(filling.empty());

        const std::string text = test_texts::pattern(40000);
        std::string received;
        std::thread reader([&] {
            std::this_thread::sleep_for(50ms);
            if (reader_leaves) {
                pipe.read.reset();
                return;
            }
            char chunk[300];
            DWORD got = 0;
            while (ReadFile(pipe.read.get(), chunk, sizeof chunk, &got, nullptr)) {
                received.append(chunk, got);
                std::this_thread::sleep_for(1ms);
            }
        });
        int error = 0;
        bool written = true;
        for (std::size_t at = 0; at < text.size() && written; at += 500) {
            // The report stream's writes are at most 512 bytes.
            written = platform::device_write(pipe.write.get(), text.data() + at, 500, &error);
        }
        pipe.write.reset();
        reader.join();
        if (reader_leaves) {
            EXPECT_FALSE(written);
            EXPECT_TRUE(test_handles::is_gone_reader_error(static_cast<DWORD>(error))) << error;
        } else {
            EXPECT_TRUE(written) << "error " << error;
            EXPECT_TRUE(received == filling + text) << received.size() << " bytes received";
        }
    }
}

// --- the report stream on handles -------------------------------------------------

using WindowsReportStream = stream_cases::Recording;

enum class Shown { null_device, disk_file, message_pipe };

// The null device, a character device, is written at once; a disk file and
// a pipe gather the text in the stream buffer. Each device write, its size
// and its bytes, at the print that makes it: a pipe in message mode keeps
// each write one message, a file shows its new bytes.
TEST_F(WindowsReportStream, EachDeviceGetsTheWritesOfItsScenario) {
    const stream_cases::ScenarioCase<Shown> cases[] = {
        {"NUL", Shown::null_device, stream_cases::unbuffered},
        {"disk file", Shown::disk_file, stream_cases::buffered},
        {"message pipe", Shown::message_pipe, stream_cases::buffered},
    };
    for (const stream_cases::ScenarioCase<Shown>& c : cases) {
        device_writes.clear();
        test_files::TemporaryFile file;
        Owned null_device;
        Pipe pipe;
        std::size_t seen = 0;
        stream_cases::DeviceView view{false, false, nullptr};
        switch (c.device) {
            case Shown::null_device:
                null_device.reset(test_handles::open_null_device());
                ASSERT_TRUE(null_device.is_open()) << c.name;
                report::set_up(stream, null_device.get());
                break;
            case Shown::disk_file:
                ASSERT_TRUE(file.is_open()) << c.name;
                report::set_up(stream, file.handle());
                view = stream_cases::file_view(file, seen);
                break;
            case Shown::message_pipe:
                ASSERT_TRUE(test_handles::open_message_pipe(pipe)) << c.name;
                report::set_up(stream, pipe.write.get());
                view = {true, true, [&](std::size_t) { return test_handles::take_messages(pipe.read.get()); }};
                break;
        }
        stream_cases::run_scenario(stream, c.scenario, view, c.name);
    }
}

enum class Target { no_handle, invalid_handle, pipe_without_reader, unbuffered_pipe, buffered_pipe };

struct StreamFailureCase {
    const char* name;
    Target target;
    std::size_t failing_write;  // the write at which the pipe's reader goes, or 0
    Sizes attempted;            // every device write the stream makes, the failed one last
    DWORD error;                // 0: one of the codes of a pipe without reader
    int failing_print;          // 0 for the banner, k for row k
};

// The banner and rows 1 to 60, then the final flush. The first device write
// that fails is the stream's last: the print it belongs to and every later
// one return -1, the final flush too, the rest of a flush is not attempted,
// and the stream keeps the system's code of that write. The reader got what
// the writes before it carried. No signal on this system: a pipe whose
// reader has gone fails the write.
TEST_F(WindowsReportStream, FirstFailedWriteIsTheLast) {
    const StreamFailureCase cases[] = {
        // Buffered: the flush at row 10 makes writes of 511 and 8, every
        // tenth row after it one of 490.
        {"no handle", Target::no_handle, 0, {511}, ERROR_INVALID_HANDLE, 10},
        {"invalid handle", Target::invalid_handle, 0, {511}, ERROR_INVALID_HANDLE, 10},
        {"pipe without reader", Target::pipe_without_reader, 0, {511}, 0, 10},
        {"buffered pipe, the first write", Target::buffered_pipe, 1, {511}, 0, 10},
        {"buffered pipe, the rest of the first flush", Target::buffered_pipe, 2, {511, 8}, 0, 10},
        {"buffered pipe, the fifth write (row 40)", Target::buffered_pipe, 5, {511, 8, 490, 490, 490}, 0, 40},
        // Unbuffered, as without a stream buffer: the banner goes out as 82
        // and 4 bytes, a row line as 48.
        {"unbuffered pipe, the first write", Target::unbuffered_pipe, 1, {82}, 0, 0},
        {"unbuffered pipe, the banner's second write", Target::unbuffered_pipe, 2, {82, 4}, 0, 0},
        {"unbuffered pipe, the fifth write (row 3)", Target::unbuffered_pipe, 5, {82, 4, 48, 48, 48}, 0, 3},
    };
    for (const StreamFailureCase& c : cases) {
        device_writes.clear();
        Pipe pipe;
        ASSERT_TRUE(test_handles::open_pipe(pipe, 1 << 16)) << c.name;
        if (c.target == Target::pipe_without_reader) pipe.read.reset();
        const HANDLE handle = c.target == Target::no_handle        ? test_handles::no_handle()
                              : c.target == Target::invalid_handle ? INVALID_HANDLE_VALUE
                                                                   : pipe.write.get();
        report::set_up(stream, handle);
        ASSERT_NE(stream.buffer, nullptr) << c.name;
        if (c.target == Target::unbuffered_pipe) {
            // The stream as it is when its buffer cannot be allocated.
            std::free(stream.buffer);
            stream.buffer = nullptr;
        }
        // What the reader has received so far is taken, and the reader goes.
        std::string received;
        stream_cases::failing = {c.failing_write, [&](platform::Handle) {
                                     for (const std::string& message : test_handles::take_messages(pipe.read.get())) {
                                         received += message;
                                     }
                                     pipe.read.reset();
                                 }};

        const stream_cases::FailedRun run = stream_cases::print_until_the_end(stream, c.name);
        stream_cases::failing = {};

        stream_cases::expect_first_failure_is_the_last(stream, run, c.attempted, c.failing_print, c.name);
        const auto code = static_cast<DWORD>(stream.write_error);
        if (c.error != 0) {
            EXPECT_EQ(code, c.error) << c.name;
        } else {
            EXPECT_TRUE(test_handles::is_gone_reader_error(code)) << c.name << ": " << code;
        }
        if (c.failing_write != 0) {
            EXPECT_TRUE(received == joined(device_writes, c.attempted.size() - 1)) << c.name;
        }
    }
}

// --- the line on standard error -------------------------------------------------------

// The system's text for a code, without its line end: the text of this
// system in English, wine's or that of Windows itself, asked for in English
// so that another language of the user's does not change it.
TEST(WindowsErrorOutput, SystemTextIsOneLine) {
    struct TextCase {
        DWORD code;
        const char* wine_text;
        const char* windows_text;
    };
    const TextCase cases[] = {
        {ERROR_ACCESS_DENIED, "Access denied.", "Access is denied."},
        {ERROR_DISK_FULL, "Disk full.", "There is not enough space on the disk."},
        {ERROR_INVALID_HANDLE, "Invalid handle.", "The handle is invalid."},
        {ERROR_BROKEN_PIPE, "Broken pipe.", "The pipe has been ended."},
        {ERROR_NO_DATA, "Pipe closed.", "The pipe is being closed."},
        // Codes without a text are named by their number.
        {0, "unknown error", "unknown error"},
        {0x2000ABCD, "unknown error 536914893", "unknown error 536914893"},
    };
    const LANGID previous = GetThreadUILanguage();
    SetThreadUILanguage(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    for (const TextCase& c : cases) {
        char text[256];
        const std::size_t length = platform::system_error_text(static_cast<int>(c.code), text, sizeof text);
        const std::string got(text, length);
        EXPECT_TRUE(got == c.wine_text || got == c.windows_text) << c.code << ": \"" << got << "\"";
    }
    SetThreadUILanguage(previous);
    // A small area takes the start of the text.
    char small[6];
    EXPECT_EQ(platform::system_error_text(0, small, sizeof small), sizeof small);
    EXPECT_EQ(std::string(small, sizeof small), "unknow");
}

TEST(WindowsErrorOutput, ErrorLineEndsInCrLf) {
    test_files::TemporaryFile file;
    ASSERT_TRUE(file.is_open());
    const HANDLE previous = GetStdHandle(STD_ERROR_HANDLE);
    ASSERT_TRUE(SetStdHandle(STD_ERROR_HANDLE, file.handle()));
    const std::string text = "elimit: write error: the device has gone";
    platform::write_error_line(text.data(), text.size());
    SetStdHandle(STD_ERROR_HANDLE, previous);
    EXPECT_EQ(file.content(), text + "\r\n");
}

// --- usable CPUs ------------------------------------------------------------------------

// The process's affinity mask, not the system's, counts.
TEST(WindowsCpus, TheProcessMaskCounts) {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask));
    EXPECT_EQ(platform::usable_cpus(), static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process_mask))));
    if (std::popcount(static_cast<std::uint64_t>(process_mask)) < 2) GTEST_SKIP() << "one CPU only";

    const DWORD_PTR lowest = process_mask & (~process_mask + 1);
    const DWORD_PTR next = (process_mask & ~lowest) & (~(process_mask & ~lowest) + 1);
    struct MaskCase {
        DWORD_PTR mask;
        unsigned cpus;
    };
    for (const MaskCase& c : {MaskCase{lowest, 1}, MaskCase{lowest | next, 2}}) {
        ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), c.mask));
        EXPECT_EQ(platform::usable_cpus(), c.cpus);
    }
    SetProcessAffinityMask(GetCurrentProcess(), process_mask);
}

}  // namespace
