#include "approximation/chain_pieces.hpp"

#include "approximation/arithmetic_rule.hpp"
#include "approximation/product_by_runs.hpp"
#include "approximation/two_chains.hpp"
#include "approximation/zone_walk.hpp"
#include "arithmetic/binary64.hpp"

namespace approximation {

namespace {

// About a third of a millisecond of stepping.
constexpr std::uint64_t stepped_piece = std::uint64_t{1} << 17;

// How a stretch of a chain is computed.
enum class ChainMethod { steps, walk, runs };

// Stepping where zones are a step or two wide and too narrow for the walk;
// the walk wherever zones fit it, as it costs less than runs up to the last
// row; runs otherwise (outside the run's factors).
ChainMethod method_for(double factor) {
    if (cheaper_by_steps(factor)) return ChainMethod::steps;
    if (cheaper_by_walk(factor)) return ChainMethod::walk;
    return ChainMethod::runs;
}

double continue_by(ChainMethod method, double e, double factor, std::uint64_t count) {
    switch (method) {
        case ChainMethod::steps: return continue_by_steps(e, factor, count);
        case ChainMethod::walk: return continue_by_walk(e, factor, count);
        case ChainMethod::runs: break;
    }
    return continue_by_runs(e, factor, count);
}

// Multiplications per piece. Stepping costs the same per step for any
// factor. By runs, n steps with the fraction field d add about n * d * k to m
// (k, the increment, is below 3d), so they cross about 3 n d^2 / 2^52 zones of
// 2^52 / d each; 2^66 / d^2 steps keep that below 2^16 zones, about a third of
// a millisecond. The walk crosses a zone in a quarter to a half of the time
// of runs (1 to 2.5 ns against 3 to 4.5): 2^68 / d^2 steps.
std::uint64_t piece_length(double factor, ChainMethod method) {
    const std::uint64_t bits = arithmetic::binary64_bits(factor);
    const std::uint64_t d = arithmetic::binary64::fraction(bits);
    if (method == ChainMethod::steps || !arithmetic::binary64::is_factor_in_one_to_two(bits)) return stepped_piece;
    // Not stepped: d is at most the stepping bound, below 2^26, so d^2 and
    // the quotient stay far inside 64 bits.
    const std::uint64_t square = d * d;
    if (square < 16) return ~std::uint64_t{0};  // hardly any zones at all
    std::uint64_t steps = ((std::uint64_t{1} << 62) / square) << 4;  // about 2^66 / d^2
    if (method == ChainMethod::walk) steps = steps >= (std::uint64_t{1} << 62) ? ~std::uint64_t{0} : steps << 2;
    return steps < stepped_piece ? stepped_piece : steps;
}

bool stopped(const std::atomic<bool>& stop) { return stop.load(std::memory_order_relaxed); }

}  // namespace

bool continue_in_pieces(double& e, double factor, std::uint64_t count, const std::atomic<bool>& stop) {
    const ChainMethod method = method_for(factor);
    const std::uint64_t piece = piece_length(factor, method);
    while (count != 0) {
        if (stopped(stop)) return false;
        const std::uint64_t steps = count < piece ? count : piece;
        e = continue_by(method, e, factor, steps);
        count -= steps;
    }
    return true;
}

bool continue_two_in_pieces(double e[2], const double factor[2], std::uint64_t count,
                            const std::atomic<bool>& stop) {
    while (count != 0) {
        if (stopped(stop)) return false;
        const std::uint64_t steps = count < stepped_piece ? count : stepped_piece;
        continue_two_by_steps(e, factor, steps);
        count -= steps;
    }
    return true;
}

}  // namespace approximation
