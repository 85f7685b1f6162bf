#include "spin/pairing_index.h"

#include "spin/poly_list.h"

#include <algorithm>
#include <stdlib.h>

namespace {

// One spare byte, so that an empty array is never mistaken for a failed allocation.
template <typename T>
T *allocateArray(size_t count) {
    if (count >= SIZE_MAX / sizeof(T)) return nullptr;
    return static_cast<T *>(malloc(count * sizeof(T) + 1));
}

// Grows an array by half again, so that growing costs linear time overall.
template <typename T>
bool reserveArray(T *&array, size_t &capacity, size_t needed) {
    if (needed <= capacity) return true;
    size_t grown = capacity < 1024 ? 1024 : capacity + capacity / 2;
    if (grown < needed) grown = needed;
    if (grown >= SIZE_MAX / sizeof(T)) return false;
    void *storage = realloc(array, grown * sizeof(T));
    if (!storage) return false;
    array = static_cast<T *>(storage);
    capacity = grown;
    return true;
}

// Identifiers are opaque, so only their bits are hashed: the top bits of the product with the
// golden ratio, which spread identifiers of any regular spacing evenly over the table.
size_t slotOf(LWPntID key, int tableBits) {
    const uint64_t bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
    return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> (64 - tableBits));
}

using NumberSlot = PairingIndex::NumberSlot;

constexpr int RECENT_BITS = 14;  // 16384 slots, 256 KB: small enough to stay cached
constexpr size_t RECENT_POINTS = size_t{1} << RECENT_BITS;
constexpr uint32_t PENDING_POINTS = sizeof(PairingIndex::pendingPoints) / sizeof(LWPntID);

void freeTable(PairingIndex &index) {
    free(index.slots);
    free(index.recent);
    index.slots = nullptr;
    index.recent = nullptr;
    index.tableCapacity = 0;
    index.tableBits = 0;
}

void insertNew(NumberSlot *slots, int tableBits, LWPntID key, uint32_t number) {
    const size_t mask = (size_t{1} << tableBits) - 1;
    size_t slot = slotOf(key, tableBits);
    while (slots[slot].key) slot = (slot + 1) & mask;
    slots[slot] = {key, number};
}

// Gives the table 2 to the power tableBits slots, keeping every number.
bool resizeTable(PairingIndex &index, int tableBits) {
    if (tableBits >= static_cast<int>(sizeof(size_t) * 8) - 5) return false;
    const size_t capacity = size_t{1} << tableBits;
    NumberSlot *slots = allocateArray<NumberSlot>(capacity);
    if (!slots) return false;
    for (size_t i = 0; i < capacity; ++i) slots[i].key = nullptr;
    for (size_t i = 0; i < index.tableCapacity; ++i) {
        const NumberSlot &old = index.slots[i];
        if (old.key) insertNew(slots, tableBits, old.key, old.number);
    }
    free(index.slots);
    index.slots = slots;
    index.tableCapacity = capacity;
    index.tableBits = tableBits;
    return true;
}

// Doubles the table, or makes its first one.
bool growTable(PairingIndex &index) {
    return resizeTable(index, index.tableBits == 0 ? 10 : index.tableBits + 1);
}

// Gives `key` the next number and keeps the identifier of that number.
bool giveNumber(PairingIndex &index, LWPntID key, uint32_t &number) {
    if (index.pointCount == UINT32_MAX) return false;
    if (!reserveArray(index.pointIds, index.pointIdCapacity, size_t{index.pointCount} + 1)) {
        return false;
    }
    index.pointIds[index.pointCount] = key;
    number = index.pointCount++;
    return true;
}

// The number of `key`, given a new one if it has none yet. False when the table cannot grow.
bool numberOf(PairingIndex &index, LWPntID key, uint32_t &number) {
    if (!key) {
        if (!index.nullSeen) {
            if (!giveNumber(index, key, index.nullNumber)) return false;
            index.nullSeen = true;
        }
        number = index.nullNumber;
        return true;
    }
    if (!index.recent) {
        index.recent = allocateArray<NumberSlot>(RECENT_POINTS);
        if (!index.recent) return false;
        for (size_t i = 0; i < RECENT_POINTS; ++i) index.recent[i].key = nullptr;
    }
    NumberSlot &recent = index.recent[slotOf(key, RECENT_BITS)];
    if (recent.key == key) {
        number = recent.number;
        return true;
    }
    // Kept at most half full, so that probes stay short.
    if (size_t{index.pointCount} + 1 > index.tableCapacity / 2 && !growTable(index)) return false;
    size_t slot = slotOf(key, index.tableBits);
    while (index.slots[slot].key && index.slots[slot].key != key) {
        slot = (slot + 1) & (index.tableCapacity - 1);
    }
    if (!index.slots[slot].key) {
        uint32_t fresh = 0;
        if (!giveNumber(index, key, fresh)) return false;
        index.slots[slot] = {key, fresh};
    }
    number = index.slots[slot].number;
    recent = index.slots[slot];
    return true;
}

// Numbers the pending points, the uses just before useCount. Their table slots are asked for
// first, all together, so that their trips to memory overlap.
bool numberPendingPoints(PairingIndex &index) {
    const uint32_t count = index.pendingCount;
    index.pendingCount = 0;
    if (index.slots && index.recent) {
        for (uint32_t i = 0; i < count; ++i) {
            const LWPntID key = index.pendingPoints[i];
            if (index.recent[slotOf(key, RECENT_BITS)].key != key) {
                __builtin_prefetch(&index.slots[slotOf(key, index.tableBits)]);
            }
        }
    }
    uint32_t *numbers = index.entryPoints + (index.useCount - count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!numberOf(index, index.pendingPoints[i], numbers[i])) return false;
    }
    return true;
}

