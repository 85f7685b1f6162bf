// An index from points to the listed polygons that use them, so that a pairing pass offers each
// polygon only the entries that can share an edge with it instead of walking the whole list.
#ifndef TOLVANEX_SPIN_PAIRING_INDEX_H
#define TOLVANEX_SPIN_PAIRING_INDEX_H

#include "spin/poly_list.h"

#include <stdint.h>

// Points are numbered densely in the order of their identifiers. Entry e's points, in winding
// order, are entryPoints[entryPointStart[e] .. entryPointStart[e + 1]); point k's entries, in
// list order, are pointEntries[pointEntryStart[k] .. pointEntryStart[k + 1]). Entries that were
// paired, or whose record the host would not give, have no points.
struct PairingIndex {
    uint32_t *entryPointStart;
    uint32_t *entryPoints;
    uint32_t *pointEntryStart;
    uint32_t *pointEntries;
    uint32_t pointCount;
};

// Reads the host's list of every unpaired entry once. False, holding nothing, when the storage
// cannot be had or the list is too long to number in 32 bits.
bool buildPairingIndex(const PolyList &list, PairingIndex &index);

void freePairingIndex(PairingIndex &index);

// A growable set of candidate entries.
struct CandidateList {
    uint32_t *entries;
    size_t count;
    size_t capacity;
};

// The entries after `entry` in list order that hold both ends of one of its edges: the only
// ones that can share exactly one edge with it. Ascending, without repeats. False when the
// candidate storage cannot grow.
bool edgeNeighboursAfter(const PairingIndex &index, uint32_t entry, CandidateList &candidates);

void freeCandidates(CandidateList &candidates);

#endif
