#pragma once

#include <cstdint>

#include "report/report_stream.hpp"

// The approximation run as the program prints it: the banner, then one row
// line with s and its running product for every row, in row order.
namespace program {

// Prints the banner and the row lines of rows 1 to rows through the stream,
// with one worker thread per usable CPU computing rows ahead in order. Stops
// at the first print that fails and returns -1; otherwise 0.
int run(report::ReportStream& stream, std::uint64_t rows);

// The row lines of rows first to last alone, computed on the given number of
// worker threads; the output is the same for any number.
int run_rows(report::ReportStream& stream, std::uint64_t first, std::uint64_t last, unsigned workers);

}  // namespace program
