#include "program/run.hpp"

#include "approximation/parallel_rows.hpp"
#include "approximation/row_schedule.hpp"
#include "platform/cpus.hpp"

namespace program {

namespace {

bool print_row(void* context, std::uint64_t row, double e) {
    auto* stream = static_cast<report::ReportStream*>(context);
    const auto s = static_cast<double>(approximation::step_count(row));
    return report::print_row_line(*stream, s, e) >= 0;
}

}  // namespace

int run_rows(report::ReportStream& stream, std::uint64_t first, std::uint64_t last, unsigned workers) {
    return approximation::compute_rows_in_order(first, last, workers, print_row, &stream) ? 0 : -1;
}

int run(report::ReportStream& stream, std::uint64_t rows) {
    if (report::print_banner(stream) < 0) return -1;
    return run_rows(stream, 1, rows, platform::usable_cpus());
}

}  // namespace program
