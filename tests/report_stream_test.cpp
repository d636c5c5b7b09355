// The report stream on real descriptors: the bytes of the banner and the row
// lines, the pieces of the staging area, line-end translation, when each
// device write happens and how large it is, and what a failed write costs.

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/standard_output.hpp"
#include "report/report_stream.hpp"
#include "tests/descriptors.hpp"

namespace {

using test_descriptors::Descriptor;

// Every device write, as handed to the standard-output layer.
std::vector<std::string> device_writes;

void record_device_write(platform::Handle, const char* bytes, std::size_t count) {
    device_writes.emplace_back(bytes, count);
}

std::vector<std::size_t> write_sizes() {
    std::vector<std::size_t> sizes;
    for (const std::string& write : device_writes) sizes.push_back(write.size());
    return sizes;
}

std::string all_written() {
    std::string text;
    for (const std::string& write : device_writes) text += write;
    return text;
}

using Sizes = std::vector<std::size_t>;

// The e of the first row, s = 2,000,000: about 2.71828114926894093.
const double first_e = std::bit_cast<double>(std::uint64_t{0x4005BF0A2FEB8C13});

const std::string banner_bytes =
    "\x91\xCE\x90\x94\x65\x82\xCC\x8B\xDF\x8E\x97\x92\x6C\x0A"
    "\x65\x3D\x6C\x69\x6D\x5B\x73\x81\xA8\x81\x87\x5D\x81\x40\x28\x31\x2B\x31\x2F\x73\x29\x5E\x73\x82"
    "\xC5\x8B\x81\x82\xDF\x82\xE9\x0A"
    "\x92\x41\x82\xB5\x81\x41\x90\xB3\x8A\x6D\x82\xC9\x8B\x81\x82\xDF\x82\xE9\x82\xC9\x82\xCD\x90\x94"
    "\x8E\x9E\x8A\xD4\x82\xA9\x82\xA9\x82\xE9\x0A"
    "\x0A";

// "s=" + s with 6 places + "の時　e=" + the first row's e with 20 places + LF.
std::string row_bytes(long long s) {
    return "s=" + std::to_string(s) + ".000000" + "\x82\xCC\x8E\x9E\x81\x40" "e=2.71828114926894093300\n";
}

// The text as the device must receive it: each LF preceded by a CR.
std::string with_cr_lf(const std::string& text) {
    std::string out;
    for (char byte : text) {
        if (byte == '\n') out += '\r';
        out += byte;
    }
    return out;
}

// Row k of the schedule: s = (k + 1) * 1,000,000.
long long row_s(int k) { return (k + 1) * 1000000LL; }

int print_row(report::ReportStream& stream, int k) {
    return report::print_row_line(stream, static_cast<double>(row_s(k)), first_e);
}

int print_text(report::ReportStream& stream, const std::string& text) {
    return report::print(stream, text.data(), text.size(), nullptr, 0);
}

// Packets waiting on a SOCK_SEQPACKET socket, one per device write.
std::vector<std::string> take_packets(int fd) {
    std::vector<std::string> packets;
    char packet[2048];
    for (;;) {
        const ssize_t n = ::recv(fd, packet, sizeof packet, MSG_DONTWAIT);
        if (n < 0) return packets;
        packets.emplace_back(packet, static_cast<std::size_t>(n));
    }
}

Sizes sizes_of(const std::vector<std::string>& packets) {
    Sizes sizes;
    for (const std::string& packet : packets) sizes.push_back(packet.size());
    return sizes;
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
    *more = ::poll(&ready, 1, 0) > 0;
    return received;
}

class ReportStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_writes.clear();
        platform::observe_device_writes(record_device_write);
    }
    void TearDown() override {
        platform::observe_device_writes(nullptr);
        if (stream.buffer != nullptr) report::final_flush(stream);
    }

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

    report::ReportStream stream{};
    Descriptor device;
    Descriptor peer;
};

// --- the character-device path ---------------------------------------------

