#include "spin/pairing_index.h"

#include "spin/host_records.h"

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

// Numbers point identifiers densely in the order they are first met: an open-addressing hash
// table from identifier to number. Identifiers are opaque, so only their bits are hashed.
struct PointNumbers {
    LWPntID *keys;
    uint32_t *numbers;
    size_t capacity;  // a power of two; a null key marks a free slot
    uint32_t count;
    bool nullSeen;    // null is a possible identifier too; it gets a number of its own
    uint32_t nullNumber;
};

size_t slotOf(LWPntID key, size_t capacity) {
    const uint64_t bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
    return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & (capacity - 1);
}

void freeNumbers(PointNumbers &table) {
    free(table.keys);
    free(table.numbers);
    table = PointNumbers{};
}

bool allocateNumbers(PointNumbers &table, size_t capacity) {
    table.keys = allocateArray<LWPntID>(capacity);
    table.numbers = allocateArray<uint32_t>(capacity);
    table.capacity = capacity;
    if (!table.keys || !table.numbers) return false;
    for (size_t i = 0; i < capacity; ++i) table.keys[i] = nullptr;
    return true;
}

void insertNew(PointNumbers &table, LWPntID key, uint32_t number) {
    size_t slot = slotOf(key, table.capacity);
    while (table.keys[slot]) slot = (slot + 1) & (table.capacity - 1);
    table.keys[slot] = key;
    table.numbers[slot] = number;
}

// Doubles the table, keeping every number.
bool growNumbers(PointNumbers &table) {
    if (table.capacity > SIZE_MAX / 4) return false;
    PointNumbers grown{};
    if (!allocateNumbers(grown, table.capacity * 2)) {
        freeNumbers(grown);
        return false;
    }
    for (size_t i = 0; i < table.capacity; ++i) {
        if (table.keys[i]) insertNew(grown, table.keys[i], table.numbers[i]);
    }
    grown.count = table.count;
    grown.nullSeen = table.nullSeen;
    grown.nullNumber = table.nullNumber;
    freeNumbers(table);
    table = grown;
    return true;
}

// The number of `key`, given a new one if it has none yet. False when the table cannot grow.
bool numberOf(PointNumbers &table, LWPntID key, uint32_t &number) {
    if (!key) {
        if (!table.nullSeen) {
            table.nullSeen = true;
            table.nullNumber = table.count++;
        }
        number = table.nullNumber;
        return true;
    }
    size_t slot = slotOf(key, table.capacity);
    while (table.keys[slot]) {
        if (table.keys[slot] == key) {
            number = table.numbers[slot];
            return true;
        }
        slot = (slot + 1) & (table.capacity - 1);
    }
    // Kept at most half full, so that probes stay short.
    if (size_t{table.count} + 1 > table.capacity / 2) {
        if (!growNumbers(table)) return false;
        return numberOf(table, key, number);
    }
    number = table.count++;
    table.keys[slot] = key;
    table.numbers[slot] = number;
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
    if (!reserveArray(candidates.entries, candidates.capacity, candidates.count + 1)) return false;
    candidates.entries[candidates.count++] = entry;
    return true;
}

// Reads every unpaired entry's list once and numbers its points. Until it is spun, a polygon's
// list does not change, and once spun it is never offered again.
bool numberEntryPoints(const PolyList &list, PairingIndex &index, PointNumbers &table) {
    const uint32_t entryCount = static_cast<uint32_t>(list.count);
    size_t capacity = 1024;
    while (capacity < list.count && capacity < SIZE_MAX / 8) capacity *= 2;
    if (!allocateNumbers(table, capacity)) return false;

    size_t useCapacity = 0;
    size_t useCount = 0;
    for (uint32_t e = 0; e < entryCount; ++e) {
        index.entryPointStart[e] = static_cast<uint32_t>(useCount);
        if (list.entries[e].paired) continue;
        const EDPolygonInfo *record = usablePolygonRecord(list.entries[e].polygon);
        if (!record) continue;
        const size_t n = static_cast<size_t>(record->numPnts);
        if (useCount + n >= UINT32_MAX) return false;
        if (!reserveArray(index.entryPoints, useCapacity, useCount + n)) return false;
        for (size_t i = 0; i < n; ++i) {
            if (!numberOf(table, record->points[i], index.entryPoints[useCount + i])) return false;
        }
        useCount += n;
    }
    index.entryPointStart[entryCount] = static_cast<uint32_t>(useCount);
    index.pointCount = table.count;
    return true;
}

// Lists each point's entries, in list order, by counting first and then placing.
bool listPointEntries(uint32_t entryCount, PairingIndex &index) {
    const uint32_t useCount = index.entryPointStart[entryCount];
    index.pointEntryStart = allocateArray<uint32_t>(size_t{index.pointCount} + 1);
    index.pointEntries = allocateArray<uint32_t>(useCount);
    if (!index.pointEntryStart || !index.pointEntries) return false;
    for (uint32_t k = 0; k <= index.pointCount; ++k) index.pointEntryStart[k] = 0;
    for (uint32_t u = 0; u < useCount; ++u) ++index.pointEntryStart[index.entryPoints[u] + 1];
    for (uint32_t k = 0; k < index.pointCount; ++k) {
        index.pointEntryStart[k + 1] += index.pointEntryStart[k];
    }
    // Placing entries in ascending order keeps every point's run sorted. The run starts serve
    // as fill positions meanwhile and are moved back afterwards.
    for (uint32_t e = 0; e < entryCount; ++e) {
        for (uint32_t u = index.entryPointStart[e]; u < index.entryPointStart[e + 1]; ++u) {
            index.pointEntries[index.pointEntryStart[index.entryPoints[u]]++] = e;
        }
    }
    for (uint32_t k = index.pointCount; k > 0; --k) {
        index.pointEntryStart[k] = index.pointEntryStart[k - 1];
    }
    index.pointEntryStart[0] = 0;
    return true;
}

}  // namespace

bool buildPairingIndex(const PolyList &list, PairingIndex &index) {
    index = PairingIndex{};
    if (list.count >= UINT32_MAX) return false;
    const uint32_t entryCount = static_cast<uint32_t>(list.count);
    index.entryPointStart = allocateArray<uint32_t>(size_t{entryCount} + 1);
    PointNumbers table{};
    // The table is let go before the point runs are built, so the two never coexist.
    const bool numbered = index.entryPointStart && numberEntryPoints(list, index, table);
    freeNumbers(table);
    if (!numbered || !listPointEntries(entryCount, index)) {
        freePairingIndex(index);
        return false;
    }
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
