#pragma once

#include <atomic>
#include <cstdint>

#include "approximation/chain_method.hpp"

// A row's chain computed a piece at a time, with a look at a stop flag before
// each piece, so that a thread in the middle of a long row gives it up within
// a fraction of a millisecond. A chain continued by one count and then by
// another is the chain continued by their sum, so the pieces change no bit.
namespace rows {

// Continues e by count multiplications by factor, by the method chain_method
// chooses (stepping, the zone walk or runs): the bits of
// continue_by_steps(e, factor, count). Returns false when stop was found set;
// e is then somewhere along the chain.
bool continue_in_pieces(double& e, double factor, std::uint64_t count, const std::atomic<bool>& stop);

// A factor's chain continued in pieces again and again (the rows of a
// group): the factor's state, and the piece length of the last count asked
// for, which the next row's count is mostly equal to.
struct PieceChain {
    approximation::FactorChain chain;
    std::uint64_t count;  // 0 before the first continuation
    std::uint64_t piece;  // the piece length for count
};

PieceChain piece_chain(double factor);

// continue_in_pieces by the factor's state: the same bits.
bool continue_in_pieces(double& e, PieceChain& chain, std::uint64_t count, const std::atomic<bool>& stop);

}  // namespace rows
