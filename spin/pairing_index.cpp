#include "spin/pairing_index.h"

#include "spin/point_run.h"
#include "spin/poly_list.h"

#include <algorithm>
#include <numeric>
#include <stdlib.h>
#include <string.h>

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

// The key of the edge between two points, the same in either direction. Identifiers are opaque,
// so only their bits are mixed; edges of like keys are grouped together, and an edge that shares
// its key with another only brings along a few extra candidates, which the shared-edge test
// turns away.
uint32_t edgeKey(LWPntID from, LWPntID to) {
    const uint64_t a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(from));
    const uint64_t b = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(to));
    const uint64_t low = a < b ? a : b;
    const uint64_t high = a ^ b ^ low;
    return static_cast<uint32_t>((((low * 0x9E3779B97F4A7C15ull) ^ high) * 0xD6E8FEB86659FD93ull) >>
                                 32);
}

// An edge of a listed entry while the index is built: its key in the high half, the entry in the
// low half. The grouped edges are then overwritten by pairs: (entry << 32 | later partner).
using EdgeRecord = uint64_t;

uint32_t keyOf(EdgeRecord record) { return static_cast<uint32_t>(record >> 32); }
uint32_t entryOf(EdgeRecord record) { return static_cast<uint32_t>(record); }

// Calls `visit(key)` for every edge of a polygon's points that joins two different points: only
// such an edge can be the one edge two polygons share.
template <typename Visit>
void forEachEdge(const LWPntID *points, uint32_t n, Visit &&visit) {
    LWPntID from = points[n - 1];
    for (uint32_t i = 0; i < n; ++i) {
        const LWPntID to = points[i];
        if (from != to) visit(edgeKey(from, to));
        from = to;
    }
}

// Calls `visit(entry, points, n)` for every entry with points.
template <typename Visit>
void forEachEntryWithPoints(const PairingIndex &index, Visit &&visit) {
    const uint32_t *pointStart = index.pointStart;
    const LWPntID *points = index.points;
    const uint32_t entries = index.entryCount;
    for (uint32_t e = 0; e < entries; ++e) {
        const uint32_t n = pointStart[e + 1] - pointStart[e];
        if (n > 0) visit(e, points + pointStart[e], n);
    }
}

// Turns counts into the offsets where each count's items begin; returns their sum.
uint32_t countsToOffsets(uint32_t *counts, size_t size) {
    uint32_t sum = 0;
    for (size_t k = 0; k < size; ++k) {
        const uint32_t here = counts[k];
        counts[k] = sum;
        sum += here;
    }
    return sum;
}

// How many polygons along one edge name each other pair by pair; beyond that the edge's entries
// are listed once in the crowd array, and each names the rest of that list.
constexpr size_t CROWD_SIZE = 3;

// Edges are grouped by key: first into at most 2^BUCKET_BITS_MAX buckets by the key's top bits,
// as they are found, then each bucket, small enough to stay in cache, by the DIGIT_BITS below
// them, and last each run of one digit, a few edges, by whole keys.
constexpr int DIGIT_BITS = 10;
constexpr int BUCKET_BITS_MAX = 10;
constexpr size_t DIGITS = size_t{1} << DIGIT_BITS;

size_t bucketOf(uint32_t key, int bucketBits) {
    return static_cast<size_t>(uint64_t{key} >> (32 - bucketBits));
}

uint32_t digitOf(EdgeRecord record, int bucketBits) {
    return (keyOf(record) >> (32 - bucketBits - DIGIT_BITS)) & (DIGITS - 1);
}

// Buckets of up to about 4096 edges, as far as the bucket bits go.
int bucketBitsFor(size_t edges) {
    int bucketBits = 0;
    while (bucketBits < BUCKET_BITS_MAX && (edges >> bucketBits) > 4096) ++bucketBits;
    return bucketBits;
}

// Turns the counts into each bucket's first slot; returns the largest count.
size_t countsToStarts(uint32_t *counts, size_t buckets) {
    size_t largest = 0;
    for (size_t b = 0; b < buckets; ++b) {
        largest = std::max<size_t>(largest, counts[b + 1]);
        counts[b + 1] += counts[b];
    }
    return largest;
}

