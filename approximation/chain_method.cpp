#include "approximation/chain_method.hpp"

#include "approximation/arithmetic_rule.hpp"
#include "approximation/product_by_runs.hpp"
#include "approximation/zone_walk.hpp"
#include "arithmetic/binary64.hpp"
#include "arithmetic/uint128.hpp"

namespace approximation {

ChainMethod chain_method(double factor) {
    // A factor outside [1, 2) has no zones: its chain takes the general
    // operation step by step. The factor 1 keeps every product as it is,
    // which runs see at once. Where the zones fit the walk (d up to
    // 47,453,132, s from about 9.49 * 10^7 on) it costs less than runs up to
    // the last row and less than stepping; above that a zone is a step or two
    // wide, and stepping costs less than finding where it ends.
    const std::uint64_t bits = arithmetic::binary64_bits(factor);
    if (!arithmetic::binary64::is_factor_in_one_to_two(bits)) return ChainMethod::steps;
    if (arithmetic::binary64::fraction(bits) == 0) return ChainMethod::runs;
    return cheaper_by_walk(factor) ? ChainMethod::walk : ChainMethod::steps;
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
    case ChainMethod::walk:
        return continue_by_walk_in<Wide>(e, factor, count);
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
