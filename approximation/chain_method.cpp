#include "approximation/chain_method.hpp"

#include "approximation/arithmetic_rule.hpp"
#include "approximation/product_by_runs.hpp"
#include "arithmetic/binary64.hpp"
#include "arithmetic/uint128.hpp"

namespace approximation {

ChainMethod chain_method(double factor) {
    // With a large fraction field (s below about 1.2 * 10^8) a run is one or
    // two steps long, and stepping costs less than finding the run's end.
    // A factor outside [1, 2) has no runs: its chain takes the general
    // operation step by step.
    constexpr std::uint64_t stepping_above = 38000000;
    const std::uint64_t bits = arithmetic::binary64_bits(factor);
    if (!arithmetic::binary64::is_factor_in_one_to_two(bits)) return ChainMethod::steps;
    return arithmetic::binary64::fraction(bits) > stepping_above ? ChainMethod::steps : ChainMethod::runs;
}

bool cheaper_by_steps(double factor) { return chain_method(factor) == ChainMethod::steps; }

double continue_by(ChainMethod method, double e, double factor, std::uint64_t count) {
    return detail::continue_by_in<arithmetic::uint128>(method, e, factor, count);
}

namespace detail {

template <typename Wide>
double continue_by_in(ChainMethod method, double e, double factor, std::uint64_t count) {
    switch (method) {
    case ChainMethod::steps:
        return continue_by_steps_in<Wide>(e, factor, count);
    case ChainMethod::runs:
        return continue_by_runs_in<Wide>(e, factor, count);
    }
    return continue_by_steps_in<Wide>(e, factor, count);
}

template double continue_by_in<arithmetic::PortableUint128>(ChainMethod, double, double, std::uint64_t);
#if defined(ELIMIT_HAS_NATIVE_UINT128)
template double continue_by_in<arithmetic::NativeUint128>(ChainMethod, double, double, std::uint64_t);
#endif

}  // namespace detail

}  // namespace approximation