// Sorts records by a digit of DIGIT_BITS bits, keeping records of equal digits in their order.
// `digit(record)` gives it.
template <typename Digit>
void sortByDigit(const EdgeRecord *from, size_t count, EdgeRecord *to, Digit &&digit) {
    uint32_t starts[DIGITS];
    memset(starts, 0, sizeof starts);
    for (size_t i = 0; i < count; ++i) ++starts[digit(from[i])];
    countsToOffsets(starts, DIGITS);
    for (size_t i = 0; i < count; ++i) to[starts[digit(from[i])]++] = from[i];
}

// Sorts a few values: one by one into place when there are as few as there usually are, with
// std::sort when there are more.
template <typename T>
void sortFew(T *first, size_t count) {
    if (count > 16) return std::sort(first, first + count);
    for (size_t i = 1; i < count; ++i) {
        const T moving = first[i];
        size_t place = i;
        for (; place > 0 && first[place - 1] > moving; --place) first[place] = first[place - 1];
        first[place] = moving;
    }
}

// The pair of two entries along one edge, the earlier entry first; none for an entry that has
// the edge twice.
bool pairOf(uint32_t one, uint32_t other, EdgeRecord &pair) {
    if (one == other) return false;
    pair = (EdgeRecord{std::min(one, other)} << 32) | std::max(one, other);
    return true;
}

// Writes the pairs of one group, whose edges share their key, at `pairs`, and returns how many:
// never more than the group's edges, so that the pairs of all groups so far fit in the slots of
// the buckets already read.
// A crowd's entries go to the crowd array, ascending, and each but the last names the rest.
bool pairGroup(PairingIndex &index, const EdgeRecord *group, size_t size, EdgeRecord *pairs,
               size_t &written) {
    written = 0;
    if (size <= CROWD_SIZE) {
        uint32_t entries[CROWD_SIZE];
        for (size_t i = 0; i < size; ++i) entries[i] = entryOf(group[i]);
        for (size_t i = 0; i + 1 < size; ++i) {
            for (size_t j = i + 1; j < size; ++j) {
                if (pairOf(entries[i], entries[j], pairs[written])) ++written;
            }
        }
        return true;
    }
    const size_t base = index.crowdCount;
    if (base + size >= CROWD_MARK) return false;
    if (!reserveArray(index.crowd, index.crowdCapacity, base + size)) return false;
    uint32_t *members = index.crowd + base;
    for (size_t i = 0; i < size; ++i) members[i] = entryOf(group[i]);
    std::sort(members, members + size);
    index.crowdCount = base + size;
    for (size_t i = 0; i + 1 < size; ++i) {
        pairs[written++] =
            (EdgeRecord{members[i]} << 32) | CROWD_MARK | static_cast<uint32_t>(base + i + 1);
    }
    members[size - 1] |= CROWD_MARK;
    return true;
}

// Sorts a few edges by key, and the edges of one key by entry, and writes the pairs of each
// key's edges at pairs + pairCount, counting them on. The pairs of the edges before `few` must
// end at `few` or before: each key's edges are read before its pairs are written.
bool pairFewEdges(PairingIndex &index, EdgeRecord *few, size_t size, EdgeRecord *pairs,
                  size_t &pairCount) {
    sortFew(few, size);
    for (size_t i = 0; i + 1 < size;) {
        size_t j = i + 1;
        while (j < size && keyOf(few[j]) == keyOf(few[i])) ++j;
        if (j - i >= 2) {
            size_t written = 0;
            if (!pairGroup(index, few + i, j - i, pairs + pairCount, written)) return false;
            pairCount += written;
        }
        i = j;
    }
    return true;
}

// Writes the pairs of a small group of edges at pairs + pairCount, counting them on, without
// sorting it: each edge with every later one of the same key. False, with nothing written, when
// the group is not small or a key has more than CROWD_SIZE edges. The group is read whole
// before its pairs are written, which are no more than its edges.
bool pairSmallGroup(const EdgeRecord *group, size_t size, EdgeRecord *pairs, size_t &pairCount) {
    constexpr size_t SMALL = 16;
    if (size > SMALL) return false;
    EdgeRecord found[SMALL];
    size_t count = 0;
    for (size_t i = 0; i + 1 < size; ++i) {
        size_t along = 0;
        for (size_t j = i + 1; j < size; ++j) {
            if (keyOf(group[j]) != keyOf(group[i])) continue;
            if (++along == CROWD_SIZE) return false;
            if (pairOf(entryOf(group[i]), entryOf(group[j]), found[count])) ++count;
        }
    }
    memcpy(pairs + pairCount, found, count * sizeof(EdgeRecord));
    pairCount += count;
    return true;
}

