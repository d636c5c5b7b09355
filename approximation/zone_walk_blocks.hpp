#pragma once

#include <cstdint>

#include "approximation/zone_walk.hpp"

// The zone walk's two inner blocks and their states, for the walks that take
// several chains at once (walk_lanes.hpp). zone_walk.cpp holds the proofs.
namespace approximation::detail {

// A chain point: in zone k, offset above the zone's start B(k-1), with the
// steps the count has left.
struct WalkPoint {
    std::uint64_t zone;
    std::uint64_t start;
    std::uint64_t offset;
    std::uint64_t left;
};

// Regime S at zone k.
struct SingleZones {
    std::uint64_t zone;
    std::uint64_t offset;        // above B(k-1), below k
    std::uint64_t end;           // B(k)
    std::uint64_t carry;         // B(k) - B(k-1) - W
    CarryAccumulator end_rest;   // of (2^52 k + C2) mod d
    Quotient run;                // W over k
    std::uint64_t left;
};

// Regime L at odd zone k, with zone k + 1.
struct ZonePairs {
    std::uint64_t zone;
    std::uint64_t start;               // B(k-1)
    std::uint64_t offset;              // above B(k-1), below k
    std::uint64_t tie_start;           // A(k)
    CarryAccumulator tie_start_rest;   // of (2^52 k + C1 - 1) mod d
    std::uint64_t pair_end;            // B(k+1)
    CarryAccumulator pair_end_rest;    // of (2^52 (k + 1) + C2) mod d
    FallingQuotient to_tie;            // G1 over k
    FallingQuotient through;           // G2 over k + 1
    std::uint64_t left;
};

// Zones up to `last`, which the count surely covers. With ties_rare (a tie
// in fewer than one zone in eight) a branch skips the tie test where the
// zone's last point lies too low for the tie zone.
template <bool ties_rare>
void walk_single_block(const ZoneWalk& walk, SingleZones& zones, std::uint64_t last);

// n zones from the block's zone, the switch chosen there: ties are rare
// from zone 8 T on.
void walk_single_zones(const ZoneWalk& walk, SingleZones& zones, std::uint64_t n);

// Pairs up to the one of zone `last`, which the count surely covers.
void walk_pair_block(const ZoneWalk& walk, ZonePairs& pairs, std::uint64_t last);

// The entry of zone k at significand m, with count steps left: false where m
// is not a zone entry of a zone up to the last one walked.
template <typename Wide>
bool walk_entry(const ZoneWalk& walk, std::uint64_t m, std::uint64_t count, WalkPoint& point);

// Whether the single zones go on from an entry of zone k: k > T, up to the
// last zone, and W < k (k + 2) for the quotient's fall.
inline bool singles_from(const ZoneWalk& walk, std::uint64_t k) {
    return k > walk.tie_width && k <= walk.last_zone && walk.zone_width < k * (k + 2);
}

// Whether the pairs go on from an entry of zone k: odd and up to the last pair.
inline bool pairs_from(const ZoneWalk& walk, std::uint64_t k) { return (k & 1) != 0 && k <= walk.last_pair; }

// The block's state at an entry the walk goes on from (singles_from,
// pairs_from).
template <typename Wide>
SingleZones single_zones_at(const ZoneWalk& walk, const WalkPoint& point);
template <typename Wide>
ZonePairs zone_pairs_at(const ZoneWalk& walk, const WalkPoint& point);

// How many zones (pairs) the next block takes: as many as the count surely
// covers, at most Q + 1 steps a zone (Q1 + Q2 + 2 a pair) with Q only
// falling, and none beyond the last one walked; 0 where the block ends.
inline std::uint64_t single_block_length(const ZoneWalk& walk, const SingleZones& zones) {
    if (zones.zone > walk.last_zone) return 0;
    const std::uint64_t fit = zones.left / (zones.run.whole + 1);
    const std::uint64_t to_last = walk.last_zone - zones.zone + 1;
    return fit < to_last ? fit : to_last;
}
inline std::uint64_t pair_block_length(const ZoneWalk& walk, const ZonePairs& pairs) {
    if (pairs.zone > walk.last_pair) return 0;
    const std::uint64_t fit = pairs.left / (pairs.to_tie.whole + pairs.through.whole + 2);
    const std::uint64_t to_last = (walk.last_pair - pairs.zone) / 2 + 1;
    return fit < to_last ? fit : to_last;
}

// Where a block's chain is: its point, again a zone entry.
inline WalkPoint point_of(const ZoneWalk& walk, const SingleZones& zones) {
    return WalkPoint{zones.zone, zones.end - walk.zone_width - zones.carry, zones.offset, zones.left};
}
inline WalkPoint point_of(const ZonePairs& pairs) {
    return WalkPoint{pairs.zone, pairs.start, pairs.offset, pairs.left};
}

}  // namespace approximation::detail
