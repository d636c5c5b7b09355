#include "approximation/parallel_rows.hpp"

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/row_schedule.hpp"
#include "descriptors.hpp"
#include "platform/cpus.hpp"
#include "program/run.hpp"
#include "report/report_stream.hpp"

namespace {

using test_descriptors::Descriptor;

struct RowRange {
    std::uint64_t first;
    std::uint64_t last;
};

std::string read_all(int fd) {
    std::string bytes;
    char chunk[65536];
    ssize_t got;
    off_t offset = 0;
    while ((got = ::pread(fd, chunk, sizeof chunk, offset)) > 0) {
        bytes.append(chunk, static_cast<std::size_t>(got));
        offset += got;
    }
    return bytes;
}

// What run_rows writes for the ranges, with the given number of workers, read
// back from a regular file.
std::string run_to_file(const std::vector<RowRange>& ranges, unsigned workers) {
    Descriptor file(test_descriptors::temporary_file());
    report::ReportStream stream{};
    report::set_up(stream, file.fd);
    for (const RowRange& range : ranges) {
        EXPECT_EQ(program::run_rows(stream, range.first, range.last, workers), 0);
    }
    EXPECT_EQ(report::final_flush(stream), 0);
    return read_all(file.fd);
}

// The same rows one after another on this thread, each by the literal chain.
std::string literal_rows(const std::vector<RowRange>& ranges) {
    Descriptor file(test_descriptors::temporary_file());
    report::ReportStream stream{};
    report::set_up(stream, file.fd);
    for (const RowRange& range : ranges) {
        for (std::uint64_t row = range.first; row <= range.last; ++row) {
            const auto s = static_cast<double>(approximation::step_count(row));
            const double e = approximation::product_by_steps(approximation::compounding_factor(s),
                                                             approximation::step_count(row));
            report::print_row_line(stream, s, e);
        }
    }
    report::final_flush(stream);
    return read_all(file.fd);
}

// Early rows of uneven cost, and late rows many times the window long, so that
// every slot is reused: identical bytes for any number of workers, none (the
// rows computed on the calling thread) included.
TEST(ParallelRows, SameBytesForAnyNumberOfWorkers) {
    const std::vector<RowRange> ranges = {{1, 24}, {9980001, 10000000}};
    const std::string one = run_to_file(ranges, 1);
    ASSERT_GT(one.size(), 20000u * 50);
    const std::string early = literal_rows({{1, 24}});
    EXPECT_EQ(early, one.substr(0, early.size()));
    const unsigned many = platform::usable_cpus() > 16 ? platform::usable_cpus() : 16;
    for (unsigned workers : {0u, 2u, 3u, many}) {
        EXPECT_TRUE(run_to_file(ranges, workers) == one) << workers << " workers";
    }
}

struct Stopper {
    std::uint64_t stop_at;
    std::uint64_t received;
    std::uint64_t out_of_order;
};

std::size_t no_text(std::uint64_t, double, char*) { return 0; }

bool receive_until(void* context, std::uint64_t row, const char*, std::size_t) {
    auto* stopper = static_cast<Stopper*>(context);
    if (row != stopper->received + 1) ++stopper->out_of_order;
    stopper->received = row;
    return row < stopper->stop_at;
}

// Rows arrive in order, and a receiver that stops ends the computation: the
// call returns with the workers gone.
TEST(ParallelRows, InOrderAndStoppable) {
    Stopper stopper{9000100, 8999999, 0};
    EXPECT_FALSE(approximation::compute_rows_in_order(9000000, 9100000, 8, no_text, receive_until, &stopper));
    EXPECT_EQ(stopper.received, 9000100u);
    EXPECT_EQ(stopper.out_of_order, 0u);

    Stopper all{~std::uint64_t{0}, 9989999, 0};
    EXPECT_TRUE(approximation::compute_rows_in_order(9990000, 10000000, 4, no_text, receive_until, &all));
    EXPECT_EQ(all.received, 10000000u);
    EXPECT_EQ(all.out_of_order, 0u);
}

}  // namespace
