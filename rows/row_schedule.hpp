#pragma once

#include <cstdint>

// The rows of the run: row n, counted from 1, has the step count
// (n + 1) * 1,000,000, from 2,000,000 in the first row to 10,000,001,000,000 in
// the last.
namespace rows {

constexpr std::uint64_t row_count = 10000000;

// The step count of row n, counted from 1.
constexpr std::uint64_t step_count(std::uint64_t row) { return (row + 1) * 1000000; }

}  // namespace rows
