// The report stream on real descriptors: the bytes of the banner and the row
// lines, the pieces of at most 80 bytes, line-end translation, when each
// device write happens and how large it is, and that the first failed write
// is the last one the stream makes.

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "platform/standard_output.hpp"
#include "report/report_stream.hpp"
#include "tests/descriptors.hpp"
#include "tests/expected_texts.hpp"
#include "tests/stream_cases.hpp"
#include "tests/temporary_file.hpp"

namespace {

using test_descriptors::Descriptor;
using test_texts::with_cr_lf;
using stream_cases::device_writes;
using stream_cases::first_e;
using stream_cases::joined;
using stream_cases::print_row;
using stream_cases::print_text;
using stream_cases::Sizes;
using stream_cases::sizes_of;

// Packets waiting on a SOCK_SEQPACKET socket, one per device write.
std::vector<std::string> take_packets(int fd) {
    std::vector<std::string> packets;
    char packet[2048];
    for (;;) {
        const ssize_t n = ::recv(fd, packet, sizeof packet, MSG_DONTWAIT);
        if (n <= 0) return packets;  // nothing waiting, or the writer is gone
        packets.emplace_back(packet, static_cast<std::size_t>(n));
    }
}

// Reads exactly length bytes from the controller of a terminal, then checks
// that nothing more is waiting.
std::string read_terminal(int controller, std::size_t length, bool* more) {
    std::string received;
    char chunk[512];
    while (received.size() < length) {
        pollfd ready{controller, POLLIN, 0};
        if (::poll(&ready, 1, 5000) <= 0) break;
        const ssize_t n = ::read(controller, chunk, sizeof chunk);
        if (n <= 0) break;
        received.append(chunk, static_cast<std::size_t>(n));
    }
    pollfd ready{controller, POLLIN, 0};
    *more = ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0;
    return received;
}

enum class Device { terminal, full_device, packets, closed, pipe_without_reader };

class ReportStreamTest : public stream_cases::Recording {
protected:

    // A buffered stream on one end of a SOCK_SEQPACKET pair, which keeps the
    // boundaries of the device writes; peer reads them.
    void set_up_on_packets() {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
        device.reset(ends[0]);
        peer.reset(ends[1]);
        report::set_up(stream, device.fd);
        ASSERT_NE(stream.buffer, nullptr);
    }

    // An unbuffered stream on a raw pseudo-terminal; controller reads it.
    void set_up_on_terminal() {
        const test_descriptors::Terminal terminal = test_descriptors::open_terminal();
        controller.reset(terminal.controller);
        device.reset(terminal.device);
        ASSERT_GE(device.fd, 0);
        report::set_up(stream, device.fd);
        ASSERT_EQ(stream.buffer, nullptr);
    }

    // A stream on a device of the given kind; anything opened before is closed.
    void set_up_on(Device kind) {
        controller.reset(-1);
        peer.reset(-1);
        device.reset(-1);
        switch (kind) {
            case Device::terminal: set_up_on_terminal(); return;
            case Device::packets: set_up_on_packets(); return;
            case Device::full_device: device.reset(::open("/dev/full", O_WRONLY)); break;
            case Device::closed: report::set_up(stream, test_descriptors::closed_descriptor()); return;
            case Device::pipe_without_reader: {
                int ends[2];
                ASSERT_EQ(::pipe(ends), 0);
                device.reset(ends[1]);
                ::close(ends[0]);
                break;
            }
        }
        report::set_up(stream, device.fd);
    }

