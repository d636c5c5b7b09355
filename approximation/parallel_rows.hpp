#pragma once

#include <cstddef>
#include <cstdint>

// Rows computed in parallel and handed over in order. The multiplications of
// a row stay one chain on one thread; rows that share a compounding factor
// are one task on one thread, each a continuation of the row before it.
namespace approximation {

// Room for a row's text in the fixed storage of the rows in flight.
constexpr std::size_t row_text_capacity = 116;

// Composes the text of a finished row from its number and its product into
// text, which has room for row_text_capacity bytes, and returns the text's
// length. Runs on the worker threads, several at a time.
using RowComposer = std::size_t (*)(std::uint64_t row, double e, char* text);

// Receives the text of a finished row, in row order; returns false to stop
// the rows.
using RowReceiver = bool (*)(void* context, std::uint64_t row, const char* text, std::size_t length);

// Worker threads at most, whatever the number of CPUs.
constexpr unsigned max_workers = 256;

// Computes the products of rows first to last on up to `workers` threads, at
// most a fixed window of rows ahead of the calling thread; the thread that
// finishes a row composes its text, and the calling thread hands each text
// to receive as soon as it and every earlier row are done. Where the system
// starts fewer threads, the rows are computed on those; where it starts
// none, on the calling thread. The texts handed over are the same in every
// case. Returns false when receive stopped the rows, true otherwise; either
// way no worker is left running. One call at a time: the rows in flight live
// in fixed storage of their own.
bool compute_rows_in_order(std::uint64_t first, std::uint64_t last, unsigned workers, RowComposer compose,
                           RowReceiver receive, void* context);

}  // namespace approximation