TEST_F(ReportStreamTest, BannerOnTerminalIsTwoWritesWithEveryLineEndCrLf) {
    const test_descriptors::Terminal terminal = test_descriptors::open_terminal();
    Descriptor controller(terminal.controller);
    device.reset(terminal.device);
    ASSERT_GE(device.fd, 0);
    report::set_up(stream, device.fd);
    EXPECT_EQ(stream.buffer, nullptr);

    EXPECT_EQ(report::print_banner(stream), 82);
    ASSERT_EQ(write_sizes(), (Sizes{82, 4}));
    EXPECT_EQ(device_writes.back(), "\r\n\r\n");

    bool more = false;
    const std::string shown = read_terminal(controller.fd, 86, &more);
    const std::string expected =
        "\x91\xCE\x90\x94\x65\x82\xCC\x8B\xDF\x8E\x97\x92\x6C\x0D\x0A"
        "\x65\x3D\x6C\x69\x6D\x5B\x73\x81\xA8\x81\x87\x5D\x81\x40\x28\x31\x2B\x31\x2F\x73\x29\x5E\x73"
        "\x82\xC5\x8B\x81\x82\xDF\x82\xE9\x0D\x0A"
        "\x92\x41\x82\xB5\x81\x41\x90\xB3\x8A\x6D\x82\xC9\x8B\x81\x82\xDF\x82\xE9\x82\xC9\x82\xCD\x90"
        "\x94\x8E\x9E\x8A\xD4\x82\xA9\x82\xA9\x82\xE9\x0D\x0A"
        "\x0D\x0A";
    EXPECT_TRUE(shown == expected) << shown.size() << " bytes shown";
    EXPECT_FALSE(more);
}

TEST_F(ReportStreamTest, FirstRowLineOnTerminalIsOneWriteOf48Bytes) {
    const test_descriptors::Terminal terminal = test_descriptors::open_terminal();
    Descriptor controller(terminal.controller);
    device.reset(terminal.device);
    ASSERT_GE(device.fd, 0);
    report::set_up(stream, device.fd);

    EXPECT_EQ(report::print_row_line(stream, 2000000.0, first_e), 47);
    ASSERT_EQ(write_sizes(), (Sizes{48}));

    bool more = false;
    const std::string shown = read_terminal(controller.fd, 48, &more);
    // s=2000000.000000の時　e=2.71828114926894093300 CR LF
    const std::string expected =
        "\x73\x3D\x32\x30\x30\x30\x30\x30\x30\x2E\x30\x30\x30\x30\x30\x30\x82\xCC\x8E\x9E\x81\x40"
        "\x65\x3D\x32\x2E\x37\x31\x38\x32\x38\x31\x31\x34\x39\x32\x36\x38\x39\x34\x30\x39\x33\x33"
        "\x30\x30\x0D\x0A";
    EXPECT_TRUE(shown == expected) << "shown: " << shown;
    EXPECT_FALSE(more);
}

TEST_F(ReportStreamTest, NullDeviceIsWrittenAtOnceLikeATerminal) {
    device.reset(::open("/dev/null", O_WRONLY));
    ASSERT_GE(device.fd, 0);
    report::set_up(stream, device.fd);
    EXPECT_EQ(stream.buffer, nullptr);
    EXPECT_EQ(report::print_banner(stream), 82);
    EXPECT_EQ(report::print_row_line(stream, 10000000.0, first_e), 48);
    EXPECT_EQ(write_sizes(), (Sizes{82, 4, 49}));
    EXPECT_EQ(report::final_flush(stream), 0);
    EXPECT_EQ(write_sizes().size(), 3u);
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
        {"exactly one area", std::string(80, 'a'), {80}},
        {"one byte more", std::string(81, 'a'), {80, 1}},
        {"two areas", std::string(160, 'a'), {80, 80}},
        {"two areas and a byte", std::string(161, 'a'), {80, 80, 1}},
        // A double-byte character may be split between two pieces.
        {"character across pieces", std::string(79, 'a') + "\x82\xCC", {80, 1}},
        // Rendered digits fill the area like any other byte: 70 + 22.
        {"number across pieces", std::string(70, 'a') + "%0.20f", {80, 12}},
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
        EXPECT_EQ(write_sizes(), c.pieces) << c.name;
    }
    device_writes.clear();
    const std::string number = std::string(70, 'a') + "%0.20f";
    report::print(stream, number.data(), number.size(), &value, 1);
    EXPECT_EQ(all_written(), std::string(70, 'a') + "2.71828114926894093300");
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
        EXPECT_EQ(all_written(), c.composed) << c.name;
    }
}

// --- row lines composed ahead of printing -------------------------------------

enum class Device { null_device, packets, full_device, closed };

struct ComposedCase {
    const char* name;
    Device device;
};

struct Printed {
    std::vector<std::string> writes;
    std::vector<int> results;
};

// Row lines of numbers of every length the run prints, and some it never
// does; e the first row's, the last row's, 1, and one with 20 digits.
const double composed_s[] = {2000000.0, 9000000.0, 10000000.0, 123000000.0, 1000000000.0, 67336000000.0,
                             3000000000000.0, 10000001000000.0, 0.5, -1e300};
