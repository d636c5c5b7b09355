#pragma once

// What the report stream must do on any device, for the stream tests of every
// system: the rows they print, the device writes the standard-output layer is
// handed, and two scenarios as tables of steps, the unbuffered one of a
// character device and the buffered one of a file or a pipe, each run over a
// device that shows what reached it. Also the run that a failing device ends,
// and what the first failed write leaves behind.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/standard_output.hpp"
#include "report/report_stream.hpp"
#include "tests/expected_texts.hpp"
#include "tests/temporary_file.hpp"

namespace stream_cases {

using Sizes = std::vector<std::size_t>;

inline const double first_e = std::bit_cast<double>(std::uint64_t{test_texts::first_e_bits});

// Row k as the stream is given it here: s = (k + 1) * 1,000,000 with the
// first row's e. Rows 1 to 8 are 47 bytes, rows 9 to 98 are 48.
inline long long row_s(int k) { return (k + 1) * 1000000LL; }

inline std::string row_text(int k) {
    return test_texts::row_line(std::to_string(row_s(k)) + ".000000", test_texts::first_e_text);
}

// A row line composed and printed as the run does it.
inline int print_row_line(report::ReportStream& stream, double s, double e) {
    char text[report::row_line_capacity];
    return report::print_composed(stream, text, report::compose_row_line(s, e, text));
}

inline int print_row(report::ReportStream& stream, int k) {
    return print_row_line(stream, static_cast<double>(row_s(k)), first_e);
}

inline int print_text(report::ReportStream& stream, const std::string& text) {
    return report::print_composed(stream, text.data(), text.size());
}

inline Sizes sizes_of(const std::vector<std::string>& writes) {
    Sizes sizes;
    for (const std::string& write : writes) sizes.push_back(write.size());
    return sizes;
}

inline std::string joined(const std::vector<std::string>& writes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count && i < writes.size(); ++i) text += writes[i];
    return text;
}

// --- the device writes ------------------------------------------------------

// Every device write, as the report stream hands it to the layer.
inline std::vector<std::string> device_writes;

// A device that fails from a chosen device write on: when that write comes,
// make_fail turns the device into one that fails (each system has its way).
struct FailingFromWrite {
    std::size_t write = 0;  // counted from 1; 0 for none
    std::function<void(platform::Handle)> make_fail;
};
inline FailingFromWrite failing;

inline void record_device_write(platform::Handle handle, const char* bytes, std::size_t count) {
    device_writes.emplace_back(bytes, count);
    if (failing.write != 0 && device_writes.size() == failing.write) failing.make_fail(handle);
}

// Records the device writes for the life of a test.
class Recording : public ::testing::Test {
protected:
    void SetUp() override {
        device_writes.clear();
        failing = FailingFromWrite{};
        platform::observe_device_writes(record_device_write);
    }
    void TearDown() override {
        platform::observe_device_writes(nullptr);
        failing = FailingFromWrite{};
        if (stream.buffer != nullptr) report::final_flush(stream);
    }
    report::ReportStream stream{};
};

// --- when the writes happen -------------------------------------------------

// The prints of the scenarios: 0 the banner, k row k, final_flush the final
// flush.
constexpr int final_flush = -1;

inline std::string text_of(int print) { return print == 0 ? test_texts::banner : row_text(print); }

inline std::string texts_of(int first, int last) {
    std::string text;
    for (int print = first; print <= last && first != final_flush; ++print) text += text_of(print);
    return text;
}

// The prints first to last, one after the other, make the device writes
// writes between them, which carry the text of the prints carried_first to
// carried_last (none when there are no writes), and leave buffered bytes in
// the stream buffer.
struct Step {
    const char* what;
    int first;
    int last;
    Sizes writes;
    int carried_first;
    int carried_last;
    std::size_t buffered;
};

struct Scenario {
    const char* name;
    bool buffered;  // the stream has a stream buffer
    std::vector<Step> steps;
};

// A character device: each print is written at once, a piece at a time with
// every LF as CR LF; the final flush has nothing to write.
inline const Scenario unbuffered = {
    "unbuffered",
    false,
    {
        {"the banner, in writes of 82 and 4", 0, 0, {82, 4}, 0, 0, 0},
        {"the first row line, one write of 48", 1, 1, {48}, 1, 1, 0},
        {"rows 2 to 8", 2, 8, {48, 48, 48, 48, 48, 48, 48}, 2, 8, 0},
        {"row 9 has one byte more", 9, 9, {49}, 9, 9, 0},
        {"the final flush writes nothing", final_flush, final_flush, {}, 0, 0, 0},
    },
};

