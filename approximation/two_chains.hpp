#pragma once

#include <cstdint>

// Two literal chains on one thread. A chain stepped one multiplication at a
// time waits on each step's product; two independent chains, their steps
// interleaved, keep the processor busy while either waits.
namespace approximation {

// e[0] and e[1] each continued by count multiplications by its own factor:
// the bits of continue_by_steps(e[i], factor[i], count) for both.
void continue_two_by_steps(double e[2], const double factor[2], std::uint64_t count);

}  // namespace approximation
