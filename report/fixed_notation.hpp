#pragma once

#include <cstddef>

namespace report {

// Room render_fixed needs in its output: the longest text is 47 bytes.
constexpr std::size_t fixed_text_capacity = 48;

// Writes the fixed-notation text of value with places digits after the point
// (above 40 acts as 40, below 0 as 0) into out, which has room for
// fixed_text_capacity bytes, and returns its length. No terminator is written.
std::size_t render_fixed(double value, int places, char* out);

}  // namespace report