// A file or a pipe: the text gathers in the 512-byte stream buffer, which is
// written out when a piece does not fit, in writes of at most 512 bytes with
// no CR LF split between two.
inline const Scenario buffered = {
    "buffered",
    true,
    {
        {"the banner and rows 1 to 9 gather: 506 bytes", 0, 9, {}, 0, 0, 506},
        {"row 10 does not fit: the 506 bytes with 13 LFs go out as 519", 10, 10, {511, 8}, 0, 9, 48},
        {"rows 11 to 19 gather", 11, 19, {}, 0, 0, 480},
        {"row 20 sends rows 10 to 19 as one write of 490", 20, 20, {490}, 10, 19, 48},
        {"the final flush writes row 20 and nothing after it", final_flush, final_flush, {49}, 20, 20, 0},
    },
};

// What a test can see of a device: take(expected) gives what reached it since
// the last take, where expected is the count of bytes that should have.
struct DeviceView {
    bool keeps_writes;  // each device write arrives as one unit (packets, messages)
    bool shows_bytes;   // false for a device that keeps nothing (the null device)
    std::function<std::vector<std::string>(std::size_t expected)> take;
};

// A file shows the bytes added since the last take; seen counts those taken.
inline DeviceView file_view(const test_files::TemporaryFile& file, std::size_t& seen) {
    return {false, true, [&file, &seen](std::size_t) {
                const std::string content = file.content();
                std::string added = content.substr(seen < content.size() ? seen : content.size());
                seen = content.size();
                return std::vector<std::string>{added};
            }};
}

// A row of a test's table: a device of the test's kinds, and the scenario it
// is run through.
template <typename Kind>
struct ScenarioCase {
    const char* name;
    Kind device;
    const Scenario& scenario;
};

// Runs the scenario's steps on a stream set up on the device and checks
// every device write: its size, its bytes, when it happens.
inline void run_scenario(report::ReportStream& stream, const Scenario& scenario, const DeviceView& device,
                         const std::string& device_name) {
    const std::string name = device_name + ", " + scenario.name;
    EXPECT_EQ(stream.buffer != nullptr, scenario.buffered) << name;
    for (const Step& step : scenario.steps) {
        const std::size_t writes_before = device_writes.size();
        if (step.first == final_flush) {
            EXPECT_EQ(report::final_flush(stream), 0) << name << ": " << step.what;
        }
        for (int print = step.first; print <= step.last && step.first != final_flush; ++print) {
            const int printed = print == 0 ? report::print_banner(stream) : print_row(stream, print);
            EXPECT_EQ(printed, static_cast<int>(text_of(print).size())) << name << ": " << step.what;
        }
        const std::vector<std::string> made(device_writes.begin() + static_cast<std::ptrdiff_t>(writes_before),
                                            device_writes.end());
        const std::string carried =
            test_texts::with_cr_lf(step.writes.empty() ? "" : texts_of(step.carried_first, step.carried_last));
        EXPECT_EQ(sizes_of(made), step.writes) << name << ": " << step.what;
        EXPECT_TRUE(joined(made, made.size()) == carried) << name << ": " << step.what;
        EXPECT_EQ(stream.buffered, step.buffered) << name << ": " << step.what;
        if (!device.shows_bytes) continue;
        const std::vector<std::string> arrived = device.take(carried.size());
        if (device.keeps_writes) {
            EXPECT_EQ(sizes_of(arrived), step.writes) << name << ": " << step.what;
        }
        EXPECT_TRUE(joined(arrived, arrived.size()) == carried)
            << name << ": " << step.what << ": " << joined(arrived, arrived.size()).size() << " bytes arrived";
    }
    EXPECT_FALSE(stream.failed) << name;
}

// --- a failing device -------------------------------------------------------

struct FailedRun {
    std::vector<int> results;  // of the banner and rows 1 to 60
    int final_result;
};

// The banner and rows 1 to 60, then the final flush, on a device that fails.
inline FailedRun print_until_the_end(report::ReportStream& stream, const char* name) {
    FailedRun run{{report::print_banner(stream)}, 0};
    for (int k = 1; k <= 60; ++k) run.results.push_back(print_row(stream, k));
    EXPECT_EQ(stream.buffered, 0u) << name << ": bytes gathered after the failure";
    run.final_result = report::final_flush(stream);
    return run;
}

// The first device write that fails is the stream's last: the print it
// belongs to (failing_print: 0 the banner, k row k) and every later one
// return -1, the final flush too, and the rest of a flush is not attempted.
inline void expect_first_failure_is_the_last(const report::ReportStream& stream, const FailedRun& run,
                                             const Sizes& attempted, int failing_print, const char* name) {
    EXPECT_EQ(sizes_of(device_writes), attempted) << name;
    EXPECT_TRUE(stream.failed) << name;
    for (int i = 0; i <= 60; ++i) {
        EXPECT_EQ(run.results[static_cast<std::size_t>(i)] == -1, i >= failing_print) << name << ", print " << i;
    }
    EXPECT_EQ(run.final_result, -1) << name;
}

}  // namespace stream_cases
