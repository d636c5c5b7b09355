#pragma once

#include "approximation/walk_lanes.hpp"

// The vector kernels' source built for any CPU, four and eight lanes a
// register, in the kernels' shapes and in the other forms
// (walk_kernel_portable.cpp).
namespace approximation::detail {
namespace portable4 {
extern const WalkBlocks blocks;
}
namespace portable8 {
extern const WalkBlocks blocks;
}
namespace portable4_spreads {
extern const WalkBlocks blocks;
}
namespace portable8_swapped {
extern const WalkBlocks blocks;
}
}  // namespace approximation::detail
