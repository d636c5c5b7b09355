#include "report/report_stream.hpp"

#include <algorithm>
#include <cstdlib>

#include "report/text_composer.hpp"
#include "report/texts.hpp"

namespace report {

namespace {

constexpr std::size_t piece_size = 80;
constexpr std::size_t translation_size = largest_device_write;
// A device write of translated text ends once it holds this many bytes, so
// that a CR LF always fits behind what it holds.
constexpr std::size_t translation_full = translation_size - 1;

bool write_device(ReportStream& stream, const char* bytes, std::size_t count) {
    int error = 0;
    const bool written = stream.write == nullptr ? platform::device_write(stream.handle, bytes, count, &error)
                                                 : stream.write(stream.write_context, bytes, count, &error);
    if (written) return true;
    stream.failed = true;
    stream.write_error = error;
    return false;
}

// Copies text into out with every LF as CR LF; returns the bytes written.
std::size_t translate(const char* text, std::size_t length, char* out) {
    std::size_t held = 0;
    for (std::size_t next = 0; next < length; ++next) {
        if (text[next] == '\n') out[held++] = '\r';
        out[held++] = text[next];
    }
    return held;
}

// The bytes of translated text that one device write takes from its start:
// text translated a byte at a time fills a write until it holds
// translation_full bytes, and an LF at the last place comes in with its CR.
// An LF in translated text always follows its CR, so a write takes 512 bytes
// exactly when the 512th is an LF.
std::size_t next_write(const char* translated, std::size_t length) {
    if (length <= translation_full) return length;
    return translated[translation_full] == '\n' ? translation_size : translation_full;
}

// Sends translated text to the device in the writes that the same text, not
// yet translated, would have made through a 512-byte translation area. The
// first failed write ends it and the stream: no later write is made.
bool write_translated(ReportStream& stream, const char* translated, std::size_t length) {
    std::size_t at = 0;
    while (at < length) {
        const std::size_t count = next_write(translated + at, length - at);
        if (!write_device(stream, translated + at, count)) return false;
        at += count;
    }
    return true;
}

// One piece, given before and after translation: written at once when the
// stream is unbuffered (at most 160 bytes translated: one device write),
// otherwise appended to the stream buffer, which is
// flushed first when the piece (counted before translation) does not fit. A
// piece that meets a failed flush is dropped.
bool put_translated_piece(ReportStream& stream, const char* translated, std::size_t length,
                          std::size_t plain_length) {
    if (stream.failed) return false;
    if (stream.buffer == nullptr) return write_device(stream, translated, length);
    if (plain_length > stream_buffer_size - stream.buffered && flush(stream) != 0) return false;
    std::copy(translated, translated + length, stream.buffer + stream.translated);
    stream.buffered += plain_length;
    stream.translated += length;
    return true;
}

bool put_piece(ReportStream& stream, const char* piece, std::size_t length) {
    char translated[2 * piece_size];
    return put_translated_piece(stream, translated, translate(piece, length, translated), length);
}

}  // namespace

void set_up(ReportStream& stream, platform::Handle handle) {
    stream.handle = handle;
    stream.buffer = nullptr;
    stream.buffered = 0;
    stream.translated = 0;
    stream.failed = false;
    stream.write_error = 0;
    stream.write = nullptr;
    stream.write_context = nullptr;
    // A character device is written at once. Anything else collects in the
    // stream buffer; without one the stream stays unbuffered.
    if (!platform::is_character_device(handle)) {
        stream.buffer = static_cast<char*>(std::malloc(stream_buffer_capacity));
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

std::size_t compose_device_row_line(double s, double e, char* text) {
    const std::size_t composed = compose_device_row_line_in_range(s, e, text);
    if (composed != 0) return composed;
    char plain[row_line_capacity];
    return translate(plain, compose_row_line(s, e, plain), text);
}

int print_composed(ReportStream& stream, const char* text, std::size_t length) {
    for (std::size_t at = 0; at < length; at += piece_size) {
        if (!put_piece(stream, text + at, std::min(length - at, piece_size))) return -1;
    }
    return static_cast<int>(length);
}

int print_device_line(ReportStream& stream, const char* line, std::size_t length) {
    // Before translation the line is one byte shorter, and its pieces of 80
    // bytes are the same bytes: the CR stays with its LF in the last piece.
    const std::size_t plain_length = length - 1;
    std::size_t at = 0;
    for (; plain_length - at > piece_size; at += piece_size) {
        if (!put_translated_piece(stream, line + at, piece_size, piece_size)) return -1;
    }
    if (!put_translated_piece(stream, line + at, length - at, plain_length - at)) return -1;
    return static_cast<int>(plain_length);
}

int flush(ReportStream& stream) {
    // The buffer is empty from here on, whatever the device takes.
    const std::size_t length = stream.translated;
    stream.buffered = 0;
    stream.translated = 0;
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
