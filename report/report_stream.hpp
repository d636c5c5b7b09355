#pragma once

#include <cstddef>

#include "platform/standard_output.hpp"
#include "report/fixed_notation.hpp"
#include "report/texts.hpp"

// Standard output as the program uses it: the banner and the row lines as
// Shift_JIS bytes, every LF written as CR LF, each print written at once on a
// character device and gathered in a 512-byte stream buffer otherwise.
namespace report {

constexpr std::size_t stream_buffer_size = 512;

struct ReportStream {
    platform::Handle handle;
    char* buffer;          // the stream buffer; null while the stream is unbuffered
    std::size_t buffered;  // bytes the stream buffer holds, before line-end translation
    bool error;            // the error indicator: set by a failed flush, never cleared
    int write_error;       // the system's error number of the last failed device write, or 0
};

// Set-up: takes the handle, classifies it and chooses the buffering mode; a
// character device is unbuffered, anything else gets the stream buffer.
void set_up(ReportStream& stream, platform::Handle handle);

// The banner; returns 82, or -1 when writing a piece failed.
int print_banner(ReportStream& stream);

// One row line for s and e; returns the bytes composed, or -1 when writing a
// piece failed.
int print_row_line(ReportStream& stream, double s, double e);

// The print operation behind the two above: composes the text of a template
// of the given length, replacing each "%f" and "%0.20f" (6 and 20 places) by
// the fixed-notation text of the next value, and hands it to the stream in
// pieces of at most 80 bytes. Double-byte characters of code page 932 are
// copied whole. Returns the bytes composed, or -1 when writing a piece failed.
int print(ReportStream& stream, const char* text_template, std::size_t length,
          const double* values, std::size_t value_count);

// Room a composed row line needs: the template's bytes and two numbers.
constexpr std::size_t row_line_capacity = texts::row_line_template_length + 2 * fixed_text_capacity;

// The text print_row_line composes for s and e, written into text (room for
// row_line_capacity bytes) and not printed; returns its length. It touches no
// stream, so any thread may compose while another prints.
std::size_t compose_row_line(double s, double e, char* text);

// Prints a text composed before, such as a row line from compose_row_line: it
// goes to the stream in the pieces of at most 80 bytes that the print
// operation would have handed over for it, with the same results. Returns
// length, or -1 when writing a piece failed.
int print_composed(ReportStream& stream, const char* text, std::size_t length);

// Writes out the stream buffer and empties it; 0, or -1 when the write failed.
int flush(ReportStream& stream);

// Flushes and releases the stream buffer; 0, or -1 when the write failed.
int final_flush(ReportStream& stream);

// Releases the stream buffer without writing what it holds: the end of a
// stream whose device has failed.
void release(ReportStream& stream);

}  // namespace report
