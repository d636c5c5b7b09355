/*
 * Finds the end of a group by comparing factor bits at a few probed rows, relying on the factor
 * never rising with the row number: equal bits at two rows cover every row between.
 */
#include "rows/row_groups.hpp"

#include "approximation/arithmetic_rule.hpp"
#include "arithmetic/binary64.hpp"
#include "rows/row_schedule.hpp"

namespace rows {

double row_factor(std::uint64_t row) { return approximation::compounding_factor(static_cast<double>(step_count(row))); }

std::uint64_t row_factor_bits(std::uint64_t row) { return arithmetic::binary64_bits(row_factor(row)); }

std::uint64_t group_end(std::uint64_t row, std::uint64_t last) {
    const std::uint64_t bits = row_factor_bits(row);
    // Rows up to same share the factor; rows from beyond on do not (or lie
    // past last).
    std::uint64_t same = row;
    std::uint64_t beyond = last + 1;
    // Probes stay below beyond, so none passes last: from row 10 with last 20 they try 11, 13 and
    // 17, then stride 8 no longer fits.
    for (std::uint64_t stride = 1; stride < beyond - same; stride *= 2) {
        if (row_factor_bits(same + stride) != bits) {
            beyond = same + stride;
            break;
        }
        same += stride;
    }
    // With a gap above 1, middle lies strictly between the two, so each pass narrows it.
    while (beyond - same > 1) {
        const std::uint64_t middle = same + (beyond - same) / 2;
        if (row_factor_bits(middle) == bits) {
            same = middle;
        } else {
            beyond = middle;
        }
    }
    return same;
}

}  // namespace rows
