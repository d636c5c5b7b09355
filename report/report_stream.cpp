#include "report/report_stream.hpp"

#include <algorithm>
#include <cstdlib>

#include "report/text_composer.hpp"
#include "report/texts.hpp"

namespace report {

namespace {

constexpr std::size_t piece_size = 80;
constexpr std::size_t translation_size = 512;
// The translation area is written out once it holds this many bytes, so that
// a CR LF always fits behind what it holds.
constexpr std::size_t translation_full = translation_size - 1;

// Sends text to the device through the translation area, every LF as CR LF,
// in device writes of at most 512 bytes. The first failed write ends it and
// the stream: no later write is made.
bool write_translated(ReportStream& stream, const char* text, std::size_t length) {
    char area[translation_size];
    std::size_t next = 0;
    while (next < length) {
        std::size_t held = 0;
        while (held < translation_full && next < length) {
            const char byte = text[next++];
            if (byte == '\n') area[held++] = '\r';
            area[held++] = byte;
        }
        int error = 0;
        if (!platform::device_write(stream.handle, area, held, &error)) {
            stream.failed = true;
            stream.write_error = error;
            return false;
        }
    }
    return true;
}

// One piece: written at once when the stream is unbuffered, otherwise
// appended to the stream buffer, which is flushed first when the piece does
// not fit. A piece that meets a failed flush is dropped.
bool put_piece(ReportStream& stream, const char* piece, std::size_t length) {
    if (stream.failed) return false;
    if (stream.buffer == nullptr) return write_translated(stream, piece, length);
    if (length > stream_buffer_size - stream.buffered && flush(stream) != 0) return false;
    std::copy(piece, piece + length, stream.buffer + stream.buffered);
    stream.buffered += length;
    return true;
}

}  // namespace

void set_up(ReportStream& stream, platform::Handle handle) {
    stream.handle = handle;
    stream.buffer = nullptr;
    stream.buffered = 0;
    stream.failed = false;
    stream.write_error = 0;
    // A character device is written at once. Anything else collects in the
    // stream buffer; without one the stream stays unbuffered.
    if (!platform::is_character_device(handle)) {
        stream.buffer = static_cast<char*>(std::malloc(stream_buffer_size));
    }
}

int print(ReportStream& stream, const char* text_template, std::size_t length,
          const double* values, std::size_t value_count) {
    char text[print_text_capacity];
    const std::size_t composed = compose(text_template, length, values, value_count, text, sizeof text);
    if (composed > sizeof text) return -1;
    return print_composed(stream, text, composed);
}

int print_banner(ReportStream& stream) {
    static_assert(texts::banner_length <= print_text_capacity);
    return print(stream, texts::banner, texts::banner_length, nullptr, 0);
}

int print_composed(ReportStream& stream, const char* text, std::size_t length) {
    for (std::size_t at = 0; at < length; at += piece_size) {
        const std::size_t piece = std::min(length - at, piece_size);
        if (!put_piece(stream, text + at, piece)) return -1;
    }
    return static_cast<int>(length);
}

int flush(ReportStream& stream) {
    // The buffer is empty from here on, whatever the device takes.
    const std::size_t length = stream.buffered;
    stream.buffered = 0;
    if (stream.failed) return -1;
    if (length == 0) return 0;
    return write_translated(stream, stream.buffer, length) ? 0 : -1;
}

int final_flush(ReportStream& stream) {
    const int result = flush(stream);
    std::free(stream.buffer);
    stream.buffer = nullptr;
    return result;
}

}  // namespace report
