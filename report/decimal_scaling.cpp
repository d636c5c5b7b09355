#include "report/decimal_scaling.hpp"

namespace report {

arithmetic::Extended power_of_ten(int m) {
    arithmetic::Extended power = arithmetic::from_uint64(uint64_powers_of_ten[m & 7]);
    for (int bit = 3; bit < 3 + power_of_ten_factor_count; ++bit) {
        if ((m >> bit) & 1) power = arithmetic::multiply(power, power_of_ten_factors[bit - 3]);
    }
    return power;
}

int estimate_decimal_exponent(std::int32_t binary_exponent, unsigned lead_bits) {
    // |sum| stays below 2^25 for every binary64 magnitude. The right shift of
    // a negative value is arithmetic, so it rounds toward minus infinity, and
    // a nonzero remainder lifts it to the ceiling.
    std::int32_t sum = 19728 * binary_exponent + 154 * static_cast<std::int32_t>(lead_bits);
    return (sum >> 16) + ((sum & 0xFFFF) != 0 ? 1 : 0);
}

int estimate_decimal_exponent(arithmetic::Extended magnitude) {
    // The significand is normalised, so its top bit is the leading 1 and the
    // seven bits below it are the ones the estimate reads.
    return estimate_decimal_exponent(magnitude.exponent,
                                     static_cast<unsigned>(magnitude.significand >> 56) & 0x7F);
}

}  // namespace report
