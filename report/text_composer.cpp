#include "report/text_composer.hpp"

#include <charconv>
#include <cstdint>

#include "arithmetic/binary64.hpp"
#include "arithmetic/extended.hpp"
#include "report/decimal_scaling.hpp"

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

// The decimal digits of x, no leading zero, from out on; the end. On a
// 32-bit CPU a 64-bit division is a library call: x is cut into pieces of
// nine digits by one such division a piece, and each piece is written with
// 32-bit divisions (which the compiler turns into multiplications).
char* write_decimal(char* out, std::uint64_t x) {
    constexpr std::uint32_t nine_digits = 1000000000;
    if (x < nine_digits) return std::to_chars(out, out + 9, static_cast<std::uint32_t>(x)).ptr;
    auto rest = static_cast<std::uint32_t>(x % nine_digits);
    out = write_decimal(out, x / nine_digits);
    for (int i = 8; i >= 0; --i) {
        out[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    return out + 9;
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

std::size_t compose_device_row_line_in_range(double s, double e, char* text) {
    const std::uint64_t e_bits = arithmetic::binary64_bits(e);
    if ((e_bits >> 52) != 1024) return 0;  // e in [2, 4), positive
    if (!(s >= 1.0 && s < 1e14)) return 0;
    const auto whole = static_cast<std::uint64_t>(s);
    if (static_cast<double>(whole) != s) return 0;
    // As render_fixed(e, 20) takes it: one digit before the point, so 19
    // digits of e * 10^18, then "00" for the places beyond them.
    const arithmetic::Extended scaled = arithmetic::multiply(arithmetic::from_binary64(e), ten_to_the_18);
    const std::uint64_t digits = arithmetic::round_to_uint64(scaled);
    if (digits < uint64_powers_of_ten[18] || digits >= uint64_powers_of_ten[19]) return 0;
    char* out = text;
    *out++ = 's';
    *out++ = '=';
    out = write_decimal(out, whole);
    constexpr char between[] = ".000000\x82\xCC\x8E\x9E\x81\x40\x65\x3D";  // ".000000の時　e="
    for (std::size_t i = 0; i + 1 < sizeof between; ++i) *out++ = between[i];
    char e_digits[19] = {};
    write_decimal(e_digits, digits);
    *out++ = e_digits[0];
    *out++ = '.';
    for (int i = 1; i < 19; ++i) *out++ = e_digits[i];
    *out++ = '0';
    *out++ = '0';
    *out++ = '\r';
    *out++ = '\n';
    return static_cast<std::size_t>(out - text);
}

}  // namespace report
