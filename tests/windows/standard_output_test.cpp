// The Windows standard-output layer and the report stream on real handles:
// how each kind of handle is classified, what a failed WriteFile reports,
// a full non-blocking pipe, and the device writes of the banner and the row
// lines on the null device (written at once), a disk file and pipes
// (gathered in the stream buffer). Also the line on standard error and the
// usable CPUs.

#include <gtest/gtest.h>

#include <windows.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/cpus.hpp"
#include "platform/error_output.hpp"
#include "platform/standard_output.hpp"
#include "report/report_stream.hpp"
#include "tests/temporary_file.hpp"
#include "tests/windows/handles.hpp"

namespace {

using namespace std::chrono_literals;
using test_handles::Owned;
using test_handles::Pipe;
using Sizes = std::vector<std::size_t>;

// --- expected bytes -----------------------------------------------------------

const std::string banner_text =
    "\x91\xCE\x90\x94\x65\x82\xCC\x8B\xDF\x8E\x97\x92\x6C\x0A"
    "\x65\x3D\x6C\x69\x6D\x5B\x73\x81\xA8\x81\x87\x5D\x81\x40\x28\x31\x2B\x31\x2F\x73\x29\x5E\x73\x82"
    "\xC5\x8B\x81\x82\xDF\x82\xE9\x0A"
    "\x92\x41\x82\xB5\x81\x41\x90\xB3\x8A\x6D\x82\xC9\x8B\x81\x82\xDF\x82\xE9\x82\xC9\x82\xCD\x90\x94"
    "\x8E\x9E\x8A\xD4\x82\xA9\x82\xA9\x82\xE9\x0A"
    "\x0A";

// The e of the first row, s = 2,000,000: about 2.71828114926894093.
const double first_e = std::bit_cast<double>(std::uint64_t{0x4005BF0A2FEB8C13});

// Row k printed with s = (k + 1) * 1,000,000 and the first row's e.
long long row_s(int k) { return (k + 1) * 1000000LL; }

std::string row_text(int k) {
    return "s=" + std::to_string(row_s(k)) + ".000000" + "\x82\xCC\x8E\x9E\x81\x40" "e=2.71828114926894093300\n";
}

int print_row(report::ReportStream& stream, int k) {
    return report::print_row_line(stream, static_cast<double>(row_s(k)), first_e);
}

std::string with_cr_lf(const std::string& text) {
    std::string out;
    for (char byte : text) {
        if (byte == '\n') out += '\r';
        out += byte;
    }
    return out;
}

Sizes sizes_of(const std::vector<std::string>& writes) {
    Sizes sizes;
    for (const std::string& write : writes) sizes.push_back(write.size());
    return sizes;
}

std::string joined(const std::vector<std::string>& writes) {
    std::string all;
    for (const std::string& write : writes) all += write;
    return all;
}

// Every device write, as the report stream hands it to the layer.
std::vector<std::string> device_writes;

void record_device_write(platform::Handle, const char* bytes, std::size_t count) {
    device_writes.emplace_back(bytes, count);
}

long long file_size(HANDLE file) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(file, &size) ? size.QuadPart : -1;
}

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

std::string pattern(std::size_t length) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>((i * 7 + i / 251) % 256);
    return text;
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

        const std::string text = pattern(40000);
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

class WindowsReportStream : public ::testing::Test {
protected:
    void SetUp() override {
        device_writes.clear();
        platform::observe_device_writes(record_device_write);
    }
    void TearDown() override {
        platform::observe_device_writes(nullptr);
        if (stream.buffer != nullptr) report::final_flush(stream);
    }
    report::ReportStream stream{};
};

// The null device is a character device: each print goes out at once, the
// banner as 82 and 4 bytes, a row line as one write of 48.
TEST_F(WindowsReportStream, NullDeviceIsWrittenAtOnce) {
    Owned null_device(test_handles::open_null_device());
    ASSERT_TRUE(null_device.is_open());
    report::set_up(stream, null_device.get());
    EXPECT_EQ(stream.buffer, nullptr);

    EXPECT_EQ(report::print_banner(stream), 82);
    EXPECT_EQ(sizes_of(device_writes), (Sizes{82, 4}));
    EXPECT_TRUE(joined(device_writes) == with_cr_lf(banner_text));
    EXPECT_EQ(print_row(stream, 1), 47);
    EXPECT_EQ(print_row(stream, 9), 48);
    EXPECT_EQ(sizes_of(device_writes), (Sizes{82, 4, 48, 49}));
    EXPECT_TRUE(device_writes[2] == with_cr_lf(row_text(1)));
    EXPECT_EQ(stream.write_error, 0);
}

// A disk file gets nothing until the tenth row line, then the banner and
// nine rows as writes of 511 and 8 bytes; ten rows more make one of 490; the
// final flush writes the rest, and the file holds every byte.
TEST_F(WindowsReportStream, DiskFileIsGatheredInTheStreamBuffer) {
    test_files::TemporaryFile file;
    ASSERT_TRUE(file.is_open());
    report::set_up(stream, file.handle());
    ASSERT_NE(stream.buffer, nullptr);

    std::string printed = banner_text;
    report::print_banner(stream);
    for (int k = 1; k <= 9; ++k) {
        print_row(stream, k);
        printed += row_text(k);
    }
    EXPECT_EQ(file_size(file.handle()), 0);
    EXPECT_TRUE(device_writes.empty());

    print_row(stream, 10);
    printed += row_text(10);
    EXPECT_EQ(file_size(file.handle()), 519);
    EXPECT_EQ(sizes_of(device_writes), (Sizes{511, 8}));

    for (int k = 11; k <= 20; ++k) {
        print_row(stream, k);
        printed += row_text(k);
    }
    EXPECT_EQ(sizes_of(device_writes), (Sizes{511, 8, 490}));
    EXPECT_EQ(report::final_flush(stream), 0);
    EXPECT_EQ(sizes_of(device_writes), (Sizes{511, 8, 490, 49}));
    EXPECT_TRUE(file.content() == with_cr_lf(printed)) << file.content().size() << " bytes in the file";
}

