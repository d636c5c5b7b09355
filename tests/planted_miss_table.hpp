#pragma once

#include <ostream>

#include "approximation/kernels.hpp"
#include "planted_misses.hpp"
#include "step_block_portable.hpp"
#include "walk_kernel_portable.hpp"

// Every near miss the stand-ins take, and the proof's answer to each.
namespace planted {

struct PlantedMiss {
    Miss miss;
    const char* name;
    bool walk;  // in the walk's operations, else in the step block's
    // Whether the long check runs the sampled rows with it: a quotient below
    // its floor throws a lane off its chain so far that the scalar walk's
    // settling of it runs for hours; that miss is held to the proof alone.
    bool rows_run = true;
};

// Its name, for the tests' names and messages.
inline void PrintTo(const PlantedMiss& miss, std::ostream* out) { *out << miss.name; }

inline const PlantedMiss every_miss[] = {
    {Miss::walk_less_one_off, "walk: less, one off (<=)", true},
    {Miss::walk_less_unsigned, "walk: less, unsigned for signed", true},
    {Miss::walk_negative_one_off, "walk: negative, one off (<= 0)", true},
    {Miss::walk_any_lane_short, "walk: any, a lane short", true},
    {Miss::walk_choose_lane_short, "walk: choose, a lane short", true},
    {Miss::walk_add_where_lane_short, "walk: add_where, a lane short", true},
    {Miss::walk_add_one_lane_short, "walk: add_one_where, a lane short", true},
    {Miss::walk_sub_one_lane_short, "walk: sub_one_where, a lane short", true},
    {Miss::walk_shift_right_one_off, "walk: shift_right, one off", true},
    {Miss::walk_shift_left_one_off, "walk: shift_left, one off", true},
    {Miss::walk_multiply_high_half, "walk: multiply, high half for low", true},
    {Miss::walk_quotient_below, "walk: near_quotient, one below", true, false},
    {Miss::walk_quotient_two_above, "walk: near_quotient, two above", true},
    {Miss::walk_mask_of_bit_top, "walk: mask_of_bit, from bit 1", true},
    {Miss::walk_xor_as_or, "walk: xor as or", true},
    {Miss::walk_falls_first_quotient_only, "walk body: falls looked for in the first quotient only", true},
    {Miss::walk_through_carries_swapped, "walk body: the through gap's carries swapped", true},
    {Miss::step_at_most_one_off, "step: at_most, one off (<)", false},
    {Miss::step_at_most_signed, "step: at_most, signed for unsigned", false},
    {Miss::step_top_bit_one_off, "step: top_bit, bit 62", false},
    {Miss::step_sub_one_where_lane_short, "step: sub_one_where, a lane short", false},
    {Miss::step_masked_and_lane_short, "step: masked_and, a lane short", false},
    {Miss::step_high_shift_one_off, "step: madd52hi, shift one off", false},
    {Miss::step_low_for_high, "step: madd52hi, low half for high", false},
    {Miss::step_high_for_low, "step: madd52lo, high half for low", false},
    {Miss::step_low_mask_short, "step: madd52lo, mask a bit short", false},
};

// Whether the proof refuses the stand-ins with the miss planted: the walk's
// in both layouts (four lanes a register and eight), or the step block.
inline bool refused(const PlantedMiss& miss) {
    const Planting planting(miss.miss);
    if (!miss.walk) return !approximation::step_block_proves_itself(approximation::detail::step_block_portable);
    return !approximation::walk_blocks_prove_themselves(approximation::detail::portable4::blocks) &&
           !approximation::walk_blocks_prove_themselves(approximation::detail::portable8::blocks);
}

}  // namespace planted
