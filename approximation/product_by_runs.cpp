#include "approximation/product_by_runs.hpp"

#include <algorithm>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/binade_chain.hpp"
#include "approximation/zones.hpp"
#include "arithmetic/binary64.hpp"
#include "arithmetic/uint128.hpp"

// Why runs give the chain's bits.
//
// Inside a binade the running product is e = m * 2^(E-52) and one
// multiplication by f = 1 + d * 2^-52 maps m to m + q(m) (binade_chain.hpp).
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
// fixed rational 2^52 / d, kept as a whole part and a remainder (zones.hpp).
//
// So the chain is a sequence of runs with a constant increment q, and a run of
// t steps from m ends exactly at m + t q. A run's length follows from the
// threshold it must not pass: the number of steps of q from m that start below
// the threshold. The loop below takes one run at a time: in a normal zone up
// to the tie zone (next_run), in a tie zone after its entry (enter_tie_zone),
// cut short at the count's end or the binade limit (short_run).
//
// A step is only of this form while m * (2^52 + d) < 2^105 (binade_limit); the
// step that leaves the binade, and the start of the next one, go through the
// general operation (cross_binade).
namespace approximation {

double product_by_runs(double factor, std::uint64_t count) {
    return detail::product_by_runs_in<arithmetic::uint128>(factor, count);
}

double continue_by_runs(double e, double factor, std::uint64_t count) {
    return detail::continue_by_runs_in<arithmetic::uint128>(e, factor, count);
}

namespace detail {

namespace {

// A chain taken run by run: the chain in its binade, the zone that holds its
// significand, and what is left of the count.
template <typename Wide>
struct ZoneRuns {
    BinadeChain<Wide> chain;
    ZoneStep step;
    Zone zone;
    // The threshold the last run ended at, or where the zone was located; m
    // lies at or a little above it: a run ends less than an increment past its
    // threshold, and a single step in a tie zone adds one more.
    std::uint64_t anchor;
    std::uint64_t count;
};

// A run: its increment and the threshold that its steps start below.
struct Run {
    std::uint64_t q;
    std::uint64_t end;
};

// Brings the zone up to the one that holds m, which lies at or above the
// zone's start: the next zone by additions, or one found afresh at m, which
// then becomes the anchor.
template <typename Wide>
void follow(ZoneRuns<Wide>& runs) {
    const std::uint64_t m = runs.chain.m;
    if (m < runs.zone.b) return;
    next_zone(runs.zone, runs.step, runs.chain.factor.d);
    if (m < runs.zone.b) return;
    runs.zone = locate<Wide>(m, runs.chain.factor.d);
    runs.anchor = m;
}

// The step that leaves the binade, through the general operation, and the
// zone found afresh in the binade above. False, with product the chain's
// value, when the product has left the integer form.
template <typename Wide>
bool cross_binade(ZoneRuns<Wide>& runs, double& product) {
    --runs.count;
    if (!runs.chain.cross(product)) return false;
    runs.zone = locate<Wide>(runs.chain.m, runs.chain.factor.d);
    runs.anchor = runs.chain.m;
    return true;
}

// In the tie zone T_k the parity rule makes m even after at most one step:
// a first step of whichever of k and k + 1 makes m + q even, taken here when
// it is the odd one. From an even m every step then adds the even one of k
// and k + 1. With k even, that is k up to B(k). With k odd it is k + 1,
// which is also the increment of N(k+1) and, as m stays even, of T(k+1): the
// run goes on up to B(k+1).
//
// False when the single step has brought m to the count's end, the binade
// limit or the zone's end: the loop then looks again.
template <typename Wide>
bool enter_tie_zone(ZoneRuns<Wide>& runs, Run& run) {
    Zone& zone = runs.zone;
    std::uint64_t& m = runs.chain.m;
    const std::uint64_t first = zone.k + ((m + zone.k) & 1);
    const std::uint64_t odd = first & 1;
    m += first & (0 - odd);
    runs.count -= odd;
    if ((odd & ((runs.count == 0) | (m > runs.chain.factor.limit) | (m >= zone.b))) != 0) return false;
    run.q = zone.k + (zone.k & 1);
    if (run.q != zone.k) next_zone(zone, runs.step, runs.chain.factor.d);
    run.end = zone.b;
    return true;
}

// The run from m: within N_k every step adds k, up to the tie zone's start
// A(k); from inside T_k, the run after its entry.
template <typename Wide>
bool next_run(ZoneRuns<Wide>& runs, Run& run) {
    if (runs.chain.m < runs.zone.a) {
        run = Run{runs.zone.k, runs.zone.a};
        return true;
    }
    return enter_tie_zone(runs, run);
}

// A run cut short because the count runs out, or because the product would
// leave the binade: at most count steps, and none that starts above the
// limit. The loop then ends, or steps out of the binade.
template <typename Wide>
void short_run(ZoneRuns<Wide>& runs, std::uint64_t q, std::uint64_t steps) {
    BinadeChain<Wide>& chain = runs.chain;
    steps = std::min(steps, runs.count);
    if (chain.m + (steps - 1) * q > chain.factor.limit) steps = (chain.factor.limit - chain.m) / q + 1;
    chain.m += steps * q;
    runs.count -= steps;
}

// The whole run up to its threshold: every step of q from m that starts below
// the threshold, so that m lands less than q past it, in the zone that
// follows. False when the run is cut short instead.
template <typename Wide>
bool take_run(ZoneRuns<Wide>& runs, Run run) {
    const RunEnd end = run_to(runs.anchor, runs.chain.m, run.end, run.q);
    if (end.steps > runs.count || runs.chain.m + (end.steps - 1) * run.q > runs.chain.factor.limit) {
        short_run(runs, run.q, end.steps);
        return false;
    }
    runs.chain.m = run.end + end.past_end;
    runs.count -= end.steps;
    runs.anchor = run.end;
    return true;
}

// runs_from with the factor's zone step given; zone is left at the zone the
// runs ended in when they are all taken.
template <typename Wide>
bool runs_through(BinadeChain<Wide>& chain, ZoneStep step, Zone& zone, std::uint64_t& count, double& product) {
    ZoneRuns<Wide> runs{chain, step, zone, chain.m, count};
    while (runs.count != 0) {
        if (!runs.chain.inside()) {
            if (!cross_binade(runs, product)) {
                count = runs.count;
                return false;
            }
            continue;
        }
        // A run, or the single step into a tie zone; after a run cut short the
        // loop ends or crosses the binade, after either of the others m may
        // have moved into a later zone.
        Run run{};
        if (next_run(runs, run) && !take_run(runs, run)) continue;
        follow(runs);
    }
    chain = runs.chain;
    zone = runs.zone;
    count = 0;
    return true;
}

}  // namespace

template <typename Wide>
bool runs_from(BinadeChain<Wide>& chain, const Zone& zone, std::uint64_t& count, double& product) {
    Zone last = zone;
    return runs_through(chain, zone_step(chain.factor.d), last, count, product);
}

template <typename Wide>
RunsFactor runs_factor(double factor) {
    const ChainFactor chain = chain_factor<Wide>(factor);
    const ZoneStep step = chain.d == 0 ? ZoneStep{0, 0} : zone_step(chain.d);
    return RunsFactor{chain, step, Zone{}, false};
}

template <typename Wide>
double product_by_runs_in(double factor, std::uint64_t count) {
    return continue_by_runs_in<Wide>(1.0, factor, count);
}

template <typename Wide>
double continue_by_runs_in(double e, double factor, std::uint64_t count) {
    if (!in_integer_form(e, factor)) return continue_by_general_operation(e, factor, count);
    RunsFactor runs = runs_factor<Wide>(factor);
    return continue_by_runs_in<Wide>(e, runs, count);
}

// The zone the runs start from is the one that holds m, however it is found
// (zone_from), and the anchor is m, as for a chain that sets out afresh.
template <typename Wide>
double continue_by_runs_in(double e, RunsFactor& runs, std::uint64_t count) {
    const double factor = runs.factor.value;
    if (!in_integer_form(e, factor)) return continue_by_general_operation(e, factor, count);
    if (runs.factor.d == 0) return e;  // the factor 1
    BinadeChain<Wide> chain = BinadeChain<Wide>::start(e, runs.factor);
    Zone zone = runs.zone_found ? zone_from<Wide>(runs.zone, runs.step, chain.m, runs.factor.d)
                                : locate<Wide>(chain.m, runs.factor.d);
    double product = 0;
    runs.zone_found = false;
    if (!runs_through(chain, runs.step, zone, count, product)) {
        return continue_by_general_operation(product, factor, count);
    }
    runs.zone = zone;
    runs.zone_found = true;
    return chain.value();
}

template double product_by_runs_in<arithmetic::PortableUint128>(double, std::uint64_t);
template double continue_by_runs_in<arithmetic::PortableUint128>(double, double, std::uint64_t);
template RunsFactor runs_factor<arithmetic::PortableUint128>(double);
template double continue_by_runs_in<arithmetic::PortableUint128>(double, RunsFactor&, std::uint64_t);
template bool runs_from<arithmetic::PortableUint128>(BinadeChain<arithmetic::PortableUint128>&, const Zone&,
                                                     std::uint64_t&, double&);
#if defined(ELIMIT_HAS_NATIVE_UINT128)
template double product_by_runs_in<arithmetic::NativeUint128>(double, std::uint64_t);
template double continue_by_runs_in<arithmetic::NativeUint128>(double, double, std::uint64_t);
template RunsFactor runs_factor<arithmetic::NativeUint128>(double);
template double continue_by_runs_in<arithmetic::NativeUint128>(double, RunsFactor&, std::uint64_t);
template bool runs_from<arithmetic::NativeUint128>(BinadeChain<arithmetic::NativeUint128>&, const Zone&,
                                                   std::uint64_t&, double&);
#endif

}  // namespace detail

}  // namespace approximation