const double composed_e[] = {first_e, 2.7161, 1.0, 0.12345678901234567};

// A row line composed on its own and printed later reaches the device exactly
// as one printed by the print operation: the same device writes and results,
// unbuffered, buffered, and when every write fails.
TEST_F(ReportStreamTest, ComposedRowLinesReachTheDeviceLikePrintedOnes) {
    const ComposedCase cases[] = {
        {"null device, unbuffered", Device::null_device},
        {"socket, buffered", Device::packets},
        {"full device, every write fails", Device::full_device},
        {"closed, every flush fails", Device::closed},
    };
    for (const ComposedCase& c : cases) {
        Printed printed[2];
        for (int composed = 0; composed < 2; ++composed) {
            device_writes.clear();
            if (c.device == Device::packets) {
                set_up_on_packets();
            } else {
                device.reset(c.device == Device::closed        ? test_descriptors::closed_descriptor()
                             : c.device == Device::full_device ? ::open("/dev/full", O_WRONLY)
                                                               : ::open("/dev/null", O_WRONLY));
                report::set_up(stream, device.fd);
            }
            Printed& out = printed[composed];
            out.results.push_back(report::print_banner(stream));
            for (int round = 0; round < 4; ++round) {
                for (double s : composed_s) {
                    const double e = composed_e[round];
                    if (composed == 0) {
                        out.results.push_back(report::print_row_line(stream, s, e));
                    } else {
                        char text[report::row_line_capacity];
                        const std::size_t length = report::compose_row_line(s, e, text);
                        out.results.push_back(report::print_composed(stream, text, length));
                    }
                }
            }
            out.results.push_back(report::final_flush(stream));
            out.writes = device_writes;
            if (c.device == Device::packets) take_packets(peer.fd);
        }
        EXPECT_EQ(printed[1].results, printed[0].results) << c.name;
        EXPECT_TRUE(printed[1].writes == printed[0].writes) << c.name;
        EXPECT_GT(printed[0].writes.size(), 1u) << c.name;
    }
}

// A composed text longer than the staging area goes out in its pieces, and
// the longest row line fits in row_line_capacity.
TEST_F(ReportStreamTest, ComposedTextIsPrintedInPiecesOf80Bytes) {
    device.reset(::open("/dev/null", O_WRONLY));
    ASSERT_GE(device.fd, 0);
    report::set_up(stream, device.fd);
    const std::string text = std::string(160, 'a') + "\n";
    EXPECT_EQ(report::print_composed(stream, text.data(), text.size()), 161);
    EXPECT_EQ(write_sizes(), (Sizes{80, 80, 2}));
    EXPECT_EQ(report::print_composed(stream, text.data(), 0), 0);
    EXPECT_EQ(write_sizes().size(), 3u);

    const double extremes[] = {-1.7976931348623157e308, -4.9406564584124654e-324, -1e19, 1e-20};
    for (double s : extremes) {
        char text_and_guard[report::row_line_capacity + 1];
        text_and_guard[report::row_line_capacity] = '#';
        const std::size_t length = report::compose_row_line(s, s, text_and_guard);
        EXPECT_LE(length, report::row_line_capacity) << s;
        EXPECT_EQ(text_and_guard[report::row_line_capacity], '#') << s;
        device_writes.clear();
        EXPECT_EQ(report::print_row_line(stream, s, s), static_cast<int>(length)) << s;
        EXPECT_EQ(all_written(), with_cr_lf(std::string(text_and_guard, length))) << s;
    }
}

// --- line-end translation and the sizes of device writes -------------------

struct TranslationCase {
    const char* name;
    std::string text;
    Sizes writes;
};

TEST_F(ReportStreamTest, EveryLfAndOnlyLfBecomesCrLfInWritesOfAtMost512) {
    const TranslationCase cases[] = {
        {"CR stays alone", "a\rb\r", {4}},
        {"CR LF becomes CR CR LF", "a\r\nb", {5}},
        {"two LFs", "\n\n", {4}},
        {"control and high bytes unchanged", std::string("\x00\x01\x1A\x7F\x85\xFF", 6), {6}},
        // The area takes a byte while it holds fewer than 511.
        {"510 then LF fills all 512", std::string(510, 'a') + "\n", {512}},
        {"511 then LF: the pair goes to the next write", std::string(511, 'a') + "\n", {511, 2}},
        {"512 plain bytes", std::string(512, 'a'), {511, 1}},
        {"509, LF, byte", std::string(509, 'a') + "\nb", {511, 1}},
        {"only LFs", std::string(512, '\n'), {512, 512}},
    };
    for (const TranslationCase& c : cases) {
        device_writes.clear();
        set_up_on_packets();
        EXPECT_EQ(print_text(stream, c.text), static_cast<int>(c.text.size())) << c.name;
        EXPECT_TRUE(take_packets(peer.fd).empty()) << c.name;
        EXPECT_EQ(report::final_flush(stream), 0) << c.name;
        const std::vector<std::string> packets = take_packets(peer.fd);
        EXPECT_EQ(sizes_of(packets), c.writes) << c.name;
        std::string arrived;
        for (const std::string& packet : packets) {
            arrived += packet;
            EXPECT_NE(packet.front(), '\n') << c.name << ": a CR LF split between writes";
        }
        EXPECT_TRUE(arrived == with_cr_lf(c.text)) << c.name;
    }
}

