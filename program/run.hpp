#pragma once

#include <cstddef>
#include <cstdint>

#include "report/report_stream.hpp"

// The approximation run as the program prints it: the banner, then one row
// line with s and its running product for every row, in row order.
namespace program {

// Prints the banner and the row lines of rows 1 to rows through the stream,
// with one worker thread per usable CPU computing rows ahead in order. Stops
// at the first print that fails and returns -1; otherwise 0.
int run(report::ReportStream& stream, std::uint64_t rows);

// The row lines of rows first to last through the stream, computed as run
// computes them; -1 at the first print that fails, otherwise 0.
int print_rows(report::ReportStream& stream, std::uint64_t first, std::uint64_t last);

// The main thread's stack below which the kernels' proof does not run
// there: its lanes and a vector kernel's frames take some 12 KiB, more than
// the smallest stack the program starts under ("ulimit -s 16", where the
// system's start-up and the C++ runtime leave a few KiB).
constexpr std::uint64_t proof_stack = 64 * 1024;

// Worker threads at most, whatever the number of CPUs.
constexpr unsigned max_workers = 256;

// Receives the row lines in row order, each as the device receives it (its
// line end as CR LF); returns false to stop the rows.
using RowLineReceiver = bool (*)(void* context, const char* line, std::size_t length);

// Computes rows first to last on up to `workers` threads, at most a window of
// rows ahead of the calling thread (taken for the call: 16,384 rows, fewer
// where the system has not the memory); the thread that finishes a row
// composes its row line, and the calling thread hands each line to receive
// as soon as it and every earlier row are done. Where the system starts
// fewer threads, the rows are computed on those; where it starts none, on the
// calling thread, which then hands each line over as it goes, with the
// lanes of its tasks off its stack. The lines are
// the same in every case. Returns true once every line has been received;
// false when receive stopped the rows (no worker is left running then
// either), or at once for more rows than one hand-over holds. One call at a
// time: the tickets of the rows in flight live in fixed storage.
bool hand_over_rows(std::uint64_t first, std::uint64_t last, unsigned workers, RowLineReceiver receive,
                    void* context);

}  // namespace program
