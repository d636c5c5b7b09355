#pragma once

#include "approximation/step_lanes.hpp"

// The step lanes' vector block (step_block_body.hpp) built for any
// CPU on stand-ins of the ifma instructions, each with the bits of the
// instruction it stands for (step_block_portable.cpp).
namespace approximation::detail {
void step_block_portable(StepLanes& lanes, std::uint64_t n);
}  // namespace approximation::detail