// On a pipe the same writes reach the reader: a pipe in message mode keeps
// each write one message.
TEST_F(WindowsReportStream, PipeReceivesTheSameWrites) {
    Pipe pipe;
    ASSERT_TRUE(test_handles::open_message_pipe(pipe));
    report::set_up(stream, pipe.write.get());
    ASSERT_NE(stream.buffer, nullptr);

    std::string printed = banner_text;
    report::print_banner(stream);
    for (int k = 1; k <= 9; ++k) {
        print_row(stream, k);
        printed += row_text(k);
    }
    EXPECT_TRUE(test_handles::take_messages(pipe.read.get()).empty());
    print_row(stream, 10);
    std::vector<std::string> messages = test_handles::take_messages(pipe.read.get());
    EXPECT_EQ(sizes_of(messages), (Sizes{511, 8}));
    EXPECT_TRUE(joined(messages) == with_cr_lf(printed));

    printed = row_text(10);
    for (int k = 11; k <= 20; ++k) {
        print_row(stream, k);
        if (k < 20) printed += row_text(k);
    }
    messages = test_handles::take_messages(pipe.read.get());
    ASSERT_EQ(sizes_of(messages), (Sizes{490}));
    EXPECT_TRUE(messages[0] == with_cr_lf(printed));
    EXPECT_EQ(report::final_flush(stream), 0);
    messages = test_handles::take_messages(pipe.read.get());
    ASSERT_EQ(sizes_of(messages), (Sizes{49}));
    EXPECT_TRUE(messages[0] == with_cr_lf(row_text(20)));
}

// No signal on this system: a pipe whose reader has gone fails each flush,
// which loses the buffer and the row that caused it, and the stream goes on.
TEST_F(WindowsReportStream, PipeWithoutReaderLosesEachFlushAndGoesOn) {
    Pipe pipe;
    ASSERT_TRUE(test_handles::open_pipe(pipe));
    pipe.read.reset();
    report::set_up(stream, pipe.write.get());
    ASSERT_NE(stream.buffer, nullptr);

    report::print_banner(stream);
    for (int k = 1; k <= 32; ++k) {
        EXPECT_EQ(print_row(stream, k) == -1, k == 10 || k == 21 || k == 32) << "row " << k;
    }
    EXPECT_TRUE(stream.error);
    EXPECT_TRUE(test_handles::is_gone_reader_error(static_cast<DWORD>(stream.write_error))) << stream.write_error;
    // Row 32 was dropped with the flush it caused: row 33 waits for the
    // final flush, which fails in turn.
    EXPECT_EQ(print_row(stream, 33), 48);
    EXPECT_EQ(report::final_flush(stream), -1);
}

// No standard output at all, or an invalid one: buffered, every flush fails.
TEST_F(WindowsReportStream, MissingHandleIsBufferedAndEveryFlushFails) {
    for (const HANDLE handle : {test_handles::no_handle(), INVALID_HANDLE_VALUE}) {
        report::set_up(stream, handle);
        ASSERT_NE(stream.buffer, nullptr);
        EXPECT_EQ(report::print_banner(stream), 82);
        for (int k = 1; k <= 9; ++k) EXPECT_EQ(print_row(stream, k), k <= 8 ? 47 : 48);
        EXPECT_FALSE(stream.error);
        EXPECT_EQ(print_row(stream, 10), -1);
        EXPECT_TRUE(stream.error);
        EXPECT_EQ(static_cast<DWORD>(stream.write_error), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(print_row(stream, 11), 48);
        EXPECT_EQ(report::final_flush(stream), -1);
        EXPECT_EQ(stream.buffer, nullptr);
    }
}

// --- the line on standard error -------------------------------------------------------

TEST(WindowsErrorOutput, SystemTextIsOneLine) {
    struct TextCase {
        DWORD code;
        std::string expected;
    };
    const TextCase cases[] = {
        {ERROR_ACCESS_DENIED, test_handles::error_text(ERROR_ACCESS_DENIED)},
        {ERROR_DISK_FULL, test_handles::error_text(ERROR_DISK_FULL)},
        {ERROR_NO_DATA, test_handles::error_text(ERROR_NO_DATA)},
        // Codes without a text are named by their number.
        {0, "unknown error"},
        {0x2000ABCD, "unknown error 536914893"},
    };
    for (const TextCase& c : cases) {
        ASSERT_FALSE(c.expected.empty()) << c.code;
        char text[256];
        const std::size_t length = platform::system_error_text(static_cast<int>(c.code), text, sizeof text);
        const std::string got(text, length);
        EXPECT_EQ(got, c.expected) << c.code;
        EXPECT_EQ(got.find_first_of("\r\n"), std::string::npos) << c.code;
    }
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
