#pragma once

// What the tests expect the program to print, spelled out here byte by byte
// and not taken from the program: the banner, the row lines, the line ends
// on the device; and a byte pattern for tests that need many distinct bytes.

#include <cstddef>
#include <string>

namespace test_texts {

// The banner: 82 bytes of Shift_JIS text, four lines ending in LF.
// 対数eの近似値 / e=lim[s→∞]　(1+1/s)^sで求める / 但し、正確に求めるには数時間かかる / (empty)
inline const std::string banner =
    "\x91\xCE\x90\x94\x65\x82\xCC\x8B\xDF\x8E\x97\x92\x6C\x0A"
    "\x65\x3D\x6C\x69\x6D\x5B\x73\x81\xA8\x81\x87\x5D\x81\x40\x28\x31\x2B\x31\x2F\x73\x29\x5E\x73\x82"
    "\xC5\x8B\x81\x82\xDF\x82\xE9\x0A"
    "\x92\x41\x82\xB5\x81\x41\x90\xB3\x8A\x6D\x82\xC9\x8B\x81\x82\xDF\x82\xE9\x82\xC9\x82\xCD\x90\x94"
    "\x8E\x9E\x8A\xD4\x82\xA9\x82\xA9\x82\xE9\x0A"
    "\x0A";

// A row line around the texts of its two numbers: "s=", s, "の時　e=", e, LF.
inline std::string row_line(const std::string& s_text, const std::string& e_text) {
    return "s=" + s_text + "\x82\xCC\x8E\x9E\x81\x40" "e=" + e_text + "\n";
}

// The e of the first row, s = 2,000,000, as bits and with 20 places.
constexpr unsigned long long first_e_bits = 0x4005BF0A2FEB8C13;
inline const std::string first_e_text = "2.71828114926894093300";

// s=2000000.000000の時　e=2.71828114926894093300 and LF: 47 bytes.
inline const std::string first_row_line = row_line("2000000.000000", first_e_text);

// The text as the device must receive it: each LF preceded by a CR.
inline std::string with_cr_lf(const std::string& text) {
    std::string out;
    for (char byte : text) {
        if (byte == '\n') out += '\r';
        out += byte;
    }
    return out;
}

// length bytes in which neighbours differ and no stretch repeats soon.
inline std::string pattern(std::size_t length) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>((i * 7 + i / 251) % 256);
    return text;
}

}  // namespace test_texts