bool addEntry(PairingIndex &index, const EDPolygonInfo *record) {
    if (index.entryCount >= UINT32_MAX - 1) return false;
    if (!reserveArray(index.entryPointStart, index.entryCapacity, size_t{index.entryCount} + 2)) {
        return false;
    }
    index.entryPointStart[index.entryCount] = index.useCount;
    if (record && record->points && record->numPnts >= 2 && record->numPnts <= MAX_POLY_POINTS) {
        const uint32_t n = static_cast<uint32_t>(record->numPnts);
        if (index.useCount >= UINT32_MAX - n) return false;
        if (!reserveArray(index.entryPoints, index.useCapacity, size_t{index.useCount} + n)) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (index.pendingCount == PENDING_POINTS && !numberPendingPoints(index)) return false;
            index.pendingPoints[index.pendingCount++] = record->points[i];
            ++index.useCount;
        }
    }
    ++index.entryCount;
    index.entryPointStart[index.entryCount] = index.useCount;
    return true;
}

// Lists each point's entries, in list order, by counting first and then placing.
bool listPointEntries(PairingIndex &index) {
    index.pointEntryStart = allocateArray<uint32_t>(size_t{index.pointCount} + 1);
    index.pointEntries = allocateArray<uint32_t>(index.useCount);
    if (!index.pointEntryStart || !index.pointEntries) return false;
    uint32_t *start = index.pointEntryStart;
    for (uint32_t k = 0; k <= index.pointCount; ++k) start[k] = 0;
    for (uint32_t u = 0; u < index.useCount; ++u) ++start[index.entryPoints[u] + 1];
    for (uint32_t k = 0; k < index.pointCount; ++k) start[k + 1] += start[k];
    // Placing entries in ascending order keeps every point's run sorted. The run starts serve
    // as fill positions meanwhile and are moved back afterwards.
    for (uint32_t e = 0; e < index.entryCount; ++e) {
        for (uint32_t u = index.entryPointStart[e]; u < index.entryPointStart[e + 1]; ++u) {
            index.pointEntries[start[index.entryPoints[u]]++] = e;
        }
    }
    for (uint32_t k = index.pointCount; k > 0; --k) start[k] = start[k - 1];
    start[0] = 0;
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

}  // namespace

void pairingIndexReset(PairingIndex &index) {
    freeTable(index);
    free(index.entryPointStart);
    free(index.entryPoints);
    free(index.pointEntryStart);
    free(index.pointEntries);
    free(index.pointIds);
    index = PairingIndex{};
}

namespace {

// Without its storage the index is simply not used: the passes walk the whole list instead.
void giveUp(PairingIndex &index) {
    pairingIndexReset(index);
    index.failed = true;
}

}  // namespace

void pairingIndexExpect(PairingIndex &index, size_t entries) {
    if (index.failed || entries > UINT32_MAX / 4) return;
    // Whole meshes of triangles and quads use about one point per polygon or fewer, and four
    // corners per polygon or fewer. A guess that cannot be had is simply not made.
    reserveArray(index.entryPointStart, index.entryCapacity, entries + 1);
    reserveArray(index.entryPoints, index.useCapacity, entries * 4);
    reserveArray(index.pointIds, index.pointIdCapacity, entries);
    int tableBits = 10;
    while ((size_t{1} << tableBits) / 2 < entries) ++tableBits;
    if (tableBits > index.tableBits) resizeTable(index, tableBits);
}

void pairingIndexAdd(PairingIndex &index, const EDPolygonInfo *record) {
    if (index.failed) return;
    if (!addEntry(index, record)) giveUp(index);
}

void pairingIndexFinish(PairingIndex &index) {
    if (index.failed) return;
    if (!numberPendingPoints(index)) return giveUp(index);
    freeTable(index);
    if (!index.entryPointStart || !listPointEntries(index)) return giveUp(index);
    index.ready = true;
}

uint32_t copyEntryPoints(const PairingIndex &index, uint32_t entry, LWPntID *storage) {
    const uint32_t *points = index.entryPoints + index.entryPointStart[entry];
    const uint32_t n = index.entryPointStart[entry + 1] - index.entryPointStart[entry];
    for (uint32_t i = 0; i < n; ++i) storage[i] = index.pointIds[points[i]];
    return n;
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
        Run shorter = runOf(index, from);
        Run longer = runOf(index, to);
        if (shorter.size() > longer.size()) std::swap(shorter, longer);
        shorter.begin = std::upper_bound(shorter.begin, shorter.end, entry);
        if (shorter.begin == shorter.end) continue;
        longer.begin = std::upper_bound(longer.begin, longer.end, entry);
        // Runs of like length are merged; a point used by very many polygons is searched
        // instead, entry by entry of the shorter run, so that it costs little.
        const bool merge = longer.size() <= 8 * shorter.size();
        for (const uint32_t *e = shorter.begin; e != shorter.end; ++e) {
            if (merge) {
                while (longer.begin != longer.end && *longer.begin < *e) ++longer.begin;
                if (longer.begin == longer.end) break;
                if (*longer.begin != *e) continue;
            } else if (!std::binary_search(longer.begin, longer.end, *e)) {
                continue;
            }
            if (!reserveArray(candidates.entries, candidates.capacity, candidates.count + 1)) {
                return false;
            }
            candidates.entries[candidates.count++] = *e;
        }
    }
    std::sort(candidates.entries, candidates.entries + candidates.count);
    candidates.count =
        static_cast<size_t>(std::unique(candidates.entries, candidates.entries + candidates.count) -
                            candidates.entries);
    return true;
}

void freeCandidates(CandidateList &candidates) {
    free(candidates.entries);
    candidates = CandidateList{};
}
