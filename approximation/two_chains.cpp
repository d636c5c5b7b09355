#include "approximation/two_chains.hpp"

#include "approximation/arithmetic_rule.hpp"
#include "approximation/binade_step.hpp"
#include "arithmetic/binary64.hpp"

namespace approximation {

namespace {

using arithmetic::binary64_bits;
namespace binary64 = arithmetic::binary64;

// One chain in the integer form of binade_step.hpp: e = m * 2^(E-52).
struct SteppedChain {
    double factor;
    std::uint64_t d;
    std::uint64_t limit;
    std::uint64_t exponent_bits;
    std::uint64_t m;
};

// Whether the chain from e by factor keeps that form: a factor in [1, 2) and
// a positive normal product, which then only grows.
bool in_integer_form(double e, double factor) {
    return binary64::is_factor_in_one_to_two(binary64_bits(factor)) &&
           binary64::is_positive_normal(binary64_bits(e));
}

SteppedChain start_chain(double e, double factor) {
    const std::uint64_t bits = binary64_bits(e);
    SteppedChain chain;
    chain.factor = factor;
    chain.d = binary64::fraction(binary64_bits(factor));
    chain.limit = detail::binade_limit(chain.d);
    chain.exponent_bits = bits & binary64::exponent_mask;
    chain.m = binary64::significand(bits);
    return chain;
}

double value(const SteppedChain& chain) { return detail::compose(chain.exponent_bits, chain.m); }

// One step of the chain on its own: the integer step inside the binade, the
// general operation for the step that leaves it. False, with e the product,
// when the product has left the integer form (it never does in the run).
bool step_alone(SteppedChain& chain, double& e) {
    if (chain.m <= chain.limit) {
        chain.m += detail::binade_increment(chain.m, chain.d);
        return true;
    }
    e = multiply_once(value(chain), chain.factor);
    const std::uint64_t bits = binary64_bits(e);
    if (!binary64::is_positive_normal(bits)) return false;
    chain.exponent_bits = bits & binary64::exponent_mask;
    chain.m = binary64::significand(bits);
    return true;
}

}  // namespace

void continue_two_by_steps(double e[2], const double factor[2], std::uint64_t count) {
    if (!in_integer_form(e[0], factor[0]) || !in_integer_form(e[1], factor[1])) {
        e[0] = continue_by_steps(e[0], factor[0], count);
        e[1] = continue_by_steps(e[1], factor[1], count);
        return;
    }
    SteppedChain a = start_chain(e[0], factor[0]);
    SteppedChain b = start_chain(e[1], factor[1]);
    while (count != 0) {
        // Both inside their binades: the two integer steps side by side.
        std::uint64_t steps = 0;
        while (steps < count && a.m <= a.limit && b.m <= b.limit) {
            a.m += detail::binade_increment(a.m, a.d);
            b.m += detail::binade_increment(b.m, b.d);
            ++steps;
        }
        count -= steps;
        if (count == 0) break;
        // At least one chain leaves its binade with this step; each takes the
        // step on its own, so that both stay level.
        e[0] = value(a);
        e[1] = value(b);
        const bool a_in_form = step_alone(a, e[0]);
        const bool b_in_form = step_alone(b, e[1]);
        --count;
        if (!a_in_form || !b_in_form) {
            // Outside the integer form: the general operation for the rest.
            if (a_in_form) e[0] = value(a);
            if (b_in_form) e[1] = value(b);
            e[0] = continue_by_steps(e[0], factor[0], count);
            e[1] = continue_by_steps(e[1], factor[1], count);
            return;
        }
    }
    e[0] = value(a);
    e[1] = value(b);
}

}  // namespace approximation