// Puts the edges into their buckets, reading the entries' points again for their keys; the
// bucket counts become the buckets' starts.
void fillBuckets(const PairingIndex &index, int bucketBits, EdgeRecord *edges,
                 const uint32_t *starts) {
    uint32_t next[(size_t{1} << BUCKET_BITS_MAX) + 1];
    const size_t buckets = size_t{1} << bucketBits;
    memcpy(next, starts, buckets * sizeof(uint32_t));
    forEachEntryWithPoints(index, [&](uint32_t e, const LWPntID *points, uint32_t n) {
        forEachEdge(points, n, [&](uint32_t key) {
            edges[next[bucketOf(key, bucketBits)]++] = (EdgeRecord{key} << 32) | e;
        });
    });
}

// Groups the edges by key, bucket by bucket, and overwrites them with the pairs of entries that
// share a key. Each bucket is sorted into `scratch`, so its own slots are free for pairs.
bool pairEdges(PairingIndex &index, int bucketBits, EdgeRecord *edges, const uint32_t *starts,
               size_t largest, size_t &pairCount) {
    EdgeRecord *scratch = allocateArray<EdgeRecord>(largest);
    if (!scratch) return false;
    const size_t buckets = size_t{1} << bucketBits;
    pairCount = 0;
    bool paired = true;
    for (size_t b = 0; b < buckets && paired; ++b) {
        const size_t size = starts[b + 1] - starts[b];
        sortByDigit(edges + starts[b], size, scratch,
                    [bucketBits](EdgeRecord r) { return digitOf(r, bucketBits); });
        for (size_t i = 0; i < size && paired;) {
            const uint32_t digit = digitOf(scratch[i], bucketBits);
            size_t j = i + 1;
            while (j < size && digitOf(scratch[j], bucketBits) == digit) ++j;
            // Most runs are one edge, or the two sides of one edge.
            if (j - i == 2 && keyOf(scratch[i]) == keyOf(scratch[i + 1])) {
                if (pairOf(entryOf(scratch[i]), entryOf(scratch[i + 1]), edges[pairCount])) {
                    ++pairCount;
                }
            } else if (j - i > 2) {
                paired = pairFewEdges(index, scratch + i, j - i, edges, pairCount);
            }
            i = j;
        }
    }
    free(scratch);
    return paired;
}

// Keeps the pairs written over the first slots of `edges` (of `edgeCount` slots) as each
// entry's partners, with a counting sort by entry; false, with `edges` let go, when no room can
// be had.
bool keepPairs(PairingIndex &index, EdgeRecord *edges, size_t edgeCount, size_t pairCount) {
    uint32_t *starts = allocateArray<uint32_t>(size_t{index.entryCount} + 1);
    // The slots the pairs leave free hold their partners, unless many polygons share edges.
    const bool inPlace = 3 * pairCount <= 2 * edgeCount;
    uint32_t *partners = inPlace ? reinterpret_cast<uint32_t *>(edges + pairCount)
                                 : allocateArray<uint32_t>(pairCount);
    if (!starts || !partners) {
        free(starts);
        if (!inPlace) free(partners);
        free(edges);
        return false;
    }
    memset(starts, 0, (size_t{index.entryCount} + 1) * sizeof(uint32_t));
    for (size_t i = 0; i < pairCount; ++i) ++starts[edges[i] >> 32];
    uint32_t sum = 0;
    for (uint32_t e = 0; e <= index.entryCount; ++e) {
        sum += starts[e];
        starts[e] = sum;
    }
    // From the last pair back, so that each entry's end moves down to its start.
    for (size_t i = pairCount; i-- > 0;) {
        partners[--starts[edges[i] >> 32]] = static_cast<uint32_t>(edges[i]);
    }
    if (inPlace) {
        memmove(edges, partners, pairCount * sizeof(uint32_t));
        void *kept = realloc(edges, pairCount * sizeof(uint32_t) + 1);
        partners = kept ? static_cast<uint32_t *>(kept) : reinterpret_cast<uint32_t *>(edges);
    } else {
        free(edges);
    }
    index.partnerStart = starts;
    index.partners = partners;
    return true;
}