    Descriptor device;
    Descriptor peer;
    Descriptor controller;
};

// --- the character-device path ---------------------------------------------

// A device that shows what reached it: packets one per device write, a
// terminal's bytes (and nothing more), a file's new bytes.
stream_cases::DeviceView packets_of(const Descriptor& peer) {
    return {true, true, [&peer](std::size_t) { return take_packets(peer.fd); }};
}

stream_cases::DeviceView terminal_of(const Descriptor& controller) {
    return {false, true, [&controller](std::size_t expected) {
                bool more = false;
                std::string shown = read_terminal(controller.fd, expected, &more);
                EXPECT_FALSE(more) << "more bytes shown than written";
                return std::vector<std::string>{shown};
            }};
}

enum class Shown { terminal, null_device, packets, regular_file };

// A terminal and the null device, character devices, are written at once; a
// socket and a regular file gather the text in the stream buffer. Each device
// write, its size and its bytes, at the print that makes it.
TEST_F(ReportStreamTest, EachDeviceGetsTheWritesOfItsScenario) {
    const stream_cases::ScenarioCase<Shown> cases[] = {
        {"terminal", Shown::terminal, stream_cases::unbuffered},
        {"null device", Shown::null_device, stream_cases::unbuffered},
        {"socket", Shown::packets, stream_cases::buffered},
        {"regular file", Shown::regular_file, stream_cases::buffered},
    };
    for (const stream_cases::ScenarioCase<Shown>& c : cases) {
        device_writes.clear();
        const test_files::TemporaryFile file;
        std::size_t seen = 0;
        stream_cases::DeviceView view{false, false, nullptr};
        switch (c.device) {
            case Shown::terminal:
                set_up_on(Device::terminal);
                view = terminal_of(controller);
                break;
            case Shown::null_device:
                device.reset(::open("/dev/null", O_WRONLY));
                ASSERT_GE(device.fd, 0);
                report::set_up(stream, device.fd);
                break;
            case Shown::packets:
                set_up_on(Device::packets);
                view = packets_of(peer);
                break;
            case Shown::regular_file:
                ASSERT_TRUE(file.is_open());
                report::set_up(stream, file.handle());
                view = stream_cases::file_view(file, seen);
                break;
        }
        if (HasFatalFailure()) return;
        stream_cases::run_scenario(stream, c.scenario, view, c.name);
    }
}

// --- composing the text -----------------------------------------------------

struct PieceCase {
    const char* name;
    std::string text_template;
    Sizes pieces;  // one device write per piece on a character device
};

TEST_F(ReportStreamTest, TextReachesTheStreamInPiecesOf80Bytes) {
    const PieceCase cases[] = {
        {"empty", "", {}},
        {"one byte", "a", {1}},
        {"exactly one piece", std::string(80, 'a'), {80}},
        {"one byte more", std::string(81, 'a'), {80, 1}},
        {"two pieces", std::string(160, 'a'), {80, 80}},
        {"two pieces and a byte", std::string(161, 'a'), {80, 80, 1}},
        // A double-byte character may be split between two pieces.
        {"character across pieces", std::string(79, 'a') + "\x82\xCC", {80, 1}},
        // Rendered digits fill a piece like any other byte: 70 + 22.
        {"number across pieces", std::string(70, 'a') + "%0.20f", {80, 12}},
        {"the most a print takes", std::string(report::print_text_capacity, 'a'), {80, 80, 80, 80, 80, 80, 32}},
    };
    device.reset(::open("/dev/null", O_WRONLY));
    ASSERT_GE(device.fd, 0);
    report::set_up(stream, device.fd);
    const double value = first_e;
    for (const PieceCase& c : cases) {
        device_writes.clear();
        std::size_t composed = 0;
        for (std::size_t piece : c.pieces) composed += piece;
        EXPECT_EQ(report::print(stream, c.text_template.data(), c.text_template.size(), &value, 1),
                  static_cast<int>(composed))
            << c.name;
        EXPECT_EQ(sizes_of(device_writes), c.pieces) << c.name;
    }
    device_writes.clear();
    const std::string number = std::string(70, 'a') + "%0.20f";
    report::print(stream, number.data(), number.size(), &value, 1);
    EXPECT_EQ(joined(device_writes, 2), std::string(70, 'a') + test_texts::first_e_text);

    // A text longer than a print takes is not printed at all.
    device_writes.clear();
    const std::string too_long = std::string(report::print_text_capacity - 10, 'a') + "%0.20f";
    EXPECT_EQ(report::print(stream, too_long.data(), too_long.size(), &value, 1), -1);
    EXPECT_TRUE(device_writes.empty());
    EXPECT_FALSE(stream.failed);
}

struct LeadByteCase {
    const char* name;
    std::string text_template;
    std::string composed;
};

TEST_F(ReportStreamTest, SecondByteOfADoubleByteCharacterIsNeverAConversion) {
    const std::string s_text = "2000000.000000";
    const LeadByteCase cases[] = {
        // Lead bytes of code page 932: the "%" after them is their second byte.
        {"81", "\x81%f", "\x81%f"},
        {"9F", "\x9F%f", "\x9F%f"},
        {"E0", "\xE0%f", "\xE0%f"},
        {"FC", "\xFC%f", "\xFC%f"},
        // The lead byte is copied with its second byte, which is not
        // examined: the following "%f" is a conversion again.
        {"81 25 then %f", "\x81%%f", "\x81%" + s_text},
        // Bytes outside the lead ranges stand alone.
        {"80", "\x80%f", "\x80" + s_text},
        {"A0", "\xA0%f", "\xA0" + s_text},
        {"DF", "\xDF%f", "\xDF" + s_text},
        {"FD", "\xFD%f", "\xFD" + s_text},
        {"7F", "\x7F%f", "\x7F" + s_text},
        // A lead byte that ends the template is copied alone.
        {"lead byte last", "a\x81", "a\x81"},
    };
    device.reset(::open("/dev/null", O_WRONLY));
    ASSERT_GE(device.fd, 0);
    report::set_up(stream, device.fd);
    const double s = 2000000.0;
    for (const LeadByteCase& c : cases) {
        device_writes.clear();
        EXPECT_EQ(report::print(stream, c.text_template.data(), c.text_template.size(), &s, 1),
                  static_cast<int>(c.composed.size()))
            << c.name;
        EXPECT_EQ(joined(device_writes, device_writes.size()), c.composed) << c.name;
    }
}

struct RowLineCase {
    double s;
    double e;
    std::string s_text;
    std::string e_text;
};

// A row line is the template around the two renderings, whatever the
// numbers; the longest, two exponent forms with a sign, fits its room.
TEST(ComposedRowLine, IsTheTemplateAroundBothNumbers) {
    const double largest = std::numeric_limits<double>::max();
    const std::string largest_text = "1.797693134862315708000000000000000000000e+308";
    const RowLineCase cases[] = {
        {2000000.0, first_e, "2000000.000000", test_texts::first_e_text},
        {10000001000000.0, 1.0, "10000001000000.000000", "1.00000000000000000000"},
        {0.5, -0.0, "0.500000", "-0.00000000000000000000"},
        {-largest, -largest, "-" + largest_text, "-" + largest_text},
        {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), "+NAN", "+INF"},
    };
    for (const RowLineCase& c : cases) {
        const std::string expected = test_texts::row_line(c.s_text, c.e_text);
        char text_and_guard[report::row_line_capacity + 1];
        text_and_guard[report::row_line_capacity] = '#';
        const std::size_t length = report::compose_row_line(c.s, c.e, text_and_guard);
        ASSERT_LE(length, report::row_line_capacity) << expected;
        EXPECT_EQ(std::string(text_and_guard, length), expected);
        EXPECT_EQ(text_and_guard[report::row_line_capacity], '#') << expected;
    }
}

