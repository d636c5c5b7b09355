#include "report/report_stream.hpp"

#include <cstdlib>

#include "report/fixed_notation.hpp"
#include "report/texts.hpp"

namespace report {

namespace {

constexpr std::size_t staging_size = 80;
constexpr std::size_t translation_size = 512;
// The translation area is written out once it holds this many bytes, so that
// a CR LF always fits behind what it holds.
constexpr std::size_t translation_full = translation_size - 1;

// Sends text to the device through the translation area, every LF as CR LF,
// in device writes of at most 512 bytes. Stops at the first failed write.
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
            stream.write_error = error;
            return false;
        }
    }
    return true;
}

// One piece from the staging area: written at once when the stream is
// unbuffered, otherwise appended to the stream buffer, which is flushed first
// when the piece does not fit. A piece that meets a failed flush is dropped.
bool put_piece(ReportStream& stream, const char* piece, std::size_t length) {
    if (stream.buffer == nullptr) return write_translated(stream, piece, length);
    if (length > stream_buffer_size - stream.buffered && flush(stream) != 0) return false;
    for (std::size_t i = 0; i < length; ++i) stream.buffer[stream.buffered + i] = piece[i];
    stream.buffered += length;
    return true;
}

// The bytes of one composition on their way out: through the staging area to
// the stream, in pieces, or, with no stream, straight into a text kept for
// printing later.
struct Staging {
    ReportStream* stream;  // null while composing into text
    char* text;
    char area[staging_size];
    std::size_t held;
    std::size_t composed;
    bool failed;
};

void hand_over(Staging& staging) {
    if (staging.held == 0) return;
    if (!put_piece(*staging.stream, staging.area, staging.held)) staging.failed = true;
    staging.held = 0;
}

void stage(Staging& staging, char byte) {
    if (staging.stream == nullptr) {
        staging.text[staging.composed++] = byte;
        return;
    }
    if (staging.held == staging_size) hand_over(staging);
    staging.area[staging.held++] = byte;
    ++staging.composed;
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

// Composes the text of a template: literal bytes, double-byte characters
// whole, and the fixed-notation text of the next value for each conversion.
void compose(Staging& staging, const char* text_template, std::size_t length, const double* values,
             std::size_t value_count) {
    std::size_t next_value = 0;
    std::size_t at = 0;
    while (at < length) {
        const char byte = text_template[at];
        if (is_lead_byte(byte)) {
            stage(staging, byte);
            if (at + 1 < length) stage(staging, text_template[at + 1]);
            at += 2;
            continue;
        }
        if (byte == '%' && next_value < value_count) {
            int places = 0;
            const std::size_t after = read_conversion(text_template, length, at, &places);
            if (after != at) {
                char digits[fixed_text_capacity];
                const std::size_t count = render_fixed(values[next_value++], places, digits);
                for (std::size_t i = 0; i < count; ++i) stage(staging, digits[i]);
                at = after;
                continue;
            }
        }
        stage(staging, byte);
        ++at;
    }
}

void start(Staging& staging, ReportStream* stream, char* text) {
    staging.stream = stream;
    staging.text = text;
    staging.held = 0;
    staging.composed = 0;
    staging.failed = false;
}

}  // namespace

void set_up(ReportStream& stream, platform::Handle handle) {
    stream.handle = handle;
    stream.buffer = nullptr;
    stream.buffered = 0;
    stream.error = false;
    stream.write_error = 0;
    // A character device is written at once. Anything else collects in the
    // stream buffer; without one the stream stays unbuffered.
    if (!platform::is_character_device(handle)) {
        stream.buffer = static_cast<char*>(std::malloc(stream_buffer_size));
    }
}

int print(ReportStream& stream, const char* text_template, std::size_t length,
          const double* values, std::size_t value_count) {
    Staging staging;
    start(staging, &stream, nullptr);
    compose(staging, text_template, length, values, value_count);
    hand_over(staging);
    return staging.failed ? -1 : static_cast<int>(staging.composed);
}

int print_banner(ReportStream& stream) {
    return print(stream, texts::banner, texts::banner_length, nullptr, 0);
}

int print_row_line(ReportStream& stream, double s, double e) {
    const double values[2] = {s, e};
    return print(stream, texts::row_line_template, texts::row_line_template_length, values, 2);
}

std::size_t compose_row_line(double s, double e, char* text) {
    const double values[2] = {s, e};
    Staging staging;
    start(staging, nullptr, text);
    compose(staging, texts::row_line_template, texts::row_line_template_length, values, 2);
    return staging.composed;
}

int print_composed(ReportStream& stream, const char* text, std::size_t length) {
    // The pieces a staging area of 80 bytes cuts: whole areas, then the rest.
    bool failed = false;
    for (std::size_t at = 0; at < length; at += staging_size) {
        const std::size_t piece = length - at < staging_size ? length - at : staging_size;
        if (!put_piece(stream, text + at, piece)) failed = true;
    }
    return failed ? -1 : static_cast<int>(length);
}

int flush(ReportStream& stream) {
    if (stream.buffered == 0) return 0;
    // The buffer is empty from here on, whatever the device takes.
    const std::size_t length = stream.buffered;
    stream.buffered = 0;
    if (!write_translated(stream, stream.buffer, length)) {
        stream.error = true;
        return -1;
    }
    return 0;
}

int final_flush(ReportStream& stream) {
    const int result = flush(stream);
    release(stream);
    return result;
}

void release(ReportStream& stream) {
    std::free(stream.buffer);
    stream.buffer = nullptr;
    stream.buffered = 0;
}

}  // namespace report