// Counts the edges of each bucket of keys, at the bucket's number + 1.
void countBuckets(const PairingIndex &index, int bucketBits, uint32_t *counts) {
    forEachEntryWithPoints(index, [&](uint32_t, const LWPntID *points, uint32_t n) {
        forEachEdge(points, n, [&](uint32_t key) { ++counts[bucketOf(key, bucketBits) + 1]; });
    });
}

// Lists each entry's partners: the edges are grouped by key, and the pairs by entry, with radix
// sorts, which read and write memory in order whatever the order of the list.
bool findPartners(PairingIndex &index) {
    const int bucketBits = bucketBitsFor(index.pointCount);
    const size_t buckets = size_t{1} << bucketBits;
    uint32_t *starts = allocateArray<uint32_t>(buckets + 1);
    if (!starts) return false;
    memset(starts, 0, (buckets + 1) * sizeof(uint32_t));
    countBuckets(index, bucketBits, starts);
    const size_t largest = countsToStarts(starts, buckets);
    const size_t edgeCount = starts[buckets];
    EdgeRecord *edges = allocateArray<EdgeRecord>(edgeCount);
    size_t pairCount = 0;
    const bool paired = edges && (fillBuckets(index, bucketBits, edges, starts),
                                  pairEdges(index, bucketBits, edges, starts, largest, pairCount));
    free(starts);
    if (!paired) {
        free(edges);
        return false;
    }
    return keepPairs(index, edges, edgeCount, pairCount);
}

// ---- The numbered index: edges grouped by their lower point's number ---------------------------

// Calls `visit(lower, higher)` with the numbers of the two points of every edge of a polygon's
// points that joins two different points. The run is a copy, so that the visit's stores cannot
// make the compiler read it again.
template <typename Visit>
void forEachNumberedEdge(PointRun run, const LWPntID *points, uint32_t n, Visit &&visit) {
    LWPntID from = points[n - 1];
    uint32_t fromNumber = pointNumber(run, from);
    for (uint32_t i = 0; i < n; ++i) {
        const LWPntID to = points[i];
        const uint32_t toNumber = pointNumber(run, to);
        if (from != to) visit(std::min(fromNumber, toNumber), std::max(fromNumber, toNumber));
        from = to;
        fromNumber = toNumber;
    }
}

// At most this many numbers for the listed points: a longer run would mostly number points that
// are not listed.
uint32_t mostPointNumbers(const PairingIndex &index) { return index.pointCount + 4096; }

// The run that the listed points' identifiers may fall in, when there is one of not many more
// numbers than points listed: from the lowest identifier to the highest, with the largest stride
// that steps onto the first few. Counting the edges checks the others.
bool guessPointRun(const PairingIndex &index, PointRun &run) {
    if (index.pointCount == 0) return false;
    const uintptr_t lowest = index.lowestPoint;
    uintptr_t stride = 0;
    const uint32_t sample = std::min<uint32_t>(index.pointCount, 256);
    for (uint32_t i = 0; i < sample; ++i) {
        stride = std::gcd(stride, reinterpret_cast<uintptr_t>(index.points[i]) - lowest);
    }
    if (stride == 0) stride = index.highestPoint > lowest ? index.highestPoint - lowest : 1;
    return pointRunOf(lowest, index.highestPoint, stride, mostPointNumbers(index), run);
}

// A finer run that also steps onto `misfit`: false when it would have too many numbers.
bool refinePointRun(const PairingIndex &index, uintptr_t misfit, PointRun &run) {
    const uintptr_t finer = std::gcd(run.stride, misfit - run.lowest);
    if (finer == run.stride) return false;  // no finer run steps onto it
    return pointRunOf(run.lowest, index.highestPoint, finer, mostPointNumbers(index), run);
}

// Counts the edges of each group of a lower point's number; false, with `misfit` set to the
// first identifier found outside the run, when there is one.
bool countNumberedEdges(const PairingIndex &index, const PointRun &run, uint32_t *counts,
                        uintptr_t &misfit) {
    bool allFit = true;
    forEachEntryWithPoints(index, [&](uint32_t, const LWPntID *points, uint32_t n) {
        if (!allFit) return;
        // A point outside the run has the largest number, which only the higher can be.
        forEachNumberedEdge(run, points, n, [&](uint32_t lower, uint32_t higher) {
            if (higher == UINT32_MAX) {
                allFit = false;
            } else {
                ++counts[lower];
            }
        });
        for (uint32_t i = 0; i < n && !allFit; ++i) {
            if (pointNumber(run, points[i]) == UINT32_MAX) {
                misfit = reinterpret_cast<uintptr_t>(points[i]);
                return;
            }
        }
    });
    return allFit;
}

