#include "approximation/two_chains.hpp"

#include "approximation/arithmetic_rule.hpp"
#include "approximation/binade_chain.hpp"

namespace approximation {

namespace {

using Chain = detail::BinadeChain<>;

// One step of a chain on its own: the integer step inside the binade, the
// general operation for the step that leaves it. False, with product the
// chain's value, when the product has left the integer form.
bool step_alone(Chain& chain, double& product) {
    if (!chain.inside()) return chain.cross(product);
    chain.step();
    return true;
}

// Steps of both chains side by side while both stay inside their binades,
// count at most: the number taken.
std::uint64_t steps_side_by_side(Chain& a, Chain& b, std::uint64_t count) {
    std::uint64_t steps = 0;
    while (steps < count && a.inside() && b.inside()) {
        a.step();
        b.step();
        ++steps;
    }
    return steps;
}

}  // namespace

void continue_two_by_steps(double e[2], const double factor[2], std::uint64_t count) {
    if (!detail::in_integer_form(e[0], factor[0]) || !detail::in_integer_form(e[1], factor[1])) {
        e[0] = continue_by_steps(e[0], factor[0], count);
        e[1] = continue_by_steps(e[1], factor[1], count);
        return;
    }
    Chain a = Chain::start(e[0], factor[0]);
    Chain b = Chain::start(e[1], factor[1]);
    for (;;) {
        count -= steps_side_by_side(a, b, count);
        if (count == 0) break;
        // At least one chain leaves its binade with this step; each takes the
        // step on its own, so that both stay level.
        const bool a_in_form = step_alone(a, e[0]);
        const bool b_in_form = step_alone(b, e[1]);
        --count;
        if (!a_in_form || !b_in_form) {
            // Outside the integer form: the general operation for the rest.
            if (a_in_form) e[0] = a.value();
            if (b_in_form) e[1] = b.value();
            e[0] = continue_by_steps(e[0], factor[0], count);
            e[1] = continue_by_steps(e[1], factor[1], count);
            return;
        }
    }
    e[0] = a.value();
    e[1] = b.value();
}

}  // namespace approximation
