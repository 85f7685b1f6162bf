// The list of selected polygons of one activation, and the greedy pairing passes over it.
#ifndef TOLVANEX_SPIN_POLY_LIST_H
#define TOLVANEX_SPIN_POLY_LIST_H

#include "host/host_interface.h"

#include <stddef.h>

// The largest polygon, in points, that is listed and rewritten.
inline constexpr int MAX_POLY_POINTS = 1024;

// What collectPolygon returns to the host's scan when the list cannot grow: the scan then
// fails, and the activation reports it instead of spinning a silently shortened selection.
inline constexpr EDError COLLECT_OUT_OF_MEMORY = 1;

struct PolyEntry {
    LWPolID polygon;
    bool paired;    // set once the polygon has been spun with a partner; never cleared
    bool selected;  // the selection bit at scan time; true in every listed entry
};

// A growable array of entries held by value, in the order the host's scan delivered them.
// Plain storage, so that the module-wide state needs no constructor or destructor to run.
struct PolyList {
    PolyEntry *entries;
    size_t count;
    size_t capacity;
    size_t pointCount;  // the listed polygons' points, as the scan counted them
};

// Gives the list room for one more entry, growing it by half again; false, with the list
// unchanged, when the storage cannot be had.
bool polyListGrow(PolyList &list);

// Appends one entry; false when the storage cannot grow (the list is then unchanged). Inline, as
// the scan calls it for every selected polygon.
inline bool polyListAppend(PolyList &list, const PolyEntry &entry) {
    if (list.count == list.capacity && !polyListGrow(list)) return false;
    list.entries[list.count++] = entry;
    return true;
}

// Makes room for about `entries` entries before the scan, so that the list need not grow step by
// step (it still grows if the guess falls short). A room that cannot be had is not made.
void polyListReserve(PolyList &list, size_t entries);

// Empties the list and gives its storage back, so nothing is held between activations.
void polyListEmpty(PolyList &list);

// Empties the activation's list and its pairing index, giving their storage back.
void emptyPolys();

// The host's polygon-scan callback: lists each selected polygon of at most MAX_POLY_POINTS
// points. Returns 0, or COLLECT_OUT_OF_MEMORY when the polygon could not be listed.
EDError collectPolygon(void *data, const EDPolygonInfo *polygon);

// One greedy pass: each unpaired polygon, in list order, is spun with the first still-unpaired
// entry in list order that passes the shared-edge test.
void pairingPass(bool symmetryPlanePass, bool forward);

#endif