enum class Numbering { PAIRED, NOT_IN_ONE_RUN, OUT_OF_STORAGE };

// Groups every entry's edges by the number of their lower point, in entry order (counted first,
// then placed), as (higher point's number << 32 | entry), and overwrites them with the pairs of
// entries along each edge: the edges of one group that name the same higher point.
Numbering pairNumberedEdges(PairingIndex &index, PointRun &run) {
    uint32_t *ends = nullptr;
    for (;;) {
        free(ends);
        ends = allocateArray<uint32_t>(run.count);
        if (!ends) return Numbering::OUT_OF_STORAGE;
        memset(ends, 0, run.count * sizeof(uint32_t));
        uintptr_t misfit = 0;
        if (countNumberedEdges(index, run, ends, misfit)) break;
        // Each finer run has at least twice the numbers, so this ends after a few rounds.
        if (!refinePointRun(index, misfit, run)) {
            free(ends);
            return Numbering::NOT_IN_ONE_RUN;
        }
    }
    const uint32_t edgeCount = countsToOffsets(ends, run.count);
    EdgeRecord *edges = allocateArray<EdgeRecord>(edgeCount);
    if (!edges) {
        free(ends);
        return Numbering::OUT_OF_STORAGE;
    }
    // Placing an edge moves its group's start on, so that each start ends as its group's end.
    forEachEntryWithPoints(index, [&](uint32_t e, const LWPntID *points, uint32_t n) {
        forEachNumberedEdge(run, points, n, [&](uint32_t lower, uint32_t higher) {
            edges[ends[lower]++] = (EdgeRecord{higher} << 32) | e;
        });
    });
    // A group's pairs are no more than its edges, and each run of one edge is read whole
    // before its pairs are written, so the pairs fit in the slots already read.
    size_t pairCount = 0;
    bool paired = true;
    uint32_t start = 0;
    for (uint32_t k = 0; k < run.count && paired; ++k) {
        EdgeRecord *group = edges + start;
        const size_t size = ends[k] - start;
        start = ends[k];
        if (size >= 2 && !pairSmallGroup(group, size, edges, pairCount)) {
            paired = pairFewEdges(index, group, size, edges, pairCount);
        }
    }
    free(ends);
    if (!paired) {
        free(edges);
        return Numbering::OUT_OF_STORAGE;
    }
    return keepPairs(index, edges, edgeCount, pairCount) ? Numbering::PAIRED
                                                         : Numbering::OUT_OF_STORAGE;
}

// Doubles the candidates' room, moving them off the stack the first time; false when the storage
// cannot be had.
bool growCandidates(CandidateList &candidates) {
    const size_t grown = candidates.capacity * 2;
    uint32_t *storage =
        candidates.entries == candidates.local
            ? static_cast<uint32_t *>(malloc(grown * sizeof(uint32_t)))
            : static_cast<uint32_t *>(realloc(candidates.entries, grown * sizeof(uint32_t)));
    if (!storage) return false;
    if (candidates.entries == candidates.local) {
        memcpy(storage, candidates.local, sizeof candidates.local);
    }
    candidates.entries = storage;
    candidates.capacity = grown;
    return true;
}

// Most entries have a few candidates, which fit the room they have.
inline void addCandidate(CandidateList &candidates, uint32_t entry, bool &room) {
    if (candidates.count == candidates.capacity && !growCandidates(candidates)) {
        room = false;
        return;
    }
    candidates.entries[candidates.count++] = entry;
}

}  // namespace

void pairingIndexReset(PairingIndex &index) {
    free(index.pointStart);
    free(index.points);
    free(index.partnerStart);
    free(index.partners);
    free(index.crowd);
    index = PairingIndex{};
}

