#pragma once

#include <cstdint>

// Rows computed in parallel and handed over in order. The multiplications of
// a row stay one chain on one thread; different rows are independent.
namespace approximation {

// Receives a finished row in row order; returns false to stop the rows.
using RowReceiver = bool (*)(void* context, std::uint64_t row, double e);

// Worker threads at most, whatever the number of CPUs.
constexpr unsigned max_workers = 256;

// Computes the products of rows first to last on up to `workers` threads, at
// most a fixed window of rows ahead of the calling thread, which hands each
// row to receive as soon as it and every earlier row are done. Where the
// system starts fewer threads, the rows are computed on those; where it
// starts none, on the calling thread. The rows handed over are the same in
// every case. Returns false when receive stopped the rows, true otherwise.
// One call at a time: the rows in flight live in fixed storage of their own.
bool compute_rows_in_order(std::uint64_t first, std::uint64_t last, unsigned workers,
                           RowReceiver receive, void* context);

}  // namespace approximation
