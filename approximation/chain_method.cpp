#include "approximation/chain_method.hpp"

#include "approximation/arithmetic_rule.hpp"
#include "approximation/binade_chain.hpp"
#include "approximation/product_by_runs.hpp"
#include "approximation/zone_walk.hpp"
#include "arithmetic/binary64.hpp"
#include "arithmetic/uint128.hpp"

// The costs the choice weighs. A factor outside [1, 2) has no zones: its
// chain takes the general operation step by step. The factor 1 keeps every
// product as it is, which runs see at once. Where the zones fit the walk (d
// up to 47,453,132, s from about 9.49 * 10^7 on) it costs less than runs up
// to the last row (0.3 to 0.65 of their time over whole rows, measured with
// elimit_runs_bench) and less than stepping; above that a zone is a step or
// two wide, and stepping costs less than finding where it ends. A stretch too
// short to pay for setting out the walk goes by runs.
namespace approximation {

namespace {

using detail::two_52;

// Zones wider than every increment plus one, W >= 2d + 1: d from 1 to
// 47,453,132, s from about 9.49 * 10^7. The walk's proofs need it.
bool zones_fit_walk(std::uint64_t d) { return two_52 / d >= 2 * d + 1; }

// Fewer steps than this many of a binade's widest zones take longer walked
// than by runs: setting out takes a dozen or two divisions (measured with
// the walk beside runs: even at 16 zones, ahead from 64).
constexpr std::uint64_t fewest_zones_walked = 32;

// Whether count steps cover enough zones to pay for the walk: a zone near
// the binade's start, the widest, takes about W / d steps.
bool long_enough_to_walk(std::uint64_t widest_zone_steps, std::uint64_t count) {
    return count / fewest_zones_walked >= widest_zone_steps;
}

// About the steps the widest zone of a binade takes, 2^52 / d / d for a factor
// that is not stepped (d at most 47,453,132, below 2^26): one division, as
// floor(floor(x / a) / b) = floor(x / (a b)), and d^2 is below 2^52.
std::uint64_t widest_zone_steps(std::uint64_t d) { return d == 0 ? 0 : two_52 / (d * d); }

// The choice for a factor that is not stepped, with d its fraction field.
ChainMethod zones_method(std::uint64_t d, std::uint64_t widest_zone_steps, std::uint64_t count) {
    if (d == 0 || !long_enough_to_walk(widest_zone_steps, count)) return ChainMethod::runs;
    return ChainMethod::walk;
}

}  // namespace

bool cheaper_by_steps(double factor) {
    const std::uint64_t bits = arithmetic::binary64_bits(factor);
    if (!arithmetic::binary64::is_factor_in_one_to_two(bits)) return true;
    const std::uint64_t d = arithmetic::binary64::fraction(bits);
    return d != 0 && !zones_fit_walk(d);
}

ChainMethod chain_method(double factor, std::uint64_t count) {
    if (cheaper_by_steps(factor)) return ChainMethod::steps;
    const std::uint64_t d = arithmetic::binary64::fraction(arithmetic::binary64_bits(factor));
    return zones_method(d, widest_zone_steps(d), count);
}

double continue_by(double e, double factor, std::uint64_t count) {
    return detail::continue_by_in<arithmetic::uint128>(e, factor, count);
}

FactorChain factor_chain(double factor) {
    FactorChain chain{factor, cheaper_by_steps(factor), 0, detail::RunsFactor{}};
    if (chain.stepped) return chain;
    chain.runs = detail::runs_factor<arithmetic::uint128>(factor);
    chain.widest_zone_steps = widest_zone_steps(chain.runs.factor.d);
    return chain;
}

ChainMethod chain_method(const FactorChain& chain, std::uint64_t count) {
    if (chain.stepped) return ChainMethod::steps;
    return zones_method(chain.runs.factor.d, chain.widest_zone_steps, count);
}

double continue_by(double e, FactorChain& chain, std::uint64_t count) {
    switch (chain_method(chain, count)) {
    case ChainMethod::steps:
        return detail::continue_by_steps_in<arithmetic::uint128>(e, chain.factor, count);
    case ChainMethod::walk:
        return detail::continue_by_walk_in<arithmetic::uint128>(e, chain.factor, count);
    case ChainMethod::runs:
        return detail::continue_by_runs_in<arithmetic::uint128>(e, chain.runs, count);
    }
    return detail::continue_by_steps_in<arithmetic::uint128>(e, chain.factor, count);
}

double product_by(double factor, std::uint64_t count) { return continue_by(1.0, factor, count); }

namespace detail {

template <typename Wide>
double continue_by_in(double e, double factor, std::uint64_t count) {
    switch (chain_method(factor, count)) {
    case ChainMethod::steps:
        return continue_by_steps_in<Wide>(e, factor, count);
    case ChainMethod::walk:
        return continue_by_walk_in<Wide>(e, factor, count);
    case ChainMethod::runs:
        return continue_by_runs_in<Wide>(e, factor, count);
    }
    return continue_by_steps_in<Wide>(e, factor, count);
}

template double continue_by_in<arithmetic::PortableUint128>(double, double, std::uint64_t);
#if defined(ELIMIT_HAS_NATIVE_UINT128)
template double continue_by_in<arithmetic::NativeUint128>(double, double, std::uint64_t);
#endif

}  // namespace detail

}  // namespace approximation