namespace {

// Without its storage the index is simply not used: the passes walk the whole list instead.
void giveUp(PairingIndex &index) {
    pairingIndexReset(index);
    index.failed = true;
}

bool addEntry(PairingIndex &index, const EDPolygonInfo *record) {
    if (index.entryCount >= CROWD_MARK - 1) return false;
    if (!reserveArray(index.pointStart, index.pointStartCapacity, size_t{index.entryCount} + 2)) {
        return false;
    }
    index.pointStart[index.entryCount] = index.pointCount;
    if (record && record->points && record->numPnts >= 2 && record->numPnts <= MAX_POLY_POINTS) {
        const uint32_t n = static_cast<uint32_t>(record->numPnts);
        if (index.pointCount >= CROWD_MARK - n) return false;
        if (!reserveArray(index.points, index.pointCapacity, size_t{index.pointCount} + n)) {
            return false;
        }
        const LWPntID *points = record->points;
        LWPntID *copy = index.points + index.pointCount;
        if (index.pointCount == 0) {
            index.lowestPoint = reinterpret_cast<uintptr_t>(points[0]);
            index.highestPoint = index.lowestPoint;
        }
        uintptr_t lowest = index.lowestPoint;
        uintptr_t highest = index.highestPoint;
        for (uint32_t i = 0; i < n; ++i) {
            copy[i] = points[i];
            lowest = std::min(lowest, reinterpret_cast<uintptr_t>(points[i]));
            highest = std::max(highest, reinterpret_cast<uintptr_t>(points[i]));
        }
        index.lowestPoint = lowest;
        index.highestPoint = highest;
        index.pointCount += n;
    }
    ++index.entryCount;
    index.pointStart[index.entryCount] = index.pointCount;
    return true;
}

}  // namespace

void pairingIndexExpect(PairingIndex &index, size_t entries, size_t points) {
    if (index.failed || entries >= CROWD_MARK || points >= CROWD_MARK) return;
    // A guess that cannot be had is simply not made.
    reserveArray(index.pointStart, index.pointStartCapacity, entries + 1);
    reserveArray(index.points, index.pointCapacity, points);
}

void pairingIndexAdd(PairingIndex &index, const EDPolygonInfo *record) {
    if (index.failed) return;
    if (!addEntry(index, record)) giveUp(index);
}

void pairingIndexFinish(PairingIndex &index) {
    if (index.failed) return;
    // An empty list has no pairs: there is nothing to find.
    if (index.entryCount > 0) {
        PointRun run{};
        const Numbering numbering = guessPointRun(index, run) ? pairNumberedEdges(index, run)
                                                              : Numbering::NOT_IN_ONE_RUN;
        if (numbering == Numbering::OUT_OF_STORAGE) return giveUp(index);
        index.numbered = numbering == Numbering::PAIRED;
        if (!index.numbered && !findPartners(index)) return giveUp(index);
    }
    index.ready = true;
}

void initCandidates(CandidateList &candidates) {
    candidates.entries = candidates.local;
    candidates.count = 0;
    candidates.capacity = sizeof candidates.local / sizeof candidates.local[0];
}

namespace {

// Adds a partner as its candidates: the entry itself, or the entries of a crowd that it names.
bool addPartner(const PairingIndex &index, uint32_t entry, uint32_t partner,
                CandidateList &candidates) {
    bool room = true;
    if (!(partner & CROWD_MARK)) {
        addCandidate(candidates, partner, room);
        return room;
    }
    for (const uint32_t *member = index.crowd + (partner & ~CROWD_MARK); room; ++member) {
        const uint32_t other = *member & ~CROWD_MARK;
        if (other != entry) addCandidate(candidates, other, room);
        if (*member & CROWD_MARK) break;
    }
    return room;
}

// Sorts the candidates and drops repeats: an entry may have more than one of the edges.
void settleCandidates(CandidateList &candidates) {
    uint32_t *first = candidates.entries;
    sortFew(first, candidates.count);
    candidates.count = static_cast<size_t>(std::unique(first, first + candidates.count) - first);
}

}  // namespace

bool edgeNeighboursAfter(const PairingIndex &index, uint32_t entry, CandidateList &candidates) {
    candidates.count = 0;
    for (uint32_t at = index.partnerStart[entry]; at < index.partnerStart[entry + 1]; ++at) {
        if (!addPartner(index, entry, index.partners[at], candidates)) return false;
    }
    settleCandidates(candidates);
    return true;
}

void freeCandidates(CandidateList &candidates) {
    if (candidates.entries != candidates.local) free(candidates.entries);
    initCandidates(candidates);
}