// --- line-end translation and the sizes of device writes -------------------

struct TranslationCase {
    const char* name;
    std::string text;
    Sizes writes;
};

// Each text printed and flushed, on a fresh stream and then all of them in
// turn on one stream, whose buffer still holds what earlier flushes left
// behind the text: the writes are the same, and no stale byte goes out.
TEST_F(ReportStreamTest, EveryLfAndOnlyLfBecomesCrLfInWritesOfAtMost512) {
    const TranslationCase cases[] = {
        {"CR stays alone", "a\rb\r", {4}},
        {"CR LF becomes CR CR LF", "a\r\nb", {5}},
        {"two LFs", "\n\n", {4}},
        {"control and high bytes unchanged", std::string("\x00\x01\x1A\x7F\x85\xFF", 6), {6}},
        // The area takes a byte while it holds fewer than 511.
        {"510 then LF fills all 512", std::string(510, 'a') + "\n", {512}},
        // On one stream the text before left an LF at the 512th byte.
        {"511 bytes where an LF was the 512th", std::string(511, 'a'), {511}},
        // A write of 511 ends before a CR, and the rest, 512 bytes, ends in its LF.
        {"an LF at the 512th byte after a write of 511", std::string(1, 'a') + std::string(511, '\n'), {511, 512}},
        // On one stream the text before left an LF just after this one's end.
        {"511 bytes after a write of 511, an LF after them", std::string(1, 'a') + std::string(510, '\n') + 'b', {511, 511}},
        {"511 then LF: the pair goes to the next write", std::string(511, 'a') + "\n", {511, 2}},
        {"512 plain bytes", std::string(512, 'a'), {511, 1}},
        {"509, LF, byte", std::string(509, 'a') + "\nb", {511, 1}},
        {"only LFs", std::string(512, '\n'), {512, 512}},
    };
    const auto print_and_flush = [&](const TranslationCase& c, const std::string& name) {
        EXPECT_EQ(print_text(stream, c.text), static_cast<int>(c.text.size())) << name;
        EXPECT_TRUE(take_packets(peer.fd).empty()) << name;
        EXPECT_EQ(report::flush(stream), 0) << name;
        const std::vector<std::string> packets = take_packets(peer.fd);
        EXPECT_EQ(sizes_of(packets), c.writes) << name;
        for (const std::string& packet : packets) {
            EXPECT_NE(packet.front(), '\n') << name << ": a CR LF split between writes";
        }
        EXPECT_TRUE(joined(packets, packets.size()) == with_cr_lf(c.text)) << name;
    };
    for (const TranslationCase& c : cases) {
        set_up_on_packets();
        print_and_flush(c, std::string(c.name) + ", a fresh stream");
        EXPECT_EQ(report::final_flush(stream), 0) << c.name;
        EXPECT_TRUE(take_packets(peer.fd).empty()) << c.name;
    }
    set_up_on_packets();
    for (const TranslationCase& c : cases) print_and_flush(c, std::string(c.name) + ", after the texts above it");
    EXPECT_EQ(report::final_flush(stream), 0);
    EXPECT_TRUE(take_packets(peer.fd).empty());
}

