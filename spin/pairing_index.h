// An index from points to the listed polygons that use them, so that a pairing pass offers each
// polygon only the entries that can share an edge with it instead of walking the whole list.
//
// It is built once per activation, from each listed polygon's record, and serves both passes,
// because an unpaired polygon's list does not change during the passes and a paired one is
// never offered again.
#ifndef TOLVANEX_SPIN_PAIRING_INDEX_H
#define TOLVANEX_SPIN_PAIRING_INDEX_H

#include "host/host_interface.h"

#include <stddef.h>
#include <stdint.h>

// Points are numbered densely in the order they are first met. Entry e's points, in winding
// order, are entryPoints[entryPointStart[e] .. entryPointStart[e + 1]); once the index is
// ready, point k's entries, in list order, are
// pointEntries[pointEntryStart[k] .. pointEntryStart[k + 1]).
struct PairingIndex {
    uint32_t *entryPointStart;
    size_t entryCapacity;
    uint32_t entryCount;
    uint32_t *entryPoints;
    size_t useCapacity;
    uint32_t useCount;
    uint32_t *pointEntryStart;
    uint32_t *pointEntries;
    uint32_t pointCount;
    LWPntID *pointIds;  // point k's identifier, so that the entries' lists need no second reading
    size_t pointIdCapacity;

    // Point numbering while the scan runs: open addressing from identifier to number, each
    // slot holding both, so that a lookup touches one cache line.
    struct NumberSlot {
        LWPntID key;  // null marks a free slot
        uint32_t number;
    };
    NumberSlot *slots;
    size_t tableCapacity;  // 2 to the power tableBits
    int tableBits;
    // The points met most recently, by hash: neighbouring polygons share most of their points,
    // and this small table answers those without a trip to the large one.
    NumberSlot *recent;
    bool nullSeen;  // null is a possible identifier too; it gets a number of its own
    uint32_t nullNumber;
    // The points of the latest uses, numbered a batch at a time: the table slots of a whole
    // batch are fetched from memory together instead of one after the other.
    LWPntID pendingPoints[256];
    uint32_t pendingCount;

    bool failed;  // storage ran out: the passes walk the whole list instead
    bool ready;
};

// Lets go of all storage; the index is then empty and not ready.
void pairingIndexReset(PairingIndex &index);

// Makes room for about `entries` entries before they are added, so that the arrays and the
// numbering table need not grow step by step (they still grow if the guess falls short).
void pairingIndexExpect(PairingIndex &index, size_t entries);

// Adds the next listed entry, with the polygon's record. A missing record, or one without a
// usable point list, gives the entry no points.
void pairingIndexAdd(PairingIndex &index, const EDPolygonInfo *record);

// Builds each point's list of entries once every entry is added, and lets the numbering go.
void pairingIndexFinish(PairingIndex &index);

// Copies entry e's point list, as its record gave it, into `storage` (MAX_POLY_POINTS slots) and
// returns its length: 0 when the record was missing or unusable. The index must be ready.
uint32_t copyEntryPoints(const PairingIndex &index, uint32_t entry, LWPntID *storage);

// A growable set of candidate entries.
struct CandidateList {
    uint32_t *entries;
    size_t count;
    size_t capacity;
};

// The entries after `entry` in list order that hold both ends of one of its edges: the only
// ones that can share exactly one edge with it. Ascending, without repeats. False when the
// candidate storage cannot grow. The index must be ready.
bool edgeNeighboursAfter(const PairingIndex &index, uint32_t entry, CandidateList &candidates);

void freeCandidates(CandidateList &candidates);

#endif
