#include "report/report_stream.hpp"

#include <cstdlib>

#include "report/fixed_notation.hpp"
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
    for (std::size_t i = 0; i < length; ++i) stream.buffer[stream.buffered + i] = piece[i];
    stream.buffered += length;
    return true;
}

// A text being composed: bytes go in while there is room, and length counts
// every byte, so that a text too long for its room shows as such.
struct Composition {
    char* text;
    std::size_t capacity;
    std::size_t length;
};

void append(Composition& composition, char byte) {
    if (composition.length < composition.capacity) composition.text[composition.length] = byte;
    ++composition.length;
}

// Lead bytes of a double-byte character in code page 932.
bool is_lead_byte(char byte) {
    const auto code = static_cast<unsigned char>(byte);
    return (code >= 0x81 && code <= 0x9F) || (code >= 0xE0 && code <= 0xFC);
}

// Reads the conversion place that starts with the "%" at text[start]: "0"
// flags, an optional ".places" and "f". Returns the offset just past it, or
// start when the bytes there are not such a place.
std::size_t read_conversion(const char* text, std::size_t length, std::size_t start,
                            int* places) {
    std::size_t at = start + 1;
    while (at < length && text[at] == '0') ++at;
    int precision = 6;
    if (at < length && text[at] == '.') {
        ++at;
        precision = 0;
        while (at < length && text[at] >= '0' && text[at] <= '9') {
            if (precision < 100) precision = precision * 10 + (text[at] - '0');
            ++at;
        }
    }
    if (at >= length || text[at] != 'f') return start;
    *places = precision;
    return at + 1;
}

// Composes the text of a template into text, at most capacity bytes:
// literal bytes, double-byte characters whole, and the fixed-notation text
// of the next value for each conversion. Returns the text's whole length,
// which exceeds capacity when it did not fit.
std::size_t compose(const char* text_template, std::size_t length, const double* values,
                    std::size_t value_count, char* text, std::size_t capacity) {
    Composition composition{text, capacity, 0};
    std::size_t next_value = 0;
    std::size_t at = 0;
    while (at < length) {
        const char byte = text_template[at];
        if (is_lead_byte(byte)) {
            append(composition, byte);
            if (at + 1 < length) append(composition, text_template[at + 1]);
            at += 2;
            continue;
        }
        if (byte == '%' && next_value < value_count) {
            int places = 0;
            const std::size_t after = read_conversion(text_template, length, at, &places);
            if (after != at) {
                char digits[fixed_text_capacity];
                const std::size_t count = render_fixed(values[next_value++], places, digits);
                for (std::size_t i = 0; i < count; ++i) append(composition, digits[i]);
                at = after;
                continue;
            }
        }
        append(composition, byte);
        ++at;
    }
    return composition.length;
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

std::size_t compose_row_line(double s, double e, char* text) {
    const double values[2] = {s, e};
    // Each conversion takes at least two bytes of the template and gives at
    // most fixed_text_capacity, so the line always fits.
    return compose(texts::row_line_template, texts::row_line_template_length, values, 2, text,
                   row_line_capacity);
}

int print_composed(ReportStream& stream, const char* text, std::size_t length) {
    for (std::size_t at = 0; at < length; at += piece_size) {
        const std::size_t piece = length - at < piece_size ? length - at : piece_size;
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
