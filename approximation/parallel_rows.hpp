#pragma once

#include <cstdint>

// Rows computed in parallel and handed over in order. The multiplications of
// a row stay one chain on one thread; different rows are independent.
namespace approximation {

// The number of CPUs this process may run on (its affinity mask), at least 1.
unsigned usable_cpus();

// Receives a finished row in row order; returns false to stop the rows.
using RowReceiver = bool (*)(void* context, std::uint64_t row, double e);

// Computes the products of rows first to last on `workers` threads, at most a
// fixed window of rows ahead of the calling thread, which hands each row to
// receive as soon as it and every earlier row are done. Returns false when
// receive stopped the rows, true otherwise.
bool compute_rows_in_order(std::uint64_t first, std::uint64_t last, unsigned workers,
                           RowReceiver receive, void* context);

}  // namespace approximation
