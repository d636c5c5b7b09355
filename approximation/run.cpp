/*
 * Prints the banner, then the row lines in row order, and gives up with -1 at the first failed
 * print.
 */
#include "approximation/run.hpp"

#include "approximation/parallel_rows.hpp"

namespace approximation {

namespace {

bool print_row(void* context, std::uint64_t row, double e) {
    auto* stream = static_cast<report::ReportStream*>(context);
    // Row 1 shows (1 + 1) * 1000000 = 2000000 steps; a negative print result becomes false, which
    // stops the rows.
    return report::print_row_line(*stream, static_cast<double>(step_count(row)), e) >= 0;
}

}  // namespace

int run_rows(report::ReportStream& stream, std::uint64_t first, std::uint64_t last, unsigned workers) {
    return compute_rows_in_order(first, last, workers, print_row, &stream) ? 0 : -1;
}

int run(report::ReportStream& stream, std::uint64_t rows) {
    if (report::print_banner(stream) < 0) return -1;
    return run_rows(stream, 1, rows, usable_cpus());
}

}  // namespace approximation
