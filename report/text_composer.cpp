#include "report/text_composer.hpp"

namespace report {

namespace {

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

}  // namespace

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

std::size_t compose_row_line(double s, double e, char* text) {
    const double values[2] = {s, e};
    // Each conversion takes at least two bytes of the template and gives at
    // most fixed_text_capacity, so the line always fits.
    return compose(texts::row_line_template, texts::row_line_template_length, values, 2, text,
                   row_line_capacity);
}

}  // namespace report
