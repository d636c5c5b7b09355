#pragma once

// The 128-bit unsigned integer every exact product and quotient is formed in.
// GCC and Clang provide it on all 64-bit targets; __extension__ keeps
// -Wpedantic quiet about the non-standard type.
namespace arithmetic {
__extension__ typedef unsigned __int128 uint128;
}
