// Where the engine stops stepping, for the tools' cost model to be checked
// against: "elimit_stepping_bound" prints "D ROW", the largest fraction d of a
// factor 1 + d * 2^-52 in [1, 2) that the method choice does not step (every
// larger d is stepped) and the last of the rows from row 1 on that it steps.

#include <cstdint>
#include <cstdio>

#include "approximation/chain_method.hpp"
#include "arithmetic/binary64.hpp"
#include "rows/row_groups.hpp"
#include "rows/row_schedule.hpp"

namespace {

double factor_with_fraction(std::uint64_t d) {
    namespace binary64 = arithmetic::binary64;
    return arithmetic::binary64_from_bits(binary64::pack(false, binary64::exponent_bias, d));
}

bool stepped(double factor) { return approximation::cheaper_by_steps(factor); }

}  // namespace

int main() {
    // A factor is stepped where its zones are too narrow, and zones narrow as
    // d grows: the bound is found by halving the range between a d that is
    // not stepped and one that is.
    std::uint64_t below = 1;
    std::uint64_t above = arithmetic::binary64::fraction_mask;
    if (stepped(factor_with_fraction(below)) || !stepped(factor_with_fraction(above))) {
        std::fputs("elimit_stepping_bound: the method choice steps no factor, or every one\n", stderr);
        return 1;
    }
    while (above - below > 1) {
        const std::uint64_t middle = below + (above - below) / 2;
        (stepped(factor_with_fraction(middle)) ? above : below) = middle;
    }
    std::uint64_t last_stepped = 0;
    while (last_stepped < rows::row_count && stepped(rows::row_factor(last_stepped + 1))) ++last_stepped;
    std::printf("%llu %llu\n", static_cast<unsigned long long>(below),
                static_cast<unsigned long long>(last_stepped));
    return 0;
}
