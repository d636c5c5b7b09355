#include "approximation/product_by_runs.hpp"

#include "approximation/arithmetic_rule.hpp"
#include "approximation/binade_step.hpp"
#include "approximation/zones.hpp"
#include "arithmetic/binary64.hpp"

// Why runs give the chain's bits.
//
// Inside a binade the running product is e = m * 2^(E-52) and one
// multiplication by f = 1 + d * 2^-52 maps m to m + q(m) (binade_step.hpp).
// Write X = m * d. Both roundings of a step depend only on X:
//
//   normal zone N_k: 2^52 k - 2^51 + 2^40 < X < 2^52 k + 2^51 - 2^40
//     the first rounding leaves the 11 bits below the binary64 unit between
//     -1023 and +1023 from 2^11 k, so the second gives q = k;
//   tie zone T_k:    2^52 k + 2^51 - 2^40 <= X <= 2^52 k + 2^51 + 2^40
//     the first rounding lands exactly halfway, so the second goes to the even
//     one: q = k or k + 1, whichever makes m + q even.
//
// The zones follow each other N_1 T_1 N_2 T_2 ... as X grows, and X grows with
// m. In m the zone k covers [B(k-1), B(k)), with T_k starting at A(k):
//   A(k) = ceil((2^52 k + 2^51 - 2^40) / d),  B(k) = floor((2^52 k + 2^51 + 2^40) / d) + 1.
// From k to k + 1 both numerators grow by 2^52, so both thresholds move by the
// fixed rational 2^52 / d, kept as a whole part and a remainder.
//
// Within N_k every step adds k. Within T_k the parity rule makes m even after
// at most one step, and from then on every step adds the even one of k and
// k + 1. So the chain is a sequence of runs with a constant increment q, and a
// run of t steps from m ends exactly at m + t q. A run's length follows from the
// threshold it must not pass: the number of steps of q from m that start below
// the threshold. One run can cover more than a zone: in T_k with the even
// increment k + 1 (k odd), m is even, and k + 1 is the increment of N(k+1)
// and, as m stays even, of T(k+1) too, so the run goes on up to B(k+1).
//
// A step is only of this form while m * (2^52 + d) < 2^105 (binade_limit); the
// step that leaves the binade, and the start of the next one, go through the
// general operation.
namespace approximation {

bool cheaper_by_steps(double factor) {
    // With a large fraction field a run is one or two steps long, and
    // stepping costs less than finding the run's end; from d = 47,453,132
    // down (s from about 9.49 * 10^7) zones fit the zone walk, which costs
    // less than stepping two chains at once (0.6 against 1.1 ns a step at
    // s = 9.5 * 10^7).
    constexpr std::uint64_t stepping_above = 47453132;
    const std::uint64_t bits = arithmetic::binary64_bits(factor);
    return arithmetic::binary64::is_factor_in_one_to_two(bits) &&
           arithmetic::binary64::fraction(bits) > stepping_above;
}

double product_by_runs(double factor, std::uint64_t count) {
    return detail::product_by_runs_in<arithmetic::uint128>(factor, count);
}

double continue_by_runs(double e, double factor, std::uint64_t count) {
    return detail::continue_by_runs_in<arithmetic::uint128>(e, factor, count);
}

namespace detail {

namespace {

using arithmetic::binary64_bits;
namespace binary64 = arithmetic::binary64;

// Brings the zone up to the one that holds m, which lies at or above the
// zone's start. True when the zone had to be found afresh, at m.
template <typename Wide>
bool follow(Zone& zone, std::uint64_t m, ZoneStep step, std::uint64_t d) {
    if (m < zone.b) return false;
    next_zone(zone, step, d);
    if (m < zone.b) return false;
    zone = locate<Wide>(m, d);
    return true;
}

}  // namespace

template <typename Wide>
double product_by_runs_in(double factor, std::uint64_t count) {
    if (cheaper_by_steps(factor)) return continue_by_steps_in<Wide>(1.0, factor, count);
    return continue_by_runs_in<Wide>(1.0, factor, count);
}

template <typename Wide>
double continue_by_runs_in(double e, double factor, std::uint64_t count) {
    std::uint64_t factor_bits = binary64_bits(factor);
    std::uint64_t bits = binary64_bits(e);
    if (!binary64::is_factor_in_one_to_two(factor_bits) || !binary64::is_positive_normal(bits)) {
        return continue_by_steps_in<Wide>(e, factor, count);
    }
    std::uint64_t d = binary64::fraction(factor_bits);
    if (d == 0) return e;  // the factor 1 keeps the product as it is

    const std::uint64_t limit = binade_limit<Wide>(d);
    const ZoneStep step = zone_step(d);
    std::uint64_t exponent_bits = bits & binary64::exponent_mask;
    std::uint64_t m = binary64::significand(bits);
    Zone zone = locate<Wide>(m, d);
    // The threshold the last run ended at, or where the zone was located; m
    // lies at or a little above it: a run ends less than an increment past its
    // threshold, and a single step in a tie zone adds one more.
    std::uint64_t anchor = m;

    while (count != 0) {
        if (m > limit) {
            // The step that leaves the binade, through the general operation.
            e = multiply_once(compose(exponent_bits, m), factor);
            --count;
            bits = binary64_bits(e);
            if (!binary64::is_positive_normal(bits)) return continue_by_steps_in<Wide>(e, factor, count);
            exponent_bits = bits & binary64::exponent_mask;
            m = binary64::significand(bits);
            zone = locate<Wide>(m, d);
            anchor = m;
            continue;
        }

        std::uint64_t q = zone.k;
        std::uint64_t end = zone.a;
        if (m >= zone.a) {
            // In the tie zone: a first step of whichever of k and k + 1 makes m
            // even, taken here when it is the odd one; then the even one.
            std::uint64_t first = zone.k + ((m + zone.k) & 1);
            std::uint64_t odd = first & 1;
            m += first & (0 - odd);
            count -= odd;
            if ((odd & ((count == 0) | (m > limit) | (m >= zone.b))) != 0) {
                if (follow<Wide>(zone, m, step, d)) anchor = m;
                continue;
            }
            q = zone.k + (zone.k & 1);
            if (q != zone.k) next_zone(zone, step, d);
            end = zone.b;
        }

        RunEnd run = run_to(anchor, m, end, q);
        std::uint64_t steps = run.steps;
        if (steps > count || m + (steps - 1) * q > limit) {
            // The count runs out, or the product would leave the binade: a
            // shorter run, after which the loop ends or steps out of the binade.
            if (steps > count) steps = count;
            if (m + (steps - 1) * q > limit) steps = (limit - m) / q + 1;
            m += steps * q;
            count -= steps;
            continue;
        }
        m = end + run.past_end;
        count -= steps;
        anchor = end;
        if (follow<Wide>(zone, m, step, d)) anchor = m;
    }
    return compose(exponent_bits, m);
}

template double product_by_runs_in<arithmetic::PortableUint128>(double, std::uint64_t);
template double continue_by_runs_in<arithmetic::PortableUint128>(double, double, std::uint64_t);
#if defined(ELIMIT_HAS_NATIVE_UINT128)
template double product_by_runs_in<arithmetic::NativeUint128>(double, std::uint64_t);
template double continue_by_runs_in<arithmetic::NativeUint128>(double, double, std::uint64_t);
#endif

}  // namespace detail

}  // namespace approximation