// --- the buffered path ------------------------------------------------------

TEST_F(ReportStreamTest, PieceThatExactlyFillsTheBufferLeavesItFull) {
    set_up_on_packets();
    // 82 + 2 * 47 + 7 * 48 = 512.
    report::print_banner(stream);
    for (int k = 1; k <= 9; ++k) print_row(stream, k <= 2 ? k : k + 7);
    EXPECT_EQ(stream.buffered, 512u);
    EXPECT_TRUE(take_packets(peer.fd).empty());

    // The next piece flushes all 512 bytes (13 LFs: 525 on the device).
    print_row(stream, 17);
    const std::vector<std::string> packets = take_packets(peer.fd);
    std::size_t arrived = 0;
    for (const std::string& packet : packets) {
        EXPECT_LE(packet.size(), 512u);
        arrived += packet.size();
    }
    EXPECT_EQ(arrived, 525u);
    EXPECT_EQ(stream.buffered, 48u);
}

TEST_F(ReportStreamTest, FlushOfAnEmptyBufferWritesNothing) {
    set_up_on_packets();
    EXPECT_EQ(report::flush(stream), 0);
    print_text(stream, "abc\n");
    EXPECT_EQ(report::flush(stream), 0);
    EXPECT_EQ(report::flush(stream), 0);
    EXPECT_EQ(report::final_flush(stream), 0);
    EXPECT_EQ(sizes_of(device_writes), (Sizes{5}));
    EXPECT_EQ(sizes_of(take_packets(peer.fd)), (Sizes{5}));
}

// --- failed writes ------------------------------------------------------------


struct FailureCase {
    const char* name;
    Device device;
    std::size_t failing_write;  // the device write that /dev/full replaces, or 0
    Sizes attempted;            // every device write the stream makes, the failed one last
    int error;
    int failing_print;  // 0 for the banner, k for row k
};

// The banner and rows 1 to 60, then the final flush. The first device write
// that fails is the stream's last: the print it belongs to and every later
// one return -1, the final flush too, the rest of a flush is not attempted,
// and the stream keeps the reason of that write. What the device received is
// what the writes before it carried.
TEST_F(ReportStreamTest, FirstFailedWriteIsTheLast) {
    const FailureCase cases[] = {
        // Unbuffered: the banner goes out as 82 and 4 bytes, a row line as 48.
        {"full device", Device::full_device, 0, {82}, ENOSPC, 0},
        {"terminal, the first write", Device::terminal, 1, {82}, ENOSPC, 0},
        {"terminal, the banner's second write", Device::terminal, 2, {82, 4}, ENOSPC, 0},
        {"terminal, the fifth write (row 3)", Device::terminal, 5, {82, 4, 48, 48, 48}, ENOSPC, 3},
        // Buffered: the flush at row 10 makes writes of 511 and 8, every
        // tenth row after it one of 490.
        {"closed", Device::closed, 0, {511}, EBADF, 10},
        {"pipe without reader", Device::pipe_without_reader, 0, {511}, EPIPE, 10},
        {"socket, the first write", Device::packets, 1, {511}, ENOSPC, 10},
        {"socket, the rest of the first flush", Device::packets, 2, {511, 8}, ENOSPC, 10},
        {"socket, the fifth write (row 40)", Device::packets, 5, {511, 8, 490, 490, 490}, ENOSPC, 40},
    };
    const test_descriptors::IgnorePipeSignal ignore_pipe_signal;
    Descriptor full(::open("/dev/full", O_WRONLY));
    ASSERT_GE(full.fd, 0);
    for (const FailureCase& c : cases) {
        device_writes.clear();
        set_up_on(c.device);
        if (HasFatalFailure()) return;
        // The descriptor the write goes to becomes /dev/full.
        const int full_device = full.fd;
        stream_cases::failing = {c.failing_write, [full_device](platform::Handle handle) { ::dup2(full_device, handle); }};

        const stream_cases::FailedRun run = stream_cases::print_until_the_end(stream, c.name);
        stream_cases::failing = {};

        stream_cases::expect_first_failure_is_the_last(stream, run, c.attempted, c.failing_print, c.name);
        EXPECT_EQ(stream.write_error, c.error) << c.name;

        const std::string delivered = joined(device_writes, c.attempted.size() - 1);
        if (c.device == Device::terminal) {
            bool more = false;
            EXPECT_TRUE(read_terminal(controller.fd, delivered.size(), &more) == delivered) << c.name;
            EXPECT_FALSE(more) << c.name;
        }
        if (c.device == Device::packets) {
            EXPECT_TRUE(joined(take_packets(peer.fd), 64) == delivered) << c.name;
        }
    }
}

}  // namespace
