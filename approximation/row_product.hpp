#pragma once

#include <cstdint>

namespace approximation {

// The running product of one row: s multiplications of 1 by the compounding
// factor of s, by whichever exact method is cheapest for that s.
double row_product(std::uint64_t s);

}  // namespace approximation
