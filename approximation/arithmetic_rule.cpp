#include "approximation/arithmetic_rule.hpp"

#include "approximation/binade_step.hpp"
#include "arithmetic/extended.hpp"

namespace approximation {

namespace {

using arithmetic::binary64_bits;
using arithmetic::binary64_from_bits;

constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;
using detail::exponent_field;
constexpr std::uint64_t quiet_bit = std::uint64_t{1} << 51;
constexpr std::uint64_t default_nan = 0xFFF8000000000000;  // the x86 "indefinite"

bool is_finite(std::uint64_t bits) { return (bits & exponent_field) != exponent_field; }
bool is_nan(std::uint64_t bits) { return !is_finite(bits) && (bits & detail::fraction_mask) != 0; }
bool is_zero(std::uint64_t bits) { return (bits & ~sign_bit) == 0; }

// Products with an infinity or a NaN, by the usual IEEE rules. The run never
// forms one; they are defined so that the rule is total.
double special_product(std::uint64_t a, std::uint64_t b) {
    if (is_nan(a)) return binary64_from_bits(a | quiet_bit);
    if (is_nan(b)) return binary64_from_bits(b | quiet_bit);
    if (is_zero(a) || is_zero(b)) return binary64_from_bits(default_nan);
    return binary64_from_bits(((a ^ b) & sign_bit) | exponent_field);
}

}  // namespace

double compounding_factor(double s) {
    std::uint64_t bits = binary64_bits(s);
    if (is_nan(bits)) return binary64_from_bits(bits | quiet_bit);
    if (!is_finite(bits)) return 1.0;                              // 1 / inf = 0
    if (is_zero(bits)) return binary64_from_bits((bits & sign_bit) | exponent_field);
    arithmetic::Extended one = arithmetic::from_uint64(1);
    arithmetic::Extended quotient = arithmetic::divide(one, arithmetic::from_binary64(s));
    return arithmetic::to_binary64(arithmetic::add(quotient, one));
}

double multiply_once(double e, double factor) {
    std::uint64_t a = binary64_bits(e);
    std::uint64_t b = binary64_bits(factor);
    if (!is_finite(a) || !is_finite(b)) return special_product(a, b);
    arithmetic::Extended product =
        arithmetic::multiply(arithmetic::from_binary64(e), arithmetic::from_binary64(factor));
    return arithmetic::to_binary64(product);
}

double product_by_steps(double factor, std::uint64_t count) {
    return continue_by_steps(1.0, factor, count);
}

double continue_by_steps(double e, double factor, std::uint64_t count) {
    std::uint64_t factor_bits = binary64_bits(factor);
    std::uint64_t bits = binary64_bits(e);
    if ((factor_bits >> 52) != 1023 || !detail::is_positive_normal(bits)) {
        // Outside the integer form: the general operation, one step at a time.
        for (; count != 0; --count) e = multiply_once(e, factor);
        return e;
    }
    // A factor in [1, 2) only lets the product grow. Inside a binade every
    // step is the integer step of binade_step.hpp; the step that leaves a
    // binade goes through the general operation.
    std::uint64_t d = factor_bits & detail::fraction_mask;
    std::uint64_t limit = detail::binade_limit(d);
    std::uint64_t exponent_bits = bits & exponent_field;
    std::uint64_t m = detail::significand(bits);
    while (count != 0) {
        while (count != 0 && m <= limit) {
            m += detail::binade_increment(m, d);
            --count;
        }
        if (count == 0) break;
        e = multiply_once(detail::compose(exponent_bits, m), factor);
        --count;
        bits = binary64_bits(e);
        if (!detail::is_positive_normal(bits)) return continue_by_steps(e, factor, count);
        exponent_bits = bits & exponent_field;
        m = detail::significand(bits);
    }
    return detail::compose(exponent_bits, m);
}

}  // namespace approximation
