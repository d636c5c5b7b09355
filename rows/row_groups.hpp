#pragma once

#include <cstdint>

// Rows that share a compounding factor. The factor falls, or stays, as s
// grows (each rounding on its way keeps the order of its operands), so the
// rows with one factor are consecutive: a group. From s of about 7 * 10^10 on
// they come in groups, up to some 22,000 rows long near the end of the run.
// The rows of a group lie on one chain: the product of a row is the product
// of the row before, continued by the 1,000,000 multiplications between them.
namespace rows {

// The compounding factor of row n, counted from 1.
double row_factor(std::uint64_t row);

// The bits of row n's compounding factor: two rows share the factor exactly
// when these are equal.
std::uint64_t row_factor_bits(std::uint64_t row);

// The last row of the group that holds row, or last where the group goes on
// beyond it (row <= last). Found from the factors of a few rows ahead: strides
// that double, then halve.
std::uint64_t group_end(std::uint64_t row, std::uint64_t last);

}  // namespace rows
