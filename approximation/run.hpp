#pragma once

#include <cstdint>

#include "report/report_stream.hpp"

// The approximation run: the banner, then for every step count s = 2,000,000,
// 3,000,000, ... the compounding factor 1 + 1/s, the running product of s
// multiplications by it, and one row line with s and the product.
namespace approximation {

// Rows of the whole run; row n has the step count (n + 1) * 1,000,000.
constexpr std::uint64_t row_count = 10000000;

// The step count of row n, counted from 1.
constexpr std::uint64_t step_count(std::uint64_t row) { return (row + 1) * 1000000; }

// Prints the banner and the row lines of rows 1 to rows through the stream,
// with one worker thread per usable CPU computing rows ahead in order. Stops
// at the first print that fails and returns -1; otherwise 0.
int run(report::ReportStream& stream, std::uint64_t rows);

// The row lines of rows first to last alone, computed on the given number of
// worker threads; the output is the same for any number.
int run_rows(report::ReportStream& stream, std::uint64_t first, std::uint64_t last, unsigned workers);

}  // namespace approximation
