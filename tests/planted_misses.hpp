#pragma once

// Near misses that can be planted, one at a time, in the portable stand-ins
// of the vector kernels' operations (walk_kernel_portable.cpp and
// step_block_portable.cpp): each a small slip an instruction set's version
// of an operation could make; and two in the walk body they include
// (ELIMIT_BODY_SLIP), slips of the body's own steps. The knob exists in the
// tests only; with it at none, the stand-ins are exact.
namespace planted {

enum class Miss : unsigned {
    none,
    // The walk body's operations.
    walk_less_one_off,           // x < y taken as x <= y
    walk_less_unsigned,          // the signed comparison made unsigned
    walk_negative_one_off,       // x < 0 taken as x <= 0
    walk_any_lane_short,         // the last lane of a register not looked at
    walk_choose_lane_short,      // the last lane keeps its other value
    walk_add_where_lane_short,   // the last lane never adds
    walk_add_one_lane_short,     // the last lane never adds one
    walk_sub_one_lane_short,     // the last lane never takes one off
    walk_shift_right_one_off,    // a right shift one bit further
    walk_shift_left_one_off,     // a left shift one bit further
    walk_multiply_high_half,     // the high half of x multiplied for its low
    walk_quotient_below,         // a quotient one below its floor
    walk_quotient_two_above,     // a quotient two above its floor
    walk_mask_of_bit_top,        // a mask from bit 1 of the word, not from any bit
    walk_xor_as_or,              // an exclusive or taken as an or
    // The walk body's own steps (ELIMIT_BODY_SLIP in walk_kernel_body.hpp).
    walk_falls_first_quotient_only,  // a block's falls looked for in the first quotient alone
    walk_through_carries_swapped,    // the pairs' through gap takes the two carries each for the other
    // The step block's operations.
    step_at_most_one_off,        // x <= y taken as x < y
    step_at_most_signed,         // the unsigned comparison made signed
    step_top_bit_one_off,        // bit 62 taken for the top bit
    step_sub_one_where_lane_short,  // the last lane of a register never subtracts
    step_masked_and_lane_short,  // the last lane of a register never clears
    step_high_shift_one_off,     // the high 52 bits of a product one bit short
    step_low_for_high,           // the low 52 bits of a product for its high
    step_high_for_low,           // the high 52 bits of a product for its low
    step_low_mask_short,         // the low part masked to 51 bits
};

inline Miss miss = Miss::none;

inline bool is(Miss planted) { return miss == planted; }

// The miss planted for a scope, none again after it.
struct Planting {
    explicit Planting(Miss planted) { miss = planted; }
    ~Planting() { miss = Miss::none; }
    Planting(const Planting&) = delete;
    Planting& operator=(const Planting&) = delete;
};

}  // namespace planted
