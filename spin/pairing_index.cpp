#include "spin/pairing_index.h"

#include "spin/host_records.h"

#include <algorithm>
#include <stdlib.h>

namespace {

// One use of a point: where it stands in the flattened point lists, and by which entry.
struct PointUse {
    LWPntID point;
    uint32_t slot;
    uint32_t entry;
};

bool usesInOrder(const PointUse &a, const PointUse &b) {
    const uintptr_t pa = reinterpret_cast<uintptr_t>(a.point);
    const uintptr_t pb = reinterpret_cast<uintptr_t>(b.point);
    return pa != pb ? pa < pb : a.slot < b.slot;
}

// One spare byte, so that an empty array is never mistaken for a failed allocation.
template <typename T>
T *allocateArray(size_t count) {
    if (count >= SIZE_MAX / sizeof(T)) return nullptr;
    return static_cast<T *>(malloc(count * sizeof(T) + 1));
}

// Grows `uses` to hold at least `needed` entries, by half again, so growth costs linear time.
bool reserveUses(PointUse *&uses, size_t &capacity, size_t needed) {
    if (needed <= capacity) return true;
    size_t grown = capacity < 1024 ? 1024 : capacity + capacity / 2;
    if (grown < needed) grown = needed;
    if (grown > SIZE_MAX / sizeof(PointUse)) return false;
    void *storage = realloc(uses, grown * sizeof(PointUse));
    if (!storage) return false;
    uses = static_cast<PointUse *>(storage);
    capacity = grown;
    return true;
}

// The entries of a point, ascending.
struct Run {
    const uint32_t *begin;
    const uint32_t *end;
    size_t size() const { return static_cast<size_t>(end - begin); }
};

Run runOf(const PairingIndex &index, uint32_t point) {
    return {index.pointEntries + index.pointEntryStart[point],
            index.pointEntries + index.pointEntryStart[point + 1]};
}

bool appendCandidate(CandidateList &candidates, uint32_t entry) {
    if (candidates.count == candidates.capacity) {
        size_t grown = candidates.capacity < 64 ? 64 : candidates.capacity * 2;
        if (grown > SIZE_MAX / sizeof(uint32_t)) return false;
        void *storage = realloc(candidates.entries, grown * sizeof(uint32_t));
        if (!storage) return false;
        candidates.entries = static_cast<uint32_t *>(storage);
        candidates.capacity = grown;
    }
    candidates.entries[candidates.count++] = entry;
    return true;
}

}  // namespace

bool buildPairingIndex(const PolyList &list, PairingIndex &index) {
    index = PairingIndex{};
    if (list.count >= UINT32_MAX) return false;
    const uint32_t entryCount = static_cast<uint32_t>(list.count);

    index.entryPointStart = allocateArray<uint32_t>(size_t{entryCount} + 1);
    if (!index.entryPointStart) return false;

    // Every unpaired polygon's list is read from the host once: until it is spun, a polygon's
    // list does not change, and once spun it is never offered again.
    PointUse *uses = nullptr;
    size_t useCapacity = 0;
    size_t useCount = 0;
    for (uint32_t e = 0; e < entryCount; ++e) {
        index.entryPointStart[e] = static_cast<uint32_t>(useCount);
        if (list.entries[e].paired) continue;
        const EDPolygonInfo *record = usablePolygonRecord(list.entries[e].polygon);
        if (!record) continue;
        const size_t n = static_cast<size_t>(record->numPnts);
        if (useCount + n >= UINT32_MAX || !reserveUses(uses, useCapacity, useCount + n)) {
            free(uses);
            freePairingIndex(index);
            return false;
        }
        for (size_t i = 0; i < n; ++i) {
            uses[useCount] = {record->points[i], static_cast<uint32_t>(useCount), e};
            ++useCount;
        }
    }
    index.entryPointStart[entryCount] = static_cast<uint32_t>(useCount);

    std::sort(uses, uses + useCount, usesInOrder);

    uint32_t pointCount = 0;
    for (size_t u = 0; u < useCount; ++u) {
        if (u == 0 || uses[u].point != uses[u - 1].point) ++pointCount;
    }
    index.entryPoints = allocateArray<uint32_t>(useCount);
    index.pointEntries = allocateArray<uint32_t>(useCount);
    index.pointEntryStart = allocateArray<uint32_t>(size_t{pointCount} + 1);
    if (!index.entryPoints || !index.pointEntries || !index.pointEntryStart) {
        free(uses);
        freePairingIndex(index);
        return false;
    }

    // Sorting by (point, slot) keeps each point's entries in list order.
    uint32_t point = 0;
    for (size_t u = 0; u < useCount; ++u) {
        if (u == 0 || uses[u].point != uses[u - 1].point) {
            if (u != 0) ++point;
            index.pointEntryStart[point] = static_cast<uint32_t>(u);
        }
        index.entryPoints[uses[u].slot] = point;
        index.pointEntries[u] = uses[u].entry;
    }
    index.pointEntryStart[pointCount] = static_cast<uint32_t>(useCount);
    index.pointCount = pointCount;
    free(uses);
    return true;
}

void freePairingIndex(PairingIndex &index) {
    free(index.entryPointStart);
    free(index.entryPoints);
    free(index.pointEntryStart);
    free(index.pointEntries);
    index = PairingIndex{};
}

bool edgeNeighboursAfter(const PairingIndex &index, uint32_t entry, CandidateList &candidates) {
    candidates.count = 0;
    const uint32_t *points = index.entryPoints + index.entryPointStart[entry];
    const uint32_t n = index.entryPointStart[entry + 1] - index.entryPointStart[entry];
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t from = points[i];
        const uint32_t to = points[i + 1 < n ? i + 1 : 0];
        // An edge whose ends are one point cannot be the one edge two polygons share.
        if (from == to) continue;
        // Walk the shorter run from the first entry after `entry`, and look each one up in the
        // longer run, so that a point used by very many polygons costs little.
        Run shorter = runOf(index, from);
        Run longer = runOf(index, to);
        if (shorter.size() > longer.size()) std::swap(shorter, longer);
        for (const uint32_t *e = std::upper_bound(shorter.begin, shorter.end, entry);
             e != shorter.end; ++e) {
            if (!std::binary_search(longer.begin, longer.end, *e)) continue;
            if (!appendCandidate(candidates, *e)) return false;
        }
    }
    std::sort(candidates.entries, candidates.entries + candidates.count);
    candidates.count = static_cast<size_t>(
        std::unique(candidates.entries, candidates.entries + candidates.count) -
        candidates.entries);
    return true;
}

void freeCandidates(CandidateList &candidates) {
    free(candidates.entries);
    candidates = CandidateList{};
}
