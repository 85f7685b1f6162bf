#include "spin/poly_list.h"

#include "host/activation.h"
#include "spin/host_records.h"
#include "spin/pairing_index.h"
#include "spin/shared_edge.h"

#include <stdint.h>
#include <stdlib.h>

namespace {

// Gives the list room for `capacity` entries; false, with the list unchanged, when the storage
// cannot be had.
bool resizeList(PolyList &list, size_t capacity) {
    void *storage = realloc(list.entries, capacity * sizeof(PolyEntry));
    if (!storage) return false;
    list.entries = static_cast<PolyEntry *>(storage);
    list.capacity = capacity;
    return true;
}

}  // namespace

bool polyListGrow(PolyList &list) {
    const size_t maxEntries = SIZE_MAX / sizeof(PolyEntry);
    if (list.capacity >= maxEntries) return false;
    size_t grown = list.capacity < 64 ? 64 : list.capacity + list.capacity / 2;
    if (grown > maxEntries || grown < list.capacity) grown = maxEntries;
    return resizeList(list, grown);
}

void polyListReserve(PolyList &list, size_t entries) {
    // A count the host reports is only a guess: beyond this much the list grows as it fills.
    const size_t most = size_t{1} << 22;
    if (entries > most) entries = most;
    if (entries > list.capacity) resizeList(list, entries);
}

void polyListEmpty(PolyList &list) {
    free(list.entries);
    list.entries = nullptr;
    list.count = 0;
    list.capacity = 0;
    list.pointCount = 0;
}

void emptyPolys() {
    polyListEmpty(activationState.polys);
    pairingIndexReset(activationState.polysByEdge);
}

EDError collectPolygon(void *, const EDPolygonInfo *polygon) {
    // A host that delivers no record has delivered no polygon.
    if (!polygon) return EDERR_NONE;
    PolyEntry entry{polygon->pol, false, (polygon->flags & EDDF_SELECT) != 0};
    if (polygon->numPnts > MAX_POLY_POINTS || !entry.selected) return EDERR_NONE;
    if (!polyListAppend(activationState.polys, entry)) return COLLECT_OUT_OF_MEMORY;
    if (polygon->numPnts > 0)
        activationState.polys.pointCount += static_cast<size_t>(polygon->numPnts);
    return EDERR_NONE;
}

namespace {

// Reads every listed polygon's record once, through polyInfo like the shared-edge test, so that
// the index holds exactly the lists the test will see. One index serves both passes: until it is
// spun a polygon's list does not change, and once spun it is never offered again.
void indexListedPolygons() {
    PairingIndex &index = activationState.polysByEdge;
    if (index.ready || index.failed) return;
    const PolyList &list = activationState.polys;
    pairingIndexExpect(index, list.count, list.pointCount);
    for (size_t e = 0; e < list.count; ++e) {
        pairingIndexAdd(index, usablePolygonRecord(list.entries[e].polygon));
    }
    pairingIndexFinish(index);
}

// Offers `outer` every unpaired entry of the list, from the first: the plain walk, used when
// the index could not be had.
void offerToWholeList(size_t outer, bool symmetryPlanePass, bool forward) {
    PolyList &list = activationState.polys;
    PolyEntry &o = list.entries[outer];
    for (size_t i = 0; i < list.count && !o.paired; ++i) {
        PolyEntry &inner = list.entries[i];
        if (o.polygon == inner.polygon || inner.paired) continue;
        if (trySpinPair(o.polygon, inner.polygon, symmetryPlanePass, forward)) {
            o.paired = true;
            inner.paired = true;
        }
    }
}

// An entry's list as the index read it. Until the entry is spun it is still its current list.
PolygonPoints indexedPoints(const PairingIndex &index, size_t entry) {
    int count = 0;
    const LWPntID *points = entryPoints(index, static_cast<uint32_t>(entry), count);
    return {activationState.polys.entries[entry].polygon, points, count};
}

}  // namespace

// Each unpaired entry O, in list order, is spun with the first unpaired entry in list order that
// passes the shared-edge test. Only two kinds of entry can pass:
// - none that comes before O: such an entry was offered O when it was the outer entry, both
//   unpaired and with the same point lists as now (only spun polygons change, and they are never
//   offered again), and the test gives the same answer either way round;
// - none that lacks one of O's edges: passing means sharing exactly one edge.
// So O is offered just the later entries that have one of its edges, in list order,
// and the spins happen in the same order and with the same arguments as with the whole walk.
void pairingPass(bool symmetryPlanePass, bool forward) {
    PolyList &list = activationState.polys;
    indexListedPolygons();
    const PairingIndex &index = activationState.polysByEdge;
    const bool indexed = index.ready;
    CandidateList candidates;
    initCandidates(candidates);
    for (size_t o = 0; o < list.count; ++o) {
        PolyEntry &outer = list.entries[o];
        if (outer.paired) continue;
        if (!indexed || !edgeNeighboursAfter(index, static_cast<uint32_t>(o), candidates)) {
            offerToWholeList(o, symmetryPlanePass, forward);
            continue;
        }
        const PolygonPoints a = indexedPoints(index, o);
        for (size_t c = 0; c < candidates.count; ++c) {
            PolyEntry &inner = list.entries[candidates.entries[c]];
            if (outer.polygon == inner.polygon || inner.paired) continue;
            const PolygonPoints b = indexedPoints(index, candidates.entries[c]);
            if (trySpinCopiedPair(a, b, symmetryPlanePass, forward)) {
                outer.paired = true;
                inner.paired = true;
                break;
            }
        }
    }
    freeCandidates(candidates);
}
