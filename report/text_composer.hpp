#pragma once

#include <cstddef>

#include "report/fixed_notation.hpp"
#include "report/texts.hpp"

// The text composer: a print's template made into the bytes it stands for,
// with the fixed-notation text of a value in place of each conversion.
namespace report {

// Composes the text of a template of the given length into text, at most
// capacity bytes: literal bytes, double-byte characters of code page 932
// whole, and for each "%f" or "%0.20f" (6 and 20 places; "0" flags and any
// ".places" are read) the fixed-notation text of the next value. Returns the
// text's whole length, which exceeds capacity when it did not fit.
std::size_t compose(const char* text_template, std::size_t length, const double* values,
                    std::size_t value_count, char* text, std::size_t capacity);

// Room a composed row line needs: the template's bytes and two numbers.
constexpr std::size_t row_line_capacity = texts::row_line_template_length + 2 * fixed_text_capacity;

// The row line for s and e, composed into text (room for row_line_capacity
// bytes) and not printed; returns its length. It touches no stream, so any
// thread may compose while another prints.
std::size_t compose_row_line(double s, double e, char* text);

// The row line for s and e composed directly, without reading the template,
// where s is a whole number from 1 to below 10^14 and e lies in [2, 4) (every
// row line of the run): the same operations of the fixed-notation rendering
// on that range, e scaled by 10^18 in extended precision and rounded, s
// exactly. Written as the device receives it, the LF as CR LF; returns its
// length, or 0 with nothing composed outside that range.
std::size_t compose_device_row_line_in_range(double s, double e, char* text);

}  // namespace report