// --- the buffered path ------------------------------------------------------

TEST_F(ReportStreamTest, BufferedRowsGoOutAtTheTenthAndTwentiethRow) {
    set_up_on_packets();
    std::string printed = banner_bytes;
    EXPECT_EQ(report::print_banner(stream), 82);
    EXPECT_TRUE(take_packets(peer.fd).empty());

    // Rows 1 to 9: 8 of 47 bytes and one of 48 gather with the banner: 506.
    for (int k = 1; k <= 9; ++k) {
        EXPECT_EQ(print_row(stream, k), k <= 8 ? 47 : 48) << "row " << k;
        printed += row_bytes(row_s(k));
        EXPECT_TRUE(take_packets(peer.fd).empty()) << "row " << k;
    }
    EXPECT_EQ(stream.buffered, 506u);

    // Row 10 does not fit: 506 bytes with 13 LFs go out as 519.
    EXPECT_EQ(print_row(stream, 10), 48);
    std::vector<std::string> packets = take_packets(peer.fd);
    EXPECT_EQ(sizes_of(packets), (Sizes{511, 8}));
    std::string arrived;
    for (const std::string& packet : packets) arrived += packet;
    EXPECT_TRUE(arrived == with_cr_lf(printed));
    EXPECT_EQ(stream.buffered, 48u);

    // Rows 10 to 19 (480 bytes) wait until row 20, then go out as 490.
    printed = row_bytes(row_s(10));
    for (int k = 11; k <= 19; ++k) {
        print_row(stream, k);
        printed += row_bytes(row_s(k));
        EXPECT_TRUE(take_packets(peer.fd).empty()) << "row " << k;
    }
    print_row(stream, 20);
    packets = take_packets(peer.fd);
    ASSERT_EQ(sizes_of(packets), (Sizes{490}));
    EXPECT_TRUE(packets[0] == with_cr_lf(printed));

    // The final flush writes the last row and nothing after it.
    EXPECT_EQ(report::final_flush(stream), 0);
    EXPECT_EQ(stream.buffer, nullptr);
    packets = take_packets(peer.fd);
    ASSERT_EQ(sizes_of(packets), (Sizes{49}));
    EXPECT_TRUE(packets[0] == with_cr_lf(row_bytes(row_s(20))));
}

TEST_F(ReportStreamTest, RegularFileStaysEmptyUntilTheTenthRowAndGetsEverythingAtTheEnd) {
    device.reset(test_descriptors::temporary_file());
    ASSERT_GE(device.fd, 0);
    report::set_up(stream, device.fd);
    ASSERT_NE(stream.buffer, nullptr);
    struct stat status {};

    std::string printed = banner_bytes;
    report::print_banner(stream);
    for (int k = 1; k <= 9; ++k) {
        print_row(stream, k);
        printed += row_bytes(row_s(k));
    }
    ASSERT_EQ(::fstat(device.fd, &status), 0);
    EXPECT_EQ(status.st_size, 0);

    print_row(stream, 10);
    printed += row_bytes(row_s(10));
    ASSERT_EQ(::fstat(device.fd, &status), 0);
    EXPECT_EQ(status.st_size, 519);

    for (int k = 11; k <= 25; ++k) {
        print_row(stream, k);
        printed += row_bytes(row_s(k));
    }
    EXPECT_EQ(report::final_flush(stream), 0);

    const std::string expected = with_cr_lf(printed);
    std::string content(expected.size() + 16, '\0');
    const ssize_t length = ::pread(device.fd, content.data(), content.size(), 0);
    ASSERT_GE(length, 0);
    content.resize(static_cast<std::size_t>(length));
    EXPECT_TRUE(content == expected) << content.size() << " bytes in the file";
}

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
    EXPECT_EQ(write_sizes(), (Sizes{5}));
    EXPECT_EQ(sizes_of(take_packets(peer.fd)), (Sizes{5}));
}

