/*
 * Derives the factor from s, then multiplies 1 by it s times, run by run.
 */
#include "approximation/row_product.hpp"

#include "approximation/arithmetic_rule.hpp"
#include "approximation/product_by_runs.hpp"

namespace approximation {

double row_product(std::uint64_t s) {
    double factor = compounding_factor(static_cast<double>(s));
    return product_by_runs(factor, s);
}

}  // namespace approximation
