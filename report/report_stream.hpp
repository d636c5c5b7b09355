#pragma once

#include <cstddef>

#include "platform/standard_output.hpp"
#include "report/text_composer.hpp"

// Standard output as the program uses it: the banner and the row lines as
// Shift_JIS bytes, every LF written as CR LF, each print written at once on a
// character device and gathered in a 512-byte stream buffer otherwise. Every
// print goes one way: its text is composed first (report/text_composer.hpp),
// then handed to the stream in pieces of at most 80 bytes. Once a device
// write has failed, the stream writes nothing more.
namespace report {

constexpr std::size_t stream_buffer_size = 512;

// The longest device write the stream makes.
constexpr std::size_t largest_device_write = 512;

// One device write the stream makes: true when every byte was taken (or
// handed on to be written in order), otherwise false with the system's
// error number in *error.
using DeviceWrite = bool (*)(void* context, const char* bytes, std::size_t count, int* error);
// The stream buffer holds its text translated, as the device receives it:
// each of its 512 bytes may become two.
constexpr std::size_t stream_buffer_capacity = 2 * stream_buffer_size;

struct ReportStream {
    platform::Handle handle;
    char* buffer;            // the stream buffer, translated; null while the stream is unbuffered
    std::size_t buffered;    // bytes the stream buffer holds, before line-end translation
    std::size_t translated;  // the same bytes after it: what the buffer holds
    bool failed;           // a device write has failed; nothing is written from then on
    int write_error;       // the system's error number of that failed write, or 0
    // Where the device writes go: null for platform::device_write on handle
    // itself, or a function that makes them, or hands them on in order.
    DeviceWrite write;
    void* write_context;
};

// Set-up: takes the handle, classifies it and chooses the buffering mode; a
// character device is unbuffered, anything else gets the stream buffer. The
// device writes go straight to the handle.
void set_up(ReportStream& stream, platform::Handle handle);

// Room for the text of one print operation.
constexpr std::size_t print_text_capacity = 512;

// The print operation: composes the text of a template of the given length,
// replacing each "%f" and "%0.20f" (6 and 20 places) by the fixed-notation
// text of the next value, and prints it as print_composed does. Double-byte
// characters of code page 932 are copied whole. Returns the bytes composed,
// or -1 when writing a piece failed. A text longer than print_text_capacity
// is not printed at all and gives -1.
int print(ReportStream& stream, const char* text_template, std::size_t length,
          const double* values, std::size_t value_count);

// The banner through the print operation; returns 82, or -1.
int print_banner(ReportStream& stream);

// Hands a composed text to the stream in pieces of 80 bytes and a last one
// of 1 to 80: each piece is written at once when the stream is unbuffered,
// otherwise appended to the stream buffer, which is flushed first when the
// piece does not fit. Stops at the first piece that fails, and fails at
// once on a stream whose device has failed. Returns length, or -1.
int print_composed(ReportStream& stream, const char* text, std::size_t length);

// The row line for s and e as the device receives it, its LF as CR LF,
// composed into text (room for device_row_line_capacity bytes) and not
// printed; returns its length. Like compose_row_line it touches no stream.
constexpr std::size_t device_row_line_capacity = row_line_capacity + 1;
std::size_t compose_device_row_line(double s, double e, char* text);

// print_composed for a line composed as the device receives it, whose one
// LF, as CR LF, is its end (compose_device_row_line's lines): the same device
// writes as print_composed of the line before translation, by copies alone.
// Returns the length before translation, or -1.
int print_device_line(ReportStream& stream, const char* line, std::size_t length);

// Writes out the stream buffer and empties it; 0, or -1 when the write failed
// or an earlier one had (the content is then dropped unwritten).
int flush(ReportStream& stream);

// Flushes and releases the stream buffer; 0, or -1 as flush.
int final_flush(ReportStream& stream);

}  // namespace report
