#include "spin/poly_list.h"

#include "host/activation.h"
#include "spin/shared_edge.h"

#include <stdint.h>
#include <stdlib.h>

bool polyListAppend(PolyList &list, const PolyEntry &entry) {
    if (list.count == list.capacity) {
        const size_t maxEntries = SIZE_MAX / sizeof(PolyEntry);
        if (list.capacity >= maxEntries) return false;
        size_t grown = list.capacity < 64 ? 64 : list.capacity + list.capacity / 2;
        if (grown > maxEntries || grown < list.capacity) grown = maxEntries;
        void *storage = realloc(list.entries, grown * sizeof(PolyEntry));
        if (!storage) return false;
        list.entries = static_cast<PolyEntry *>(storage);
        list.capacity = grown;
    }
    list.entries[list.count++] = entry;
    return true;
}

void polyListEmpty(PolyList &list) {
    free(list.entries);
    list.entries = nullptr;
    list.count = 0;
    list.capacity = 0;
}

EDError collectPolygon(void *, const EDPolygonInfo *polygon) {
    // A host that delivers no record has delivered no polygon.
    if (!polygon) return EDERR_NONE;
    PolyEntry entry{polygon->pol, false, (polygon->flags & EDPF_SELECT) != 0};
    if (polygon->numPnts > MAX_POLY_POINTS || !entry.selected) return EDERR_NONE;
    if (!polyListAppend(activationState.polys, entry)) return COLLECT_OUT_OF_MEMORY;
    return EDERR_NONE;
}

void pairingPass(bool symmetryPlanePass, bool forward) {
    PolyList &list = activationState.polys;
    for (size_t o = 0; o < list.count; ++o) {
        PolyEntry &outer = list.entries[o];
        for (size_t i = 0; i < list.count; ++i) {
            PolyEntry &inner = list.entries[i];
            if (outer.polygon == inner.polygon) continue;
            if (outer.paired) break;
            if (inner.paired) continue;
            if (trySpinPair(outer.polygon, inner.polygon, symmetryPlanePass, forward)) {
                outer.paired = true;
                inner.paired = true;
            }
        }
    }
}
