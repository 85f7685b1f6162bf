// An index from each listed polygon to the later entries that share one of its edges, so that a
// pairing pass offers each polygon only the entries that can share an edge with it instead of
// walking the whole list.
//
// It is built once per activation, from each listed polygon's record, and serves both passes,
// because an unpaired polygon's list does not change during the passes and a paired one is
// never offered again.
#ifndef TOLVANEX_SPIN_PAIRING_INDEX_H
#define TOLVANEX_SPIN_PAIRING_INDEX_H

#include "host/host_interface.h"

#include <stddef.h>
#include <stdint.h>

// Entry e's points, in winding order as its record gave them, are
// points[pointStart[e] .. pointStart[e + 1]).
//
// Entry e's partners are partners[partnerStart[e] .. partnerStart[e + 1]), in no particular
// order: the later entries that have an edge of the same key as one of its edges. A partner with
// CROWD_MARK set stands for the entries crowd[k], crowd[k + 1], ... up to the first one marked
// CROWD_MARK as its edge's last, k being the partner's other bits: the entries after the
// partner's owner along an edge that many polygons use.
//
// When the listed points' identifiers fall in one run (see spin/point_run.h), the index is
// `numbered`: an edge's key is its two points' numbers, and edges are grouped by their lower
// point's number with a counting sort, which needs no more passes over the edges than counting
// and placing them. Otherwise the key mixes the identifiers' bits, and edges
// are grouped by radix sorts of their keys; keys that agree by chance only bring along a few
// extra partners, which the shared-edge test turns away.
struct PairingIndex {
    uint32_t *pointStart;
    size_t pointStartCapacity;
    LWPntID *points;
    size_t pointCapacity;
    uint32_t entryCount;
    uint32_t pointCount;
    uintptr_t lowestPoint;  // the lowest and highest identifier among the points
    uintptr_t highestPoint;

    bool numbered;

    uint32_t *partnerStart;
    uint32_t *partners;
    uint32_t *crowd;
    size_t crowdCount;
    size_t crowdCapacity;

    bool failed;  // storage ran out: the passes walk the whole list instead
    bool ready;
};

inline constexpr uint32_t CROWD_MARK = 0x80000000u;

// Lets go of all storage; the index is then empty and not ready.
void pairingIndexReset(PairingIndex &index);

// Makes room for about `entries` entries of `points` points in all before they are added, so that
// the arrays need not grow step by step (they still grow if the guess falls short).
void pairingIndexExpect(PairingIndex &index, size_t entries, size_t points);

// Adds the next listed entry, with the polygon's record: a copy of its point list. A missing
// record, or one without a usable point list, gives the entry no points.
void pairingIndexAdd(PairingIndex &index, const EDPolygonInfo *record);

// Finds every entry's partners once every entry is added.
void pairingIndexFinish(PairingIndex &index);

// Entry e's point list as its record gave it, and its length: 0 when the record was missing or
// unusable. The index must be ready.
inline const LWPntID *entryPoints(const PairingIndex &index, uint32_t entry, int &count) {
    count = static_cast<int>(index.pointStart[entry + 1] - index.pointStart[entry]);
    return index.points + index.pointStart[entry];
}

// A growable set of candidate entries, with room for a few on the stack.
struct CandidateList {
    uint32_t local[16];
    uint32_t *entries;  // `local` until more are needed
    size_t count;
    size_t capacity;
};

void initCandidates(CandidateList &candidates);

// The entries after `entry` in list order that have one of its edges: the only ones that can
// share exactly one edge with it (a few others may come along). Ascending, without repeats.
// False when the candidate storage cannot grow. The index must be ready.
bool edgeNeighboursAfter(const PairingIndex &index, uint32_t entry, CandidateList &candidates);

void freeCandidates(CandidateList &candidates);

#endif
