#include "rows/chain_pieces.hpp"

#include <algorithm>

#include "approximation/chain_method.hpp"
#include "arithmetic/binary64.hpp"

namespace rows {

namespace {

// About a third of a millisecond of stepping.
constexpr std::uint64_t stepped_piece = std::uint64_t{1} << 17;

// Multiplications per piece of a chain through zones, by runs or by the zone
// walk. n steps with the fraction field d add about n * d * k to m (k, the
// increment, is below 3d), so they cross about 3 n d^2 / 2^52 zones of 2^52 / d
// each. By runs, 2^66 / d^2 steps keep that below 2^16 zones, about a third of
// a millisecond; the walk crosses a zone in a quarter to a half of the time of
// runs (1 to 2.5 ns against 3 to 4.5), so its pieces are four times as long.
std::uint64_t zones_piece(double factor, unsigned zones_per_run_time) {
    // Zones are walked or run only for a factor in [1, 2) whose d is at most
    // the stepping bound, below 2^26, so d^2 and the quotient stay far inside
    // 64 bits.
    const std::uint64_t d = arithmetic::binary64::fraction(arithmetic::binary64_bits(factor));
    const std::uint64_t square = d * d;
    if (square < 16) return ~std::uint64_t{0};  // hardly any zones at all
    const std::uint64_t steps = ((std::uint64_t{1} << 62) / square) << 4;  // about 2^66 / d^2
    if (steps >= ~std::uint64_t{0} / zones_per_run_time) return ~std::uint64_t{0};
    const std::uint64_t piece = steps * zones_per_run_time;
    return std::max(piece, stepped_piece);
}

// Multiplications per piece: stepping costs the same per step for any factor.
std::uint64_t piece_length(approximation::ChainMethod method, double factor) {
    switch (method) {
    case approximation::ChainMethod::steps:
        return stepped_piece;
    case approximation::ChainMethod::walk:
        return zones_piece(factor, 4);
    case approximation::ChainMethod::runs:
        return zones_piece(factor, 1);
    }
    return stepped_piece;
}

bool stopped(const std::atomic<bool>& stop) { return stop.load(std::memory_order_relaxed); }

}  // namespace

bool continue_in_pieces(double& e, double factor, std::uint64_t count, const std::atomic<bool>& stop) {
    PieceChain chain = piece_chain(factor);
    return continue_in_pieces(e, chain, count, stop);
}

PieceChain piece_chain(double factor) { return PieceChain{approximation::factor_chain(factor), 0, 0}; }

bool continue_in_pieces(double& e, PieceChain& chain, std::uint64_t count, const std::atomic<bool>& stop) {
    if (count != chain.count) {
        chain.piece = piece_length(approximation::chain_method(chain.chain, count), chain.chain.factor);
        chain.count = count;
    }
    // Each piece goes by the method chosen for it: the last may be too
    // short for the walk.
    while (count != 0) {
        if (stopped(stop)) return false;
        const std::uint64_t steps = std::min(count, chain.piece);
        e = approximation::continue_by(e, chain.chain, steps);
        count -= steps;
    }
    return true;
}

}  // namespace rows
