#include "approximation/arithmetic_rule.hpp"

#include "approximation/binade_chain.hpp"
#include "arithmetic/binary64.hpp"
#include "arithmetic/extended.hpp"
#include "arithmetic/uint128.hpp"

namespace approximation {

namespace {

using arithmetic::binary64_bits;
using arithmetic::binary64_from_bits;
namespace binary64 = arithmetic::binary64;

constexpr std::uint64_t default_nan = 0xFFF8000000000000;  // the x86 "indefinite"

// Products with an infinity or a NaN, by the usual IEEE rules. The run never
// forms one; they are defined so that the rule is total.
double special_product(std::uint64_t a, std::uint64_t b) {
    if (binary64::is_nan(a)) return binary64_from_bits(a | binary64::quiet_bit);
    if (binary64::is_nan(b)) return binary64_from_bits(b | binary64::quiet_bit);
    if (binary64::is_zero(a) || binary64::is_zero(b)) return binary64_from_bits(default_nan);
    return binary64_from_bits(((a ^ b) & binary64::sign_bit) | binary64::exponent_mask);
}

}  // namespace

double compounding_factor(double s) {
    std::uint64_t bits = binary64_bits(s);
    if (binary64::is_nan(bits)) return binary64_from_bits(bits | binary64::quiet_bit);
    if (!binary64::is_finite(bits)) return 1.0;  // 1 / inf = 0
    if (binary64::is_zero(bits)) return binary64_from_bits((bits & binary64::sign_bit) | binary64::exponent_mask);
    arithmetic::Extended one = arithmetic::from_uint64(1);
    arithmetic::Extended quotient = arithmetic::divide(one, arithmetic::from_binary64(s));
    return arithmetic::to_binary64(arithmetic::add(quotient, one));
}

double multiply_once(double e, double factor) {
    std::uint64_t a = binary64_bits(e);
    std::uint64_t b = binary64_bits(factor);
    if (!binary64::is_finite(a) || !binary64::is_finite(b)) return special_product(a, b);
    arithmetic::Extended product =
        arithmetic::multiply(arithmetic::from_binary64(e), arithmetic::from_binary64(factor));
    return arithmetic::to_binary64(product);
}

double product_by_steps(double factor, std::uint64_t count) {
    return continue_by_steps(1.0, factor, count);
}

double continue_by_steps(double e, double factor, std::uint64_t count) {
    return detail::continue_by_steps_in<arithmetic::uint128>(e, factor, count);
}

namespace detail {

double continue_by_general_operation(double e, double factor, std::uint64_t count) {
    for (; count != 0; --count) e = multiply_once(e, factor);
    return e;
}

// A factor in [1, 2) only lets the product grow. Inside a binade every step
// is the chain's integer step; the step that leaves a binade goes through the
// general operation.
template <typename Wide>
double continue_by_steps_in(double e, double factor, std::uint64_t count) {
    if (!in_integer_form(e, factor)) return continue_by_general_operation(e, factor, count);
    BinadeChain<Wide> chain = BinadeChain<Wide>::start(e, factor);
    for (;;) {
        count -= chain.steps_inside(count);
        if (count == 0) return chain.value();
        --count;
        double product = 0;
        if (!chain.cross(product)) return continue_by_general_operation(product, factor, count);
    }
}

template double continue_by_steps_in<arithmetic::PortableUint128>(double, double, std::uint64_t);
#if defined(ELIMIT_HAS_NATIVE_UINT128)
template double continue_by_steps_in<arithmetic::NativeUint128>(double, double, std::uint64_t);
#endif

}  // namespace detail

}  // namespace approximation
