#include "program/run.hpp"

#include "approximation/parallel_rows.hpp"
#include "approximation/row_schedule.hpp"
#include "platform/cpus.hpp"

namespace program {

namespace {

static_assert(report::row_line_capacity <= approximation::row_text_capacity);

// On the worker that finished the row: its row line, composed by the report
// stream's own rules.
std::size_t compose_row(std::uint64_t row, double e, char* text) {
    return report::compose_row_line(static_cast<double>(approximation::step_count(row)), e, text);
}

// On the printing thread, in row order: the row line through the stream.
bool print_row(void* context, std::uint64_t, const char* text, std::size_t length) {
    auto* stream = static_cast<report::ReportStream*>(context);
    return report::print_composed(*stream, text, length) >= 0;
}

}  // namespace

int run_rows(report::ReportStream& stream, std::uint64_t first, std::uint64_t last, unsigned workers) {
    return approximation::compute_rows_in_order(first, last, workers, compose_row, print_row, &stream) ? 0 : -1;
}

int run(report::ReportStream& stream, std::uint64_t rows) {
    if (report::print_banner(stream) < 0) return -1;
    return run_rows(stream, 1, rows, platform::usable_cpus());
}

}  // namespace program
