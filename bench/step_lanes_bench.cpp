// Figures for the stepped rows (2 to 93 in the run, each from 1): ns per
// multiplication on one thread,
//   - two chains interleaved (continue_two_by_steps), rows in pairs as the
//     program took them before the step lanes;
//   - the step lanes in each step kernel this build holds and this CPU runs,
//     in tasks of as many rows as the program gives the kernel
//     (step_lanes_per_task) and of all 32 lanes; the ifma kernel's block on
//     its portable stand-ins too, as a check of its logic and no figure of
//     the kernel's speed;
//   - with --check, product_by_steps, one row at a time, which every product
//     above is compared with (otherwise they are compared with each other).
//
// Usage: elimit_step_lanes_bench [--rounds N] [--last-row R] [--check]

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/chain_method.hpp"
#include "approximation/kernels.hpp"
#include "approximation/step_lanes.hpp"
#include "approximation/two_chains.hpp"
#include "arithmetic/binary64.hpp"
#include "rows/row_groups.hpp"
#include "rows/row_schedule.hpp"
#include "step_block_portable.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The rows 2 to last_row, all stepped.
std::vector<std::uint64_t> stepped_rows(std::uint64_t last_row) {
    std::vector<std::uint64_t> rows;
    for (std::uint64_t row = 2; row <= last_row && approximation::cheaper_by_steps(rows::row_factor(row)); ++row) {
        rows.push_back(row);
    }
    return rows;
}

std::uint64_t multiplications(const std::vector<std::uint64_t>& rows) {
    std::uint64_t total = 0;
    for (std::uint64_t row : rows) total += rows::step_count(row);
    return total;
}

// Rows in pairs: side by side up to the first one's count, the second alone
// for the rest; a row left over alone.
std::vector<double> two_at_a_time(const std::vector<std::uint64_t>& rows) {
    std::vector<double> products(rows.size());
    for (std::size_t i = 0; i < rows.size(); i += 2) {
        if (i + 1 == rows.size()) {
            products[i] = approximation::product_by_steps(rows::row_factor(rows[i]), rows::step_count(rows[i]));
            break;
        }
        const double factor[2] = {rows::row_factor(rows[i]), rows::row_factor(rows[i + 1])};
        double e[2] = {1.0, 1.0};
        const std::uint64_t first = rows::step_count(rows[i]);
        approximation::continue_two_by_steps(e, factor, first);
        products[i] = e[0];
        products[i + 1] = approximation::continue_by_steps(e[1], factor[1], rows::step_count(rows[i + 1]) - first);
    }
    return products;
}

// Rows in tasks of `per_task` consecutive ones, each task in the lanes.
std::vector<double> in_lanes(const std::vector<std::uint64_t>& rows, approximation::detail::StepBlock block,
                             unsigned per_task) {
    std::vector<double> products(rows.size());
    for (std::size_t from = 0; from < rows.size(); from += per_task) {
        const std::size_t to = std::min(rows.size(), from + per_task);
        approximation::StepLanes lanes;
        approximation::start_step_lanes_with(lanes, block);
        for (std::size_t i = from; i < to; ++i) {
            if (!approximation::add_step_lane(lanes, 1.0, rows::row_factor(rows[i]), rows::step_count(rows[i]))) {
                std::fprintf(stderr, "row %llu: not taken by the lanes\n", static_cast<unsigned long long>(rows[i]));
                std::exit(1);
            }
        }
        while (approximation::step_lanes_round(lanes)) {
        }
        for (std::size_t i = from; i < to; ++i) {
            products[i] = approximation::step_lane_product(lanes, static_cast<unsigned>(i - from));
        }
    }
    return products;
}

std::vector<double> one_at_a_time(const std::vector<std::uint64_t>& rows) {
    std::vector<double> products;
    for (std::uint64_t row : rows) products.push_back(approximation::product_by_steps(rows::row_factor(row), rows::step_count(row)));
    return products;
}

unsigned differences(const std::vector<double>& a, const std::vector<double>& b) {
    unsigned count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        count += arithmetic::binary64_bits(a[i]) != arithmetic::binary64_bits(b[i]);
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned rounds = 3;
    std::uint64_t last_row = 93;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--last-row") == 0 && i + 1 < argc) {
            last_row = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--check") == 0) {
            check = true;
        } else {
            std::fprintf(stderr, "usage: elimit_step_lanes_bench [--rounds N] [--last-row R] [--check]\n");
            return 2;
        }
    }
    const std::vector<std::uint64_t> rows = stepped_rows(last_row);
    if (rows.empty()) {
        std::fprintf(stderr, "no stepped rows from 2 to %llu\n", static_cast<unsigned long long>(last_row));
        return 2;
    }
    const double total = static_cast<double>(multiplications(rows));
    std::printf("stepped rows %llu to %llu: %.4g multiplications; widest step kernel here: %s\n",
                static_cast<unsigned long long>(rows.front()), static_cast<unsigned long long>(rows.back()), total,
                approximation::step_kernel_name(approximation::choose_kernels(approximation::this_cpu_features()).step));

    std::vector<double> reference;
    if (check) {
        const auto start = Clock::now();
        reference = one_at_a_time(rows);
        std::printf("  %-40s %6.3f ns per multiplication\n", "product_by_steps, one row at a time",
                    seconds_since(start) * 1e9 / total);
    }
    struct Way {
        const char* name;
        approximation::detail::StepBlock block;
        unsigned per_task;  // 0: two chains interleaved
    };
    using approximation::StepKernel;
    using approximation::detail::step_block_of;
    std::vector<Way> ways = {{"scalar", approximation::detail::step_block_scalar, 0},
                             {"scalar", approximation::detail::step_block_scalar, approximation::step_lanes_per_task(StepKernel::scalar)},
                             {"scalar", approximation::detail::step_block_scalar, approximation::most_step_lanes},
                             {"ifma on stand-ins", approximation::detail::step_block_portable, approximation::most_step_lanes}};
    if (approximation::step_kernel_runs_here(StepKernel::ifma)) {
        for (unsigned per_task : {8u, 16u, 32u}) ways.push_back({"ifma", step_block_of(StepKernel::ifma), per_task});
    }
    if (approximation::step_kernel_runs_here(StepKernel::avx2)) {
        for (unsigned per_task : {8u, 16u, 24u, 32u}) ways.push_back({"avx2", step_block_of(StepKernel::avx2), per_task});
    }
    unsigned failures = 0;
    for (unsigned round = 1; round <= rounds; ++round) {
        std::printf("round %u\n", round);
        for (const Way& way : ways) {
            const auto start = Clock::now();
            const std::vector<double> products = way.per_task == 0 ? two_at_a_time(rows) : in_lanes(rows, way.block, way.per_task);
            const double ns = seconds_since(start) * 1e9 / total;
            if (reference.empty()) reference = products;
            const unsigned wrong = differences(products, reference);
            failures += wrong;
            char name[64];
            if (way.per_task == 0) {
                std::snprintf(name, sizeof name, "two chains interleaved");
            } else {
                std::snprintf(name, sizeof name, "lanes, %s, %u rows a task", way.name, way.per_task);
            }
            std::printf("  %-40s %6.3f ns per multiplication%s\n", name, ns, wrong == 0 ? "" : "  PRODUCTS DIFFER");
        }
    }
    std::printf("%s\n", failures == 0 ? (check ? "every product equal to product_by_steps's"
                                               : "every product equal to the two chains'")
                                      : "PRODUCTS DIFFER");
    return failures == 0 ? 0 : 1;
}
