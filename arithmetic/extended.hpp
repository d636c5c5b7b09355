#pragma once

#include <cstdint>

#include "arithmetic/binary64.hpp"
#include "arithmetic/uint128.hpp"

// Extended precision in software: a sign, an exponent and a 64-bit
// significand, as in the 80-bit double-extended format, with exact integer
// arithmetic underneath. Every operation forms its exact result and rounds it
// once, to nearest with ties to even, in round_and_pack.
//
// Values are finite. The exponent is unbounded for practical purposes (32
// bits), so no operation here overflows or underflows; binary64 subnormals
// convert to normal extended values exactly.
namespace arithmetic {

struct Extended {
    bool sign;                  // set for negative values (and negative zero)
    std::int32_t exponent;      // value = significand * 2^(exponent - 63)
    std::uint64_t significand;  // bit 63 set for every nonzero value; 0 for zero
};

// The central rounding step. The exact value is
//   significand * 2^(exponent - 127), plus something below the last bit when
//   sticky is set,
// with any 128-bit significand (not necessarily normalised). It is rounded to a
// 64-bit significand, to nearest with ties to even.
Extended round_and_pack(bool sign, std::int32_t exponent, uint128 significand, bool sticky);

Extended from_binary64(double value);            // exact; value must be finite
Extended from_uint64(std::uint64_t value);       // exact
double to_binary64(Extended value);              // to nearest, ties to even
Extended multiply(Extended a, Extended b);
Extended divide(Extended a, Extended b);         // b must not be zero
Extended add(Extended a, Extended b);
int compare(Extended a, Extended b);             // -1, 0 or 1; exact; -0 equals +0
std::uint64_t round_to_uint64(Extended value);   // value in [0, 2^64); ties to even

}  // namespace arithmetic