TEST_F(ReportStreamTest, FailedFlushLosesTheBufferAndTheArrivingPiece) {
    set_up_on_packets();
    Descriptor full(::open("/dev/full", O_WRONLY));
    Descriptor working(::dup(device.fd));
    ASSERT_GE(full.fd, 0);
    ASSERT_GE(working.fd, 0);

    report::print_banner(stream);
    for (int k = 1; k <= 9; ++k) print_row(stream, k);
    ASSERT_EQ(stream.buffered, 506u);

    // The device refuses the flush that row 10 causes.
    ASSERT_GE(::dup2(full.fd, device.fd), 0);
    EXPECT_EQ(print_row(stream, 10), -1);
    EXPECT_TRUE(stream.error);
    EXPECT_EQ(stream.write_error, ENOSPC);
    EXPECT_EQ(stream.buffered, 0u);
    EXPECT_EQ(write_sizes(), (Sizes{511}));

    // Row 11 starts in an empty buffer; row 10 is gone for good.
    ASSERT_GE(::dup2(working.fd, device.fd), 0);
    EXPECT_EQ(print_row(stream, 11), 48);
    EXPECT_EQ(stream.buffered, 48u);
    EXPECT_EQ(report::final_flush(stream), 0);
    EXPECT_TRUE(stream.error);  // never cleared
    const std::vector<std::string> packets = take_packets(peer.fd);
    ASSERT_EQ(sizes_of(packets), (Sizes{49}));
    EXPECT_TRUE(packets[0] == with_cr_lf(row_bytes(row_s(11))));
}

TEST_F(ReportStreamTest, UnbufferedFailureReturnsMinusOneAndLeavesTheIndicator) {
    device.reset(::open("/dev/full", O_WRONLY));
    ASSERT_GE(device.fd, 0);
    report::set_up(stream, device.fd);
    EXPECT_EQ(stream.buffer, nullptr);

    EXPECT_EQ(report::print_banner(stream), -1);
    // The second piece is still attempted after the first failed.
    EXPECT_EQ(write_sizes(), (Sizes{82, 4}));
    EXPECT_FALSE(stream.error);
    EXPECT_EQ(stream.write_error, ENOSPC);

    EXPECT_EQ(report::print_row_line(stream, 2000000.0, first_e), -1);
    EXPECT_EQ(write_sizes(), (Sizes{82, 4, 48}));
    EXPECT_FALSE(stream.error);
}

TEST_F(ReportStreamTest, PipeWithoutReaderLosesEachFlushAndGoesOn) {
    const test_descriptors::IgnorePipeSignal ignore_pipe_signal;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    device.reset(ends[1]);
    ::close(ends[0]);
    report::set_up(stream, device.fd);
    ASSERT_NE(stream.buffer, nullptr);

    report::print_banner(stream);
    int failed = 0;
    for (int k = 1; k <= 32; ++k) {
        const int result = print_row(stream, k);
        if (result == -1) ++failed;
        // Only the rows that cause a flush fail. Each is dropped, so the next
        // ten rows (480 bytes) fit and the eleventh causes the next flush.
        EXPECT_EQ(result == -1, k == 10 || k == 21 || k == 32) << "row " << k;
    }
    EXPECT_EQ(failed, 3);
    EXPECT_TRUE(stream.error);
    EXPECT_EQ(stream.write_error, EPIPE);
    EXPECT_EQ(print_row(stream, 33), 48);
    EXPECT_EQ(report::final_flush(stream), -1);
}

TEST_F(ReportStreamTest, ClosedHandleIsBufferedAndEveryFlushFails) {
    const int closed = test_descriptors::closed_descriptor();
    report::set_up(stream, closed);
    ASSERT_NE(stream.buffer, nullptr);

    EXPECT_EQ(report::print_banner(stream), 82);
    EXPECT_FALSE(stream.error);
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(print_row(stream, k), k <= 8 ? 47 : 48);
    EXPECT_EQ(print_row(stream, 10), -1);
    EXPECT_TRUE(stream.error);
    EXPECT_EQ(stream.write_error, EBADF);
    EXPECT_EQ(report::flush(stream), 0);  // row 10 was dropped: nothing is left
    EXPECT_EQ(print_row(stream, 11), 48);
    EXPECT_EQ(report::final_flush(stream), -1);
    EXPECT_EQ(stream.buffer, nullptr);
}

}  // namespace
