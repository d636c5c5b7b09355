#include "approximation/parallel_rows.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/product_by_runs.hpp"
#include "approximation/row_groups.hpp"
#include "approximation/row_schedule.hpp"
#include "arithmetic/binary64.hpp"
#include "platform/cpus.hpp"
#include "program/run.hpp"
#include "report/report_stream.hpp"
#include "tests/temporary_file.hpp"

namespace {

struct RowRange {
    std::uint64_t first;
    std::uint64_t last;
};

// One row line through the stream, composed and printed as the run does.
void print_row_line(report::ReportStream& stream, double s, double e) {
    char text[report::row_line_capacity];
    report::print_composed(stream, text, report::compose_row_line(s, e, text));
}

// What run_rows writes for the ranges, with the given number of workers, read
// back from a regular file.
std::string run_to_file(const std::vector<RowRange>& ranges, unsigned workers) {
    test_files::TemporaryFile file;
    report::ReportStream stream{};
    report::set_up(stream, file.handle());
    for (const RowRange& range : ranges) {
        EXPECT_EQ(program::run_rows(stream, range.first, range.last, workers), 0);
    }
    EXPECT_EQ(report::final_flush(stream), 0);
    return file.content();
}

// The same rows one after another on this thread, each by the literal chain.
std::string literal_rows(const std::vector<RowRange>& ranges) {
    test_files::TemporaryFile file;
    report::ReportStream stream{};
    report::set_up(stream, file.handle());
    for (const RowRange& range : ranges) {
        for (std::uint64_t row = range.first; row <= range.last; ++row) {
            const auto s = static_cast<double>(approximation::step_count(row));
            const double e = approximation::product_by_steps(approximation::compounding_factor(s),
                                                             approximation::step_count(row));
            print_row_line(stream, s, e);
        }
    }
    report::final_flush(stream);
    return file.content();
}

// The same rows one after another on this thread, each computed alone from 1
// and printed by the print operation itself.
std::string rows_alone(const std::vector<RowRange>& ranges) {
    test_files::TemporaryFile file;
    report::ReportStream stream{};
    report::set_up(stream, file.handle());
    for (const RowRange& range : ranges) {
        for (std::uint64_t row = range.first; row <= range.last; ++row) {
            const std::uint64_t s = approximation::step_count(row);
            const double e = approximation::product_by_runs(approximation::row_factor(row), s);
            print_row_line(stream, static_cast<double>(s), e);
        }
    }
    report::final_flush(stream);
    return file.content();
}

// Early rows of uneven cost, the first rows that share a factor, groups in
// the middle and at the end, across the boundaries between groups, the largest
// group longer than the window, so that every slot is reused: identical bytes
// for any number of workers, none (the rows computed on the calling thread)
// included, and the bytes of each row computed alone.
TEST(ParallelRows, SameBytesForAnyNumberOfWorkers) {
    const std::vector<RowRange> ranges = {
        {1, 24}, {67300, 67400}, {2999300, 3001500}, {9970001, 10000000}};
    const std::string one = run_to_file(ranges, 1);
    ASSERT_GT(one.size(), 30000u * 50);
    const std::string early = literal_rows({{1, 24}});
    EXPECT_EQ(early, one.substr(0, early.size()));
    EXPECT_TRUE(rows_alone(ranges) == one);
    const unsigned many = platform::usable_cpus() > 16 ? platform::usable_cpus() : 16;
    for (unsigned workers : {0u, 2u, 3u, many}) {
        EXPECT_TRUE(run_to_file(ranges, workers) == one) << workers << " workers";
    }
}

// The products as the rows' texts: the 64 bits of e.
std::size_t product_bits(std::uint64_t, double e, char* text) {
    const std::uint64_t bits = arithmetic::binary64_bits(e);
    std::memcpy(text, &bits, sizeof bits);
    return sizeof bits;
}

struct Products {
    std::uint64_t next_row;
    std::vector<std::uint64_t> bits;
};

bool collect_product(void* context, std::uint64_t row, const char* text, std::size_t length) {
    auto* products = static_cast<Products*>(context);
    EXPECT_EQ(row, products->next_row);
    EXPECT_EQ(length, sizeof(std::uint64_t));
    std::uint64_t bits = 0;
    std::memcpy(&bits, text, sizeof bits);
    products->bits.push_back(bits);
    products->next_row = row + 1;
    return true;
}

// Every row of a group, computed as the continuation of the row before it,
// has the bits of the row computed alone from 1: the first rows that share a
// factor, groups in the middle of the run, the largest group (longer than the
// window) and the last one, cut short by the end of the run.
TEST(ParallelRows, ContinuationsEqualRowsComputedAlone) {
    const RowRange ranges[] = {{67200, 67500}, {2999000, 3004000}, {9970000, 10000000}};
    const unsigned many = platform::usable_cpus() > 16 ? platform::usable_cpus() : 16;
    for (const RowRange& range : ranges) {
        std::vector<std::uint64_t> alone;
        for (std::uint64_t row = range.first; row <= range.last; ++row) {
            const double e = approximation::product_by_runs(approximation::row_factor(row), approximation::step_count(row));
            alone.push_back(arithmetic::binary64_bits(e));
        }
        for (unsigned workers : {0u, 1u, 3u, many}) {
            Products products{range.first, {}};
            EXPECT_TRUE(approximation::compute_rows_in_order(range.first, range.last, workers, product_bits,
                                                             collect_product, &products));
            EXPECT_TRUE(products.bits == alone) << "rows " << range.first << " to " << range.last << ", "
                                                << workers << " workers";
        }
    }
}

struct Stopper {
    std::uint64_t stop_at;
    std::uint64_t received;
    std::uint64_t out_of_order;
    std::chrono::steady_clock::time_point stopped;
};

std::size_t no_text(std::uint64_t, double, char*) { return 0; }

bool receive_until(void* context, std::uint64_t row, const char*, std::size_t) {
    auto* stopper = static_cast<Stopper*>(context);
    if (row != stopper->received + 1) ++stopper->out_of_order;
    stopper->received = row;
    if (row < stopper->stop_at) return true;
    stopper->stopped = std::chrono::steady_clock::now();
    return false;
}

// Rows arrive in order, and a receiver that stops ends the computation: the
// call returns with the workers gone.
TEST(ParallelRows, InOrderAndStoppable) {
    Stopper stopper{9000100, 8999999, 0, {}};
    EXPECT_FALSE(approximation::compute_rows_in_order(9000000, 9100000, 8, no_text, receive_until, &stopper));
    EXPECT_EQ(stopper.received, 9000100u);
    EXPECT_EQ(stopper.out_of_order, 0u);

    Stopper all{~std::uint64_t{0}, 9989999, 0, {}};
    EXPECT_TRUE(approximation::compute_rows_in_order(9990000, 10000000, 4, no_text, receive_until, &all));
    EXPECT_EQ(all.received, 10000000u);
    EXPECT_EQ(all.out_of_order, 0u);
}

// What a stopped call leaves behind: the time of its first row and of the
// stop, and the rows composed after the stop.
struct StopWatch {
    Stopper stopper;
    std::uint64_t first;
    std::chrono::steady_clock::time_point first_row;
};

std::atomic<bool> stop_given{false};
std::atomic<unsigned> composed_after_stop{0};

std::size_t count_late_texts(std::uint64_t, double, char*) {
    if (stop_given.load()) composed_after_stop.fetch_add(1);
    return 0;
}

bool watch_until(void* context, std::uint64_t row, const char* text, std::size_t length) {
    auto* watch = static_cast<StopWatch*>(context);
    if (row == watch->first) watch->first_row = std::chrono::steady_clock::now();
    const bool going_on = receive_until(&watch->stopper, row, text, length);
    if (!going_on) stop_given.store(true);
    return going_on;
}

struct StopCase {
    const char* name;
    std::uint64_t first;
    std::uint64_t last;
    unsigned workers;
    std::uint64_t stop_at;
    bool long_rows_in_flight;
};

// A stop ends the call at once, however much of the rows in flight is left: a
// worker gives a row up between two pieces of its chain, and a group between
// two of its rows, so that no worker composes more than the row it was on.
// With long rows in flight the call returns in a small part of the time they
// still need, measured by the first row of the call, which is as long: a
// bound that grows with the machine's load as the rows do.
TEST(ParallelRows, StopEndsTheCallPromptly) {
    const StopCase cases[] = {
        // Rows by runs of about 0.2 s each: two workers compute rows 130 and
        // 131 at once, then 132 and 133, which have just begun at the stop.
        {"long rows in flight", 130, 200, 2, 131, true},
        // Stepped rows: 60 alone, the first of the call, then two to a worker,
        // 61 and 62, 63 and 64; the stop at 62 finds 63 and 64 under way.
        {"long stepped rows in flight", 60, 100, 2, 62, true},
        {"in the middle of a group longer than the window", 9974755, 9996885, 8, 9980000, false},
        {"no worker", 9974755, 9996885, 0, 9980000, false},
    };
    for (const StopCase& c : cases) {
        StopWatch watch{{c.stop_at, c.first - 1, 0, {}}, c.first, {}};
        stop_given.store(false);
        composed_after_stop.store(0);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(approximation::compute_rows_in_order(c.first, c.last, c.workers, count_late_texts,
                                                          watch_until, &watch))
            << c.name;
        const auto after_stop = std::chrono::steady_clock::now() - watch.stopper.stopped;
        EXPECT_EQ(watch.stopper.received, c.stop_at) << c.name;
        EXPECT_EQ(watch.stopper.out_of_order, 0u) << c.name;
        EXPECT_LE(composed_after_stop.load(), c.workers) << c.name;
        if (c.long_rows_in_flight) {
            const auto row_time = watch.first_row - start;
            EXPECT_LT(after_stop, row_time / 4)
                << c.name << ": " << std::chrono::duration<double>(after_stop).count() << " s after the stop, "
                << std::chrono::duration<double>(row_time).count() << " s for a row";
        }
    }
}

}  // namespace
