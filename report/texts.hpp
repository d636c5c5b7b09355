#pragma once

#include <cstddef>

// The two texts the report stream prints, as their Shift_JIS (code page 932)
// bytes. Written byte by byte so that no source encoding can change them.
namespace report::texts {

// 対数eの近似値
// e=lim[s→∞]　(1+1/s)^sで求める
// 但し、正確に求めるには数時間かかる
// (an empty line)
// The gap after "]" is an ideographic space (81 40).
inline constexpr char banner[] =
    "\x91\xCE\x90\x94\x65\x82\xCC\x8B\xDF\x8E\x97\x92\x6C\x0A"
    "\x65\x3D\x6C\x69\x6D\x5B\x73\x81\xA8\x81\x87\x5D\x81\x40\x28\x31\x2B\x31\x2F\x73\x29\x5E\x73\x82"
    "\xC5\x8B\x81\x82\xDF\x82\xE9\x0A"
    "\x92\x41\x82\xB5\x81\x41\x90\xB3\x8A\x6D\x82\xC9\x8B\x81\x82\xDF\x82\xE9\x82\xC9\x82\xCD\x90\x94"
    "\x8E\x9E\x8A\xD4\x82\xA9\x82\xA9\x82\xE9\x0A"
    "\x0A";
inline constexpr std::size_t banner_length = sizeof banner - 1;
static_assert(banner_length == 82);

// s=%fの時　e=%0.20f
// followed by LF; the gap after "時" is an ideographic space (81 40). "%f"
// renders s with 6 places, "%0.20f" renders e with 20.
inline constexpr char row_line_template[] =
    "\x73\x3D\x25\x66\x82\xCC\x8E\x9E\x81\x40\x65\x3D\x25\x30\x2E\x32\x30\x66\x0A";
inline constexpr std::size_t row_line_template_length = sizeof row_line_template - 1;
static_assert(row_line_template_length == 19);

}  // namespace report::texts
