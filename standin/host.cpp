#include "standin/host.h"

#include "standin/host_operations.h"
#include "standin/host_tables.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace standin {

namespace {

// Identifiers are (index + 1) shifted left by four, with a kind tag in the low four bits, so
// that a point identifier handed in as a polygon (or a handle, or poison) decodes to nothing.
constexpr std::uintptr_t ID_TAG_BITS = 4;
constexpr std::uintptr_t ID_TAG_MASK = 0xF;
constexpr std::uintptr_t POINT_TAG = 0x4;
constexpr std::uintptr_t POLYGON_TAG = 0x8;
constexpr std::uintptr_t MAP_HANDLE_TAG = 0xC;
// The largest index whose identifier fits a 4-byte pointer.
constexpr std::uint64_t MAX_INDEX = (std::uint64_t{1} << (32 - ID_TAG_BITS)) - 2;

// What retired records hold: identifiers of nothing (tag 0xF), a point count no polygon has,
// flags and layer with every bit set, a type no polygon has, a surface name that says what it is,
// and coordinates that are a NaN with a recognisable payload.
constexpr std::uintptr_t POISON_ID = 0xDEADBEEF;
constexpr int POISON_POINT_COUNT = INT_MAX;
constexpr int POISON_FLAGS = -1;
constexpr int POISON_LAYER = -1;
constexpr LWID POISON_TYPE = 0xDEADBEEF;
constexpr char POISON_SURFACE[] = "(retired record)";
constexpr std::uint64_t POISON_COORDINATE_BITS = 0x7FF8DEADBEEF0BADull;

// How far a record's point array is padded for an overridden numPnts: enough for every count a
// module could mistake for a real polygon, without letting a test's INT_MAX exhaust memory.
constexpr std::size_t MAX_RECORD_PADDING = 65536;

// The error code of an edit operation that was refused.
constexpr EDError REFUSED = 1;

// The log shows values of up to this many components.
constexpr int MAX_LOGGED_DIMENSION = 64;

constexpr std::uintptr_t encode(std::uint64_t index, std::uintptr_t tag) {
    return (static_cast<std::uintptr_t>(index + 1) << ID_TAG_BITS) | tag;
}

std::optional<std::uint32_t> decode(std::uintptr_t value, std::uintptr_t tag, std::size_t count) {
    if ((value & ID_TAG_MASK) != tag) return std::nullopt;
    const std::uintptr_t serial = value >> ID_TAG_BITS;
    if (serial == 0 || serial > count) return std::nullopt;
    return static_cast<std::uint32_t>(serial - 1);
}

template <typename Id>
std::uintptr_t bitsOf(Id id) {
    return reinterpret_cast<std::uintptr_t>(id);
}

LWPntID poisonPointId() { return reinterpret_cast<LWPntID>(POISON_ID); }
LWPolID poisonPolygonId() { return reinterpret_cast<LWPolID>(POISON_ID); }
void *poisonPointer() { return reinterpret_cast<void *>(POISON_ID); }

double poisonCoordinate() {
    double value;
    std::memcpy(&value, &POISON_COORDINATE_BITS, sizeof value);
    return value;
}

// A polygon record with room for its point list.
struct PolygonRecordBuffer {
    EDPolygonInfo info{};
    std::vector<LWPntID> points;
};

void poison(PolygonRecordBuffer &record) {
    std::fill(record.points.begin(), record.points.end(), poisonPointId());
    record.info.pol = poisonPolygonId();
    record.info.userData = poisonPointer();
    record.info.layer = POISON_LAYER;
    record.info.flags = POISON_FLAGS;
    record.info.numPnts = POISON_POINT_COUNT;
    record.info.surface = POISON_SURFACE;
    record.info.type = POISON_TYPE;
#if MESHEDIT_LEVEL >= 6
    record.info.typeFlags = POISON_FLAGS;
#endif
}

void poison(EDPointInfo &record) {
    record.pnt = poisonPointId();
    record.userData = poisonPointer();
    record.layer = POISON_LAYER;
    record.flags = POISON_FLAGS;
    for (double &coordinate : record.position) coordinate = poisonCoordinate();
    record.vmapVec = static_cast<float *>(poisonPointer());
#if MESHEDIT_LEVEL >= 6
    record.numEdges = POISON_POINT_COUNT;
    record.edges = static_cast<const LWEdgeID *>(poisonPointer());
#endif
}

// Hands out records of one kind one at a time. Issuing a record retires the one before it: that
// record and its array are overwritten with poison, so a stale read finds identifiers of nothing
// and impossible values. The normal build cycles through a small ring of buffers, so that a stale
// pointer keeps pointing at poison for the next few calls; with a single buffer, or with malloc
// handing the freed block back for the next record, a stale read would find a fresh, valid-looking
// record. The sanitizer build allocates each record and frees it when retired, and the sanitizer's
// quarantine keeps the freed block from coming back soon, so a stale read is reported.
template <typename Buffer>
class RecordKeeper {
public:
    // A buffer for the next record; the outstanding one is retired first.
    Buffer &issue() {
        retire();
#if STANDIN_FREE_RETIRED_RECORDS
        outstanding_ = std::make_unique<Buffer>();
        return *outstanding_;
#else
        outstanding_ = &ring_[next_];
        next_ = (next_ + 1) % ring_.size();
        return *outstanding_;
#endif
    }

    void retire() {
        if (!outstanding_) return;
        poison(*outstanding_);
#if STANDIN_FREE_RETIRED_RECORDS
        outstanding_.reset();
#else
        outstanding_ = nullptr;
#endif
    }

private:
#if STANDIN_FREE_RETIRED_RECORDS
    std::unique_ptr<Buffer> outstanding_;
#else
    std::array<Buffer, 8> ring_{};
    std::size_t next_ = 0;
    Buffer *outstanding_ = nullptr;
#endif
};

std::string quoted(const char *text) {
    if (!text) return "null";
    return "\"" + std::string(text) + "\"";
}

std::string describeType(LWID type) {
    char text[16];
    bool printable = true;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned character = (type >> shift) & 0xFF;
        if (character < 0x20 || character > 0x7E) printable = false;
    }
    if (printable) {
        std::snprintf(text, sizeof text, "%c%c%c%c", char(type >> 24), char(type >> 16),
                      char(type >> 8), char(type));
    } else {
        std::snprintf(text, sizeof text, "0x%08X", unsigned(type));
    }
    return text;
}

std::string describeBits(std::uintptr_t bits) {
    char text[32];
    std::snprintf(text, sizeof text, "?0x%llx", static_cast<unsigned long long>(bits));
    return text;
}

std::string describeFloat(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(value));
    return text;
}

// One edit: its operation table, whose `state` is the session's own address.
struct EditSession {
    EditTable table{};
    EDStateRef state() const { return table.published.state; }
};

// Empties `values` and gives its memory back (`values = {}` would keep it: that assigns an empty
// initializer list).
template <typename Value>
void release(std::vector<Value> &values) {
    std::vector<Value>().swap(values);
}

// Calls `body(values, dimension)` with the per-polygon values of map `map` of a host's list (the
// UV maps, then the others) and the number of components of each.
template <typename MeshType, typename Body>
decltype(auto) withPerPolygonValues(MeshType &mesh, std::size_t map, Body body) {
    if (map < mesh.uvMaps.size()) return body(mesh.uvMaps[map].perPolygon, 2);
    auto &other = mesh.otherMaps[map - mesh.uvMaps.size()];
    return body(other.perPolygon, other.dimension);
}

// One map's per-polygon values set and removed, gathered in key order, then applied in one merge.
template <typename Value>
struct ValueUpdate {
    std::vector<std::pair<PointInPolygon, Value>> assigned;
    std::vector<PointInPolygon> removed;

    void set(PointInPolygon at, const float *components, int dimension) {
        if constexpr (std::is_same_v<Value, UvValue>) {
            assigned.emplace_back(at, UvValue{components[0], components[1]});
        } else {
            assigned.emplace_back(at, MapValue(components, components + dimension));
        }
    }
    void remove(PointInPolygon at) { removed.push_back(at); }
    void applyTo(FlatMap<PointInPolygon, Value> &values) {
        values.update(std::move(assigned), removed);
    }
};

// The per-polygon values an open edit set or removed: for each (map, point, polygon) the latest
// pntVPMap gave, or that it removed the value. One entry per key, whose components are in one
// pool per map (a map's values all have its dimension, so a key set again overwrites its own): a
// change makes no allocation of its own. A key is found from its polygon: each polygon heads a
// chain of its first few changes, which a module makes and reads polygon by polygon, so that the
// chain is near in memory; a polygon with more changes than that (one of many points, or of many
// maps) has the rest in an open-addressed table, so that no lookup walks far.
class ValueChanges {
public:
    static constexpr std::uint32_t NO_VALUE = UINT32_MAX;
    struct Change {
        std::uint32_t map;
        PointIndex point;
        PolygonIndex polygon;
        std::uint32_t value;  // its number in the map's pool, or NO_VALUE where it was removed
        std::uint32_t next;   // entry number + 1 of the next in its polygon's chain, 0 at the end
    };

    // Starts an edit of a host with these maps' dimensions and this many polygons.
    void begin(const std::vector<int> &dimensions, std::size_t polygonCount) {
        clear();
        pools_.resize(dimensions.size());
        for (std::size_t m = 0; m < dimensions.size(); ++m) pools_[m].dimension = dimensions[m];
        chainOf_.assign(polygonCount, 0);
    }
    void clear() {
        release(changes_);
        release(chainOf_);
        release(slots_);
        tableCount_ = 0;
        release(pools_);
    }

    // The key's change, or null where the edit has not changed it.
    const Change *find(std::size_t map, PointIndex point, PolygonIndex polygon) const {
        const std::uint32_t entry = lookup(map, point, polygon).entry;
        return entry != 0 ? &changes_[entry - 1] : nullptr;
    }

    // Sets the key's value to `value` (the map's dimension of components), or removes it.
    void set(std::size_t map, PointIndex point, PolygonIndex polygon, const float *value) {
        Change &change = entry(map, point, polygon);
        if (!value) {
            change.value = NO_VALUE;
            return;
        }
        Pool &pool = pools_[map];
        if (change.value == NO_VALUE) {
            if (pool.count == NO_VALUE) throw std::length_error("too many values in one edit");
            change.value = pool.count++;
            pool.components.resize(pool.components.size() + std::size_t(pool.dimension));
        }
        std::copy(value, value + pool.dimension, pool.components.data() + offsetOf(change));
    }

    // Every change, in order of map, point and polygon; the lookup is gone after it.
    std::span<const Change> sorted() {
        release(chainOf_);
        release(slots_);
        std::sort(changes_.begin(), changes_.end(), [](const Change &a, const Change &b) {
            return std::tie(a.map, a.point, a.polygon) < std::tie(b.map, b.point, b.polygon);
        });
        return changes_;
    }
    // The components of a change that set a value (none for a map of dimension 0).
    const float *componentsOf(const Change &change) const {
        return pools_[change.map].components.data() + offsetOf(change);
    }

private:
    // How many changes a polygon's chain holds: every corner of a quad in a few maps.
    static constexpr std::size_t CHAIN_LENGTH = 16;
    // The `next` of a change that is in the table, not in a chain.
    static constexpr std::uint32_t IN_TABLE = UINT32_MAX;

    struct Pool {
        int dimension = 0;
        std::uint32_t count = 0;
        std::vector<float> components;
    };

    std::size_t offsetOf(const Change &change) const {
        return std::size_t(change.value) * std::size_t(pools_[change.map].dimension);
    }

    static bool isKey(const Change &change, std::size_t map, PointIndex point,
                      PolygonIndex polygon) {
        return change.map == map && change.point == point && change.polygon == polygon;
    }

    // Where a key was found: its entry number + 1 (0 when it was not), and otherwise whether
    // its polygon's chain has room for it and, if not, the empty slot of the table it goes to.
    struct Found {
        std::uint32_t entry = 0;
        bool chainFull = false;
        std::size_t slot = 0;
    };
    Found lookup(std::size_t map, PointIndex point, PolygonIndex polygon) const {
        std::size_t length = 0;
        for (std::uint32_t entry = chainOf_[polygon]; entry != 0; ++length) {
            const Change &change = changes_[entry - 1];
            if (isKey(change, map, point, polygon)) return {entry};
            entry = change.next;
        }
        if (length < CHAIN_LENGTH) return {};
        if (slots_.empty()) return {0, true, 0};
        std::size_t slot = firstSlot(map, point, polygon);
        for (; slots_[slot] != 0; slot = nextSlot(slot)) {
            if (isKey(changes_[slots_[slot] - 1], map, point, polygon)) return {slots_[slot]};
        }
        return {0, true, slot};
    }

    std::size_t firstSlot(std::size_t map, PointIndex point, PolygonIndex polygon) const {
        // The finaliser of splitmix64, over the key's bits.
        std::uint64_t bits = (std::uint64_t(point) << 32 | polygon) ^ (std::uint64_t(map) << 59) ^
                             (std::uint64_t(map) * 0x9E3779B97F4A7C15ull);
        bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9ull;
        bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBull;
        bits ^= bits >> 31;
        return std::size_t(bits) & (slots_.size() - 1);
    }
    std::size_t nextSlot(std::size_t slot) const { return (slot + 1) & (slots_.size() - 1); }

    // The key's entry, made (with no value) where the edit had not changed the key yet.
    Change &entry(std::size_t map, PointIndex point, PolygonIndex polygon) {
        Found found = lookup(map, point, polygon);
        if (found.entry != 0) return changes_[found.entry - 1];
        if (changes_.size() >= IN_TABLE - 1)
            throw std::length_error("too many changes in one edit");
        const auto added = std::uint32_t(changes_.size() + 1);
        if (!found.chainFull) {
            changes_.push_back({std::uint32_t(map), point, polygon, NO_VALUE, chainOf_[polygon]});
            chainOf_[polygon] = added;
            return changes_.back();
        }
        // At most half the slots are taken, so that a probe ends soon at an empty one.
        if (2 * (tableCount_ + 1) > slots_.size()) {
            grow();
            found = lookup(map, point, polygon);
        }
        changes_.push_back({std::uint32_t(map), point, polygon, NO_VALUE, IN_TABLE});
        slots_[found.slot] = added;
        ++tableCount_;
        return changes_.back();
    }

    void grow() {
        slots_.assign(std::max<std::size_t>(64, 2 * slots_.size()), 0);
        for (std::size_t k = 0; k < changes_.size(); ++k) {
            const Change &change = changes_[k];
            if (change.next != IN_TABLE) continue;
            std::size_t slot = firstSlot(change.map, change.point, change.polygon);
            while (slots_[slot] != 0) slot = nextSlot(slot);
            slots_[slot] = std::uint32_t(k + 1);
        }
    }

    std::vector<Change> changes_;         // in order of first change
    std::vector<std::uint32_t> chainOf_;  // per polygon: entry number + 1 of its latest, or 0
    std::vector<std::uint32_t> slots_;    // entry number + 1 of changes_, 0 where empty
    std::size_t tableCount_ = 0;          // changes in the table
    std::vector<Pool> pools_;             // per map of the host's list
};

// Merges two records of one kind (lists with their points, or values with their components),
// each in order of `key`, into the merged pair: where both have an entry of one key, the earlier's
// is kept and the later's skipped. `count` is how many items of its pool an entry has.
template <typename Entry, typename Item, typename Key, typename Count>
void mergeKeepingEarlier(const std::vector<Entry> &earlierEntries,
                         const std::vector<Item> &earlierItems,
                         const std::vector<Entry> &laterEntries,
                         const std::vector<Item> &laterItems, Key key, Count count,
                         std::vector<Entry> &mergedEntries, std::vector<Item> &mergedItems) {
    std::size_t earlierAt = 0;
    std::size_t laterAt = 0;
    for (std::size_t a = 0, b = 0; a < earlierEntries.size() || b < laterEntries.size();) {
        const bool earlier =
            b == laterEntries.size() ||
            (a < earlierEntries.size() && key(earlierEntries[a]) <= key(laterEntries[b]));
        const Entry entry = earlier ? earlierEntries[a] : laterEntries[b];
        if (earlier && b < laterEntries.size() && key(laterEntries[b]) == key(entry)) {
            laterAt += count(laterEntries[b++]);
        }
        const std::vector<Item> &items = earlier ? earlierItems : laterItems;
        std::size_t &at = earlier ? earlierAt : laterAt;
        mergedEntries.push_back(entry);
        mergedItems.insert(mergedItems.end(), items.begin() + std::ptrdiff_t(at),
                           items.begin() + std::ptrdiff_t(at + count(entry)));
        at += count(entry);
        ++(earlier ? a : b);
    }
}

// Adds to `record` what one more edit replaced. Where an earlier edit replaced the same list or
// value, what that one replaced stays: it is what the host was given.
void addReplaced(ReplacedByEdits &record, ReplacedByEdits later,
                 const std::vector<int> &dimensions) {
    if (record.empty()) {
        record = std::move(later);
        return;
    }
    ReplacedByEdits merged;
    mergeKeepingEarlier(
        record.lists, record.points, later.lists, later.points,
        [](const ReplacedByEdits::List &list) { return list.polygon; },
        [](const ReplacedByEdits::List &list) { return std::size_t(list.size); }, merged.lists,
        merged.points);
    mergeKeepingEarlier(
        record.values, record.components, later.values, later.components,
        [](const ReplacedByEdits::Value &value) {
            return std::tie(value.map, value.point, value.polygon);
        },
        [&](const ReplacedByEdits::Value &value) {
            return value.had ? std::size_t(dimensions[value.map]) : 0;
        },
        merged.values, merged.components);
    record = std::move(merged);
}

}  // namespace

void ReplacedByEdits::restoreIn(Mesh &mesh) && {
    std::size_t at = 0;
    for (const List &list : lists) {
        mesh.polygons[list.polygon].points.assign(points.begin() + std::ptrdiff_t(at),
                                                  points.begin() + std::ptrdiff_t(at + list.size));
        at += list.size;
    }
    std::vector<List>().swap(lists);
    std::vector<PointIndex>().swap(points);
    const float *next = components.data();
    for (auto run = values.begin(); run != values.end();) {
        const std::uint32_t map = run->map;
        withPerPolygonValues(mesh, map, [&](auto &perPolygon, int dimension) {
            ValueUpdate<typename std::decay_t<decltype(perPolygon)>::mapped_type> update;
            for (; run != values.end() && run->map == map; ++run) {
                const PointInPolygon key{run->point, run->polygon};
                if (!run->had) {
                    update.remove(key);
                    continue;
                }
                update.set(key, next, dimension);
                next += dimension;
            }
            update.applyTo(perPolygon);
        });
    }
}

struct HostState {
    HostSettings settings;
    Mesh committed;
    std::size_t pointCount = 0;  // edits change point lists only, never these counts
    std::size_t polygonCount = 0;

    // The host's map list, fixed for the host's life: the UV maps, then the others. vmapName
    // hands out the names' texts.
    struct ListedMap {
        LWID type;
        std::string name;
    };
    std::vector<ListedMap> mapList;
    std::vector<int> mapDimensions;                       // per map of the list
    std::size_t uvMapCount = 0;                           // the first entries of mapList
    std::map<LWID, std::vector<std::size_t>> mapsOfType;  // list positions, by type and index
    std::map<std::pair<LWID, std::string_view>, std::size_t> mapByTypeAndName;

    LWMessageFuncs messageFuncs{};
    LWStateQueryFuncs stateQueryFuncs{};
    LWObjectFuncs objectFuncs{};

    // Every edit ever begun, kept so that a state from an ended edit is told from a made-up one.
    std::vector<std::unique_ptr<EditSession>> sessions;
    EditSession *openSession = nullptr;
    // The open edit's changes, kept beside the committed mesh rather than in a copy of it, so
    // that an object of millions of polygons is held once: done(0) applies them, any other code
    // drops them. The latest point list polPnts gave each polygon, in one array: where a
    // rewritten polygon's list starts in it (per polygon, NOT_REWRITTEN for the others), and there
    // its size, the room it has, then its points. And every per-polygon value pntVPMap set or
    // removed.
    static constexpr std::uint64_t NOT_REWRITTEN = UINT64_MAX;
    static constexpr std::size_t LIST_HEADER = 2;
    std::vector<std::uint64_t> rewriteAt;  // per polygon during an edit
    std::vector<PointIndex> rewrittenPoints;
    ValueChanges changedValues;
    // Per map of the list, which polygons have a committed per-polygon value in it, made when
    // first asked for and dropped when an edit commits: most polygons of most objects have none,
    // and a lookup of theirs then needs no search of the map's values.
    std::vector<std::vector<bool>> polygonsWithValues;
    ReplacedByEdits replaced;                  // by the committed edits
    std::optional<std::size_t> currentMap;     // the map pointVSet made current
    bool currentMapUnknownByHost = false;      // pointVSet was given a hostile name of no map
    std::vector<bool> handleReturnedThisEdit;  // per map of the list
    std::vector<PointIndex> listScratch;       // polPnts' decoded list, reused

    RecordKeeper<PolygonRecordBuffer> polygonRecords;
    RecordKeeper<PolygonRecordBuffer> scanRecords;
    RecordKeeper<EDPointInfo> pointRecords;

    std::vector<std::string> faults;
    std::vector<ShownMessage> messages;
    std::vector<EDError> doneCodes;
    CallCounts counts;
    UvHandleStats handleStats;
    std::vector<std::string> callLog;
    std::vector<std::uint32_t> polPntsPerPolygon;

    void fault(std::string text) { faults.push_back(std::move(text)); }
    void log(std::string line) { callLog.push_back(std::move(line)); }
    bool logging() const { return settings.logCalls; }

    std::optional<PointIndex> pointIndex(LWPntID id) const {
        return decode(bitsOf(id), POINT_TAG, pointCount);
    }
    std::optional<PolygonIndex> polygonIndex(LWPolID id) const {
        return decode(bitsOf(id), POLYGON_TAG, polygonCount);
    }

    std::string describePoint(LWPntID id) const {
        const auto index = pointIndex(id);
        return "pnt " + (index ? std::to_string(*index) : describeBits(bitsOf(id)));
    }
    std::string describePolygon(LWPolID id) const {
        const auto index = polygonIndex(id);
        return "pol " + (index ? std::to_string(*index) : describeBits(bitsOf(id)));
    }
    std::string describeHandle(void *handle) const {
        if (!handle) return "null";
        const auto map = decode(bitsOf(handle), MAP_HANDLE_TAG, mapList.size());
        return map ? "handle of map " + std::to_string(*map) : describeBits(bitsOf(handle));
    }

    static void *mapHandle(std::size_t map) {
        return reinterpret_cast<void *>(encode(map, MAP_HANDLE_TAG));
    }

    // The list position of the map of that type and name, or null when there is none.
    const std::size_t *mapNamed(LWID type, const char *name) const {
        if (!name) return nullptr;
        const auto found = mapByTypeAndName.find({type, name});
        return found == mapByTypeAndName.end() ? nullptr : &found->second;
    }

    // The list position of map `index` of a type, or nothing.
    std::optional<std::size_t> mapOfType(LWID type, int index) const {
        const auto found = mapsOfType.find(type);
        if (found == mapsOfType.end() || index < 0 || std::size_t(index) >= found->second.size())
            return std::nullopt;
        return found->second[std::size_t(index)];
    }

    // A map name the host was told to give for a map that does not exist: calls with it find
    // nothing, and that is the host's doing, not a fault of the module's.
    bool hostileName(const char *name) const {
        return name && !settings.namesOfNoMap.empty() && std::strcmp(name, NAME_OF_NO_MAP) == 0;
    }

    // A polygon's point list in the open edit: the latest polPnts gave it, else the committed one.
    std::span<const PointIndex> pointsOf(PolygonIndex polygon) const {
        const std::uint64_t at = rewriteAt.empty() ? NOT_REWRITTEN : rewriteAt[polygon];
        if (at == NOT_REWRITTEN) return committed.polygons[polygon].points;
        return {rewrittenPoints.data() + at + LIST_HEADER, rewrittenPoints[at]};
    }

    // The per-polygon value of a point in a polygon in map `map` in the open edit, copied into
    // `value`; false when it has none.
    bool perPolygonValue(std::size_t map, PointIndex point, PolygonIndex polygon, float *value) {
        const int dimension = mapDimensions[map];
        if (const ValueChanges::Change *change = changedValues.find(map, point, polygon)) {
            if (change->value == ValueChanges::NO_VALUE) return false;
            const float *components = changedValues.componentsOf(*change);
            std::copy(components, components + dimension, value);
            return true;
        }
        if (!polygonHasValues(map, polygon)) return false;
        return withPerPolygonValues(committed, map, [&](const auto &values, int) {
            const auto found = values.find({point, polygon});
            if (found == values.end()) return false;
            std::copy(found->second.begin(), found->second.end(), value);
            return true;
        });
    }

    bool polygonHasValues(std::size_t map, PolygonIndex polygon) {
        std::vector<bool> &polygons = polygonsWithValues[map];
        if (polygons.empty()) {
            polygons.assign(polygonCount, false);
            withPerPolygonValues(committed, map, [&](const auto &values, int) {
                for (const auto &entry : values) {
                    if (entry.first.second < polygonCount) polygons[entry.first.second] = true;
                }
            });
        }
        return polygon < polygons.size() && polygons[polygon];
    }

    // Sets (or, with a null value, removes) a per-polygon value in map `map` in the open edit.
    void setPerPolygonValue(std::size_t map, PointIndex point, PolygonIndex polygon,
                            const float *value) {
        changedValues.set(map, point, polygon, value);
    }

    // Makes `points` the polygon's list in the open edit. A polygon rewritten again keeps its
    // place in rewrittenPoints when the new list fits there, so that a module rewriting one
    // polygon over and over does not make the edit grow.
    void rewrite(PolygonIndex polygon, const std::vector<PointIndex> &points) {
        std::uint64_t &at = rewriteAt[polygon];
        if (at == NOT_REWRITTEN || rewrittenPoints[at + 1] < points.size()) {
            at = rewrittenPoints.size();
            rewrittenPoints.insert(rewrittenPoints.end(),
                                   {PointIndex(points.size()), PointIndex(points.size())});
            rewrittenPoints.insert(rewrittenPoints.end(), points.begin(), points.end());
            return;
        }
        rewrittenPoints[at] = PointIndex(points.size());
        std::copy(points.begin(), points.end(),
                  rewrittenPoints.begin() + std::ptrdiff_t(at + LIST_HEADER));
    }

    // Writes the open edit's changes into the committed mesh, and adds what they replace to
    // `replaced`.
    void commitChanges() {
        for (std::vector<bool> &polygons : polygonsWithValues) release(polygons);
        ReplacedByEdits now;
        // Counted first, so that the record is made at its size rather than copied as it grows.
        std::size_t rewritten = 0, pointsReplaced = 0;
        for (std::size_t p = 0; p < rewriteAt.size(); ++p) {
            if (rewriteAt[p] == NOT_REWRITTEN) continue;
            ++rewritten;
            pointsReplaced += committed.polygons[p].points.size();
        }
        now.lists.reserve(rewritten);
        now.points.reserve(pointsReplaced);
        for (std::size_t p = 0; p < rewriteAt.size(); ++p) {
            if (rewriteAt[p] == NOT_REWRITTEN) continue;
            PointList &list = committed.polygons[p].points;
            now.lists.push_back({PolygonIndex(p), std::uint32_t(list.size())});
            now.points.insert(now.points.end(), list.begin(), list.end());
            const std::span<const PointIndex> points = pointsOf(PolygonIndex(p));
            list.assign(points.begin(), points.end());
        }
        // In order of map, then of (point, polygon): each map takes its changes in one merge,
        // and its values before them are found in one walk beside it.
        const std::span<const ValueChanges::Change> changes = changedValues.sorted();
        now.values.reserve(changes.size());
        for (auto run = changes.begin(); run != changes.end();) {
            const std::uint32_t map = run->map;
            withPerPolygonValues(committed, map, [&](auto &values, int dimension) {
                ValueUpdate<typename std::decay_t<decltype(values)>::mapped_type> update;
                auto before = values.begin();
                for (; run != changes.end() && run->map == map; ++run) {
                    const PointInPolygon key{run->point, run->polygon};
                    while (before != values.end() && before->first < key) ++before;
                    const bool had = before != values.end() && before->first == key;
                    now.values.push_back({map, key.first, key.second, had});
                    if (had) {
                        now.components.insert(now.components.end(), before->second.begin(),
                                              before->second.end());
                    }
                    if (run->value == ValueChanges::NO_VALUE) {
                        update.remove(key);
                    } else {
                        update.set(key, changedValues.componentsOf(*run), dimension);
                    }
                }
                update.applyTo(values);
            });
        }
        addReplaced(replaced, std::move(now), mapDimensions);
    }

    void dropChanges() {
        release(rewriteAt);
        release(rewrittenPoints);
        changedValues.clear();
    }

    // True when `state` is the open edit's; otherwise records why not.
    bool checkState(EDStateRef state, const char *operation) {
        if (openSession && state == openSession->state()) return true;
        const bool ended = std::any_of(sessions.begin(), sessions.end(),
                                       [&](const auto &s) { return s->state() == state; });
        if (!ended) {
            fault(std::string(operation) + ": state of no edit of this host");
        } else if (std::strcmp(operation, "done") == 0) {
            fault("second done of an edit");
        } else {
            fault(std::string(operation) + " after done");
        }
        return false;
    }

    void endEdit(bool commit) {
        polygonRecords.retire();
        scanRecords.retire();
        pointRecords.retire();
        if (commit) commitChanges();
        dropChanges();
        currentMap.reset();
        currentMapUnknownByHost = false;
        openSession = nullptr;
    }

    // Fills a fresh polygon record from the working mesh; `reportedCount` is what numPnts says.
    // Every field is set as a host of this build's level sets it.
    EDPolygonInfo &issuePolygonRecord(RecordKeeper<PolygonRecordBuffer> &keeper, PolygonIndex index,
                                      int reportedCount, bool nullPoints) {
        const Polygon &polygon = committed.polygons[index];
        const std::span<const PointIndex> points = pointsOf(index);
        const std::size_t size = points.size();
        const std::size_t padded =
            std::min(std::size_t(std::max(reportedCount, 0)), MAX_RECORD_PADDING);
        const std::size_t room = std::max(size, padded);
        PolygonRecordBuffer &record = keeper.issue();
        record.points.resize(room);
        for (std::size_t k = 0; k < size; ++k) record.points[k] = Host::pointId(points[k]);
        std::fill(record.points.begin() + std::ptrdiff_t(size), record.points.end(),
                  poisonPointId());
        EDPolygonInfo &info = record.info;
        info.pol = Host::polygonId(index);
        info.userData = nullptr;
        info.layer = committed.layer;
        info.flags = polygon.selected ? EDDF_SELECT : 0;
        info.numPnts = reportedCount;
        info.points = nullPoints ? nullptr : record.points.data();
        info.surface = polygon.surface.c_str();
        info.type = polygon.type;
#if MESHEDIT_LEVEL >= 6
        info.typeFlags = 0;
#endif
        return info;
    }
};

namespace {

// The host whose Host::activate is running on this thread. The lookup function, MeshEditBegin
// and the service functions receive no argument through which they could reach their host, and
// many hosts may exist at once; so this pointer is the one piece of state outside the hosts'
// objects. Edit operations use it too, to check a `state` without trusting it as a pointer.
thread_local HostState *activatingHost = nullptr;

HostState &currentHost(const char *entry) {
    if (!activatingHost) {
        std::fprintf(stderr, "stand-in host: %s called outside an activation\n", entry);
        std::abort();
    }
    return *activatingHost;
}

}  // namespace

// ---- The operations the host really performs (the others are traps: standin/host_tables.cpp)

namespace operations {

void done(EDStateRef state, EDError code, int selm) {
    HostState &host = currentHost("done");
    ++host.counts.done;
    if (host.logging())
        host.log("done(" + std::to_string(code) + ", " + std::to_string(selm) + ")");
    if (!host.checkState(state, "done")) return;
    host.doneCodes.push_back(code);
    host.endEdit(code == EDERR_NONE);
}

int polyCount(EDStateRef state, EltOpLayer layer, int mode) {
    HostState &host = currentHost("polyCount");
    ++host.counts.polyCount;
    if (host.logging()) {
        host.log("polyCount(" + std::to_string(layer) + ", " + std::to_string(mode) + ")");
    }
    if (!host.checkState(state, "polyCount")) return 0;
    if (layer != OPLYR_PRIMARY) {
        host.fault("polyCount: layer " + std::to_string(layer) + " (only the primary layer, 0)");
        return 0;
    }
    const auto &polygons = host.committed.polygons;
    if (mode == EDCOUNT_ALL) return int(polygons.size());
    if (mode == EDCOUNT_SELECT) {
        return int(std::count_if(polygons.begin(), polygons.end(),
                                 [](const Polygon &p) { return p.selected; }));
    }
    host.fault("polyCount: mode " + std::to_string(mode));
    return 0;
}

EDError polyScan(EDStateRef state, EDPolyScanFunc *callback, void *data, EltOpLayer layer) {
    HostState &host = currentHost("polyScan");
    ++host.counts.polyScan;
    if (host.logging()) host.log("polyScan(" + std::to_string(layer) + ")");
    if (!host.checkState(state, "polyScan")) return REFUSED;
    if (layer != OPLYR_PRIMARY) {
        host.fault("polyScan: layer " + std::to_string(layer) + " (only the primary layer, 0)");
        return REFUSED;
    }
    if (!callback) {
        host.fault("polyScan: null callback");
        return REFUSED;
    }
    const EditSession *session = host.openSession;
    const EDError failure = host.settings.polyScanFailure;
    for (std::size_t index = 0; index < host.polygonCount; ++index) {
        if (failure != EDERR_NONE && index == host.settings.polyScanFailAfter) return failure;
        const EDPolygonInfo &record =
            host.issuePolygonRecord(host.scanRecords, PolygonIndex(index),
                                    int(host.pointsOf(PolygonIndex(index)).size()), false);
        ++host.counts.scanCallbacks;
        const EDError answer = callback(data, &record);
        host.scanRecords.retire();
        if (answer != EDERR_NONE) return answer;
        // An edit ended inside the callback has no working mesh left to scan.
        if (host.openSession != session) return REFUSED;
    }
    return failure;
}

EDPointInfo *pointInfo(EDStateRef state, LWPntID point) {
    HostState &host = currentHost("pointInfo");
    ++host.counts.pointInfo;
    if (host.logging()) host.log("pointInfo(" + host.describePoint(point) + ")");
    host.pointRecords.retire();
    if (!host.checkState(state, "pointInfo")) return nullptr;
    const auto index = host.pointIndex(point);
    if (!index) {
        host.fault("pointInfo: unknown point identifier " + describeBits(bitsOf(point)));
        return nullptr;
    }
    const auto &missing = host.settings.pointsWithoutRecord;
    if (!missing.empty() && missing.count(*index)) return nullptr;
    EDPointInfo &record = host.pointRecords.issue();
    record.pnt = point;
    record.userData = nullptr;
    record.layer = host.committed.layer;
    record.flags = 0;  // the stand-in host has no point selection
    const auto &position = host.committed.points[*index].position;
    std::copy(position.begin(), position.end(), record.position);
    record.vmapVec = nullptr;
#if MESHEDIT_LEVEL >= 6
    record.numEdges = 0;
    record.edges = nullptr;
#endif
    return &record;
}

EDPolygonInfo *polyInfo(EDStateRef state, LWPolID polygon) {
    HostState &host = currentHost("polyInfo");
    ++host.counts.polyInfo;
    if (host.logging()) host.log("polyInfo(" + host.describePolygon(polygon) + ")");
    host.polygonRecords.retire();
    if (!host.checkState(state, "polyInfo")) return nullptr;
    const auto index = host.polygonIndex(polygon);
    if (!index) {
        host.fault("polyInfo: unknown polygon identifier " + describeBits(bitsOf(polygon)));
        return nullptr;
    }
    const HostSettings &settings = host.settings;
    if (!settings.polygonsWithoutRecord.empty() && settings.polygonsWithoutRecord.count(*index)) {
        return nullptr;
    }
    int reportedCount = int(host.pointsOf(*index).size());
    if (!settings.pointCountOverrides.empty()) {
        const auto found = settings.pointCountOverrides.find(*index);
        if (found != settings.pointCountOverrides.end()) reportedCount = found->second;
    }
    const bool nullPoints =
        !settings.polygonsWithNullPoints.empty() && settings.polygonsWithNullPoints.count(*index);
    return &host.issuePolygonRecord(host.polygonRecords, *index, reportedCount, nullPoints);
}

EDError polPnts(EDStateRef state, LWPolID polygon, int count, const LWPntID *points) {
    HostState &host = currentHost("polPnts");
    ++host.counts.polPnts;
    if (host.logging()) {
        std::string line =
            "polPnts(" + host.describePolygon(polygon) + ", " + std::to_string(count) + ":";
        if (points) {
            for (int k = 0; k < count; ++k) {
                const auto index = host.pointIndex(points[k]);
                line += " " + (index ? std::to_string(*index) : describeBits(bitsOf(points[k])));
            }
        } else {
            line += " null";
        }
        host.log(line + ")");
    }
    if (!host.checkState(state, "polPnts")) return REFUSED;
    const auto index = host.polygonIndex(polygon);
    if (!index) {
        host.fault("polPnts: unknown polygon identifier " + describeBits(bitsOf(polygon)));
        return REFUSED;
    }
    if (count < 0 || (count > 0 && !points)) {
        host.fault("polPnts(pol " + std::to_string(*index) + "): count " + std::to_string(count) +
                   (points ? "" : " with a null list"));
        return REFUSED;
    }
    // Checked whole before any of it is kept, so that a refused list leaves the polygon as it was.
    std::vector<PointIndex> &list = host.listScratch;
    list.clear();
    for (int k = 0; k < count; ++k) {
        const auto point = host.pointIndex(points[k]);
        if (!point) {
            host.fault("polPnts(pol " + std::to_string(*index) + "): entry " + std::to_string(k) +
                       " is no point identifier " + describeBits(bitsOf(points[k])));
            return REFUSED;
        }
        list.push_back(*point);
    }
    host.rewrite(*index, list);
    ++host.polPntsPerPolygon[*index];
    return EDERR_NONE;
}

void *pointVSet(EDStateRef state, void *handle, LWID type, const char *name) {
    HostState &host = currentHost("pointVSet");
    ++host.counts.pointVSet;
    if (host.logging()) {
        host.log("pointVSet(" + host.describeHandle(handle) + ", " + describeType(type) + ", " +
                 quoted(name) + ")");
    }
    if (!host.checkState(state, "pointVSet")) return nullptr;
    const std::size_t *map = host.mapNamed(type, name);
    if (!handle) {
        ++host.handleStats.passedNull;
    } else if (map && host.handleReturnedThisEdit[*map] && handle == HostState::mapHandle(*map)) {
        ++host.handleStats.passedMatching;
    } else {
        ++host.handleStats.passedOther;
    }
    host.currentMap.reset();
    host.currentMapUnknownByHost = false;
    if (!map) {
        if (host.hostileName(name)) {
            host.currentMapUnknownByHost = true;
        } else {
            host.fault("pointVSet: no " + describeType(type) + " map named " + quoted(name));
        }
        return nullptr;
    }
    host.currentMap = *map;
    host.handleReturnedThisEdit[*map] = true;
    return HostState::mapHandle(*map);
}

int pointVPGet(EDStateRef state, LWPntID point, LWPolID polygon, float *value) {
    HostState &host = currentHost("pointVPGet");
    ++host.counts.pointVPGet;
    if (host.logging()) {
        host.log("pointVPGet(" + host.describePoint(point) + ", " + host.describePolygon(polygon) +
                 ")");
    }
    if (!host.checkState(state, "pointVPGet")) return 0;
    const auto pointIndex = host.pointIndex(point);
    const auto polygonIndex = host.polygonIndex(polygon);
    if (!pointIndex || !polygonIndex || !value) {
        host.fault("pointVPGet: " + std::string(!pointIndex     ? "unknown point identifier"
                                                : !polygonIndex ? "unknown polygon identifier"
                                                                : "null value buffer"));
        return 0;
    }
    if (!host.currentMap) {
        if (!host.currentMapUnknownByHost)
            host.fault("pointVPGet: no map made current by pointVSet");
        return 0;
    }
    // Writes the map's dimension in floats, as many as the module was told by vmapDim.
    return host.perPolygonValue(*host.currentMap, *pointIndex, *polygonIndex, value) ? 1 : 0;
}

EDError pntVPMap(EDStateRef state, LWPntID point, LWPolID polygon, LWID type, const char *name,
                 int dim, float *value) {
    HostState &host = currentHost("pntVPMap");
    ++host.counts.pntVPMap;
    if (host.logging()) {
        std::string values = "null";
        if (value && dim > 0 && dim <= MAX_LOGGED_DIMENSION) {
            values = "(";
            for (int d = 0; d < dim; ++d) values += (d ? ", " : "") + describeFloat(value[d]);
            values += ")";
        } else if (value) {
            values = "(values)";
        }
        host.log("pntVPMap(" + host.describePoint(point) + ", " + host.describePolygon(polygon) +
                 ", " + describeType(type) + ", " + quoted(name) + ", " + std::to_string(dim) +
                 ", " + values + ")");
    }
    if (!host.checkState(state, "pntVPMap")) return REFUSED;
    const auto pointIndex = host.pointIndex(point);
    const auto polygonIndex = host.polygonIndex(polygon);
    if (!pointIndex || !polygonIndex) {
        host.fault(std::string("pntVPMap: unknown ") + (pointIndex ? "polygon" : "point") +
                   " identifier");
        return REFUSED;
    }
    const std::size_t *map = host.mapNamed(type, name);
    if (!map) {
        if (host.hostileName(name)) return EDERR_BADVMAP;
        host.fault("pntVPMap: no " + describeType(type) + " map named " + quoted(name));
        return REFUSED;
    }
    const int dimension = host.mapDimensions[*map];
    if (dim != dimension) {
        host.fault("pntVPMap: " + describeType(type) + " map " + quoted(name) + " with dimension " +
                   std::to_string(dim) + " (" + std::to_string(dimension) + " expected)");
        return REFUSED;
    }
    host.setPerPolygonValue(*map, *pointIndex, *polygonIndex, value);
    return EDERR_NONE;
}

void error(const char *text, const char *second) {
    HostState &host = currentHost("error");
    ++host.counts.messages;
    if (host.logging()) host.log("error(" + quoted(text) + ", " + quoted(second) + ")");
    if (!text) host.fault("error: null text");
    ShownMessage message{text ? text : "", std::nullopt};
    if (second) message.secondText = second;
    host.messages.push_back(std::move(message));
}

int mode(int setting) {
    HostState &host = currentHost("mode");
    ++host.counts.mode;
    if (host.logging()) host.log("mode(" + std::to_string(setting) + ")");
    if (setting == LWM_MODE_SELECTION) return host.settings.selectionMode;
    if (setting == LWM_MODE_SYMMETRY) return host.settings.symmetryMode;
    host.fault("mode: setting " + std::to_string(setting));
    return 0;
}

int numVMaps(LWID type) {
    HostState &host = currentHost("numVMaps");
    ++host.counts.numVMaps;
    if (host.logging()) host.log("numVMaps(" + describeType(type) + ")");
    const HostSettings &settings = host.settings;
    if (type == LWVMAP_TXUV) return settings.reportedMapCount.value_or(int(host.uvMapCount));
    if (type == 0) return settings.reportedListLength.value_or(int(host.mapList.size()));
    if (const auto answer = settings.reportedTypeCounts.find(type);
        answer != settings.reportedTypeCounts.end()) {
        return answer->second;
    }
    const auto found = host.mapsOfType.find(type);
    return found == host.mapsOfType.end() ? 0 : int(found->second.size());
}

const char *vmapName(LWID type, int index) {
    HostState &host = currentHost("vmapName");
    ++host.counts.vmapName;
    if (host.logging())
        host.log("vmapName(" + describeType(type) + ", " + std::to_string(index) + ")");
    const HostSettings &settings = host.settings;
    if (settings.allMapNamesNull) return nullptr;
    if (type == LWVMAP_TXUV) {
        if (settings.nullMapNames.count(index)) return nullptr;
    } else {
        if (settings.nullTypedMapNames.count({type, index})) return nullptr;
        if (settings.namesOfNoMap.count({type, index})) return NAME_OF_NO_MAP;
    }
    const auto map = host.mapOfType(type, index);
    return map ? host.mapList[*map].name.c_str() : nullptr;
}

int vmapDim(LWID type, int index) {
    HostState &host = currentHost("vmapDim");
    ++host.counts.vmapDim;
    if (host.logging())
        host.log("vmapDim(" + describeType(type) + ", " + std::to_string(index) + ")");
    const HostSettings &settings = host.settings;
    if (const auto answer = settings.dimensionAnswers.find({type, index});
        answer != settings.dimensionAnswers.end()) {
        return answer->second;
    }
    if (settings.namesOfNoMap.count({type, index})) return 1;
    const auto map = host.mapOfType(type, index);
    return map ? host.mapDimensions[*map] : 0;
}

LWID vmapType(int index) {
    HostState &host = currentHost("vmapType");
    ++host.counts.vmapType;
    if (host.logging()) host.log("vmapType(" + std::to_string(index) + ")");
    const HostSettings &settings = host.settings;
    if (const auto answer = settings.listTypeAnswers.find(index);
        answer != settings.listTypeAnswers.end()) {
        return answer->second;
    }
    if (index < 0 || std::size_t(index) >= host.mapList.size()) return 0;
    return host.mapList[std::size_t(index)].type;
}

void trapCalled(const char *operation) {
    HostState &host = currentHost(operation);
    if (host.logging()) host.log(std::string("trap ") + operation);
    host.fault(std::string("called ") + operation);
}

}  // namespace operations

namespace {

// ---- Mesh edit begin and the lookup of global services -------------------------------------

MeshEditOp *meshEditBegin(int pntBuf, int polBuf, EltOpSelect selMode) {
    HostState &host = currentHost("MeshEditBegin");
    ++host.counts.meshEditBegin;
    if (host.logging()) {
        host.log("meshEditBegin(" + std::to_string(pntBuf) + ", " + std::to_string(polBuf) + ", " +
                 std::to_string(selMode) + ")");
    }
    if (host.settings.editBeginFails) return nullptr;
    if (host.openSession) {
        host.fault("MeshEditBegin while an edit is open");
        return nullptr;
    }
    auto session = std::make_unique<EditSession>();
    session->table = editTable(reinterpret_cast<EDStateRef>(session.get()), host.committed.layer);
    MeshEditOp &table = session->table.published;
    host.openSession = session.get();
    host.sessions.push_back(std::move(session));

    host.dropChanges();
    host.rewriteAt.assign(host.polygonCount, HostState::NOT_REWRITTEN);
    // Room for a list of a quad for each polygon, the most a spin of every polygon of a mesh of
    // triangles and quads needs: reserved, not touched, so that it costs memory only where used
    // and the array is not copied as it grows.
    host.rewrittenPoints.reserve(host.polygonCount * (HostState::LIST_HEADER + 4));
    host.changedValues.begin(host.mapDimensions, host.polygonCount);
    host.currentMap.reset();
    host.handleReturnedThisEdit.assign(host.mapList.size(), false);
    host.polPntsPerPolygon.assign(host.polygonCount, 0);
    return &table;
}

void *globalLookup(const char *serviceName, int useMode) {
    HostState &host = currentHost("GlobalFunc");
    ++host.counts.lookup;
    if (host.logging()) {
        host.log("lookup(" + quoted(serviceName) +
                 (useMode != 0 ? ", " + std::to_string(useMode) : std::string()) + ")");
    }
    if (useMode != 0) host.fault("lookup: useMode " + std::to_string(useMode));
    if (!serviceName) {
        host.fault("lookup: null service name");
        return nullptr;
    }
    const std::string_view name = serviceName;
    if (host.settings.missingServices.count(std::string(name))) return nullptr;
    if (name == LWMESSAGEFUNCS_GLOBAL) return &host.messageFuncs;
    if (name == LWSTATEQUERYFUNCS_GLOBAL) return &host.stateQueryFuncs;
    // The object service of this build's level only: a host of the other level lays its
    // records out differently.
    if (name == (MESHEDIT_LEVEL >= 6 ? LWOBJECTFUNCS_GLOBAL_LEVEL6 : LWOBJECTFUNCS_GLOBAL_LEVEL4)) {
        return &host.objectFuncs;
    }
    return nullptr;
}

// Makes a host current on this thread for one activation, and restores what was current before
// even if the activation's caller unwinds.
class ActivationScope {
public:
    explicit ActivationScope(HostState *host) : previous_(activatingHost) { activatingHost = host; }
    ~ActivationScope() { activatingHost = previous_; }
    ActivationScope(const ActivationScope &) = delete;
    ActivationScope &operator=(const ActivationScope &) = delete;

private:
    HostState *previous_;
};

using ActivationBody = std::function<int(GlobalFunc *, MeshEditBegin *)>;

int runActivationBody(int, GlobalFunc *global, void *local, void *serverData) {
    const auto &body = *static_cast<const ActivationBody *>(serverData);
    return body(global, reinterpret_cast<MeshEditBegin *>(local));
}

}  // namespace

// ---- Host ---------------------------------------------------------------------------------

Host::Host(Mesh mesh, HostSettings settings) : state_(std::make_unique<HostState>()) {
    HostState &host = *state_;
    if (mesh.points.size() > MAX_INDEX + 1 || mesh.polygons.size() > MAX_INDEX + 1 ||
        mesh.uvMaps.size() + mesh.otherMaps.size() > MAX_INDEX + 1) {
        throw std::invalid_argument("mesh too large for 4-byte identifiers");
    }
    if (const auto problem = missingPointProblem(mesh)) throw std::invalid_argument(*problem);
    if (const auto problem = vertexMapProblem(mesh)) throw std::invalid_argument(*problem);
    host.uvMapCount = mesh.uvMaps.size();
    host.mapList.reserve(mesh.uvMaps.size() + mesh.otherMaps.size());
    for (const UvMap &map : mesh.uvMaps) {
        host.mapList.push_back({LWVMAP_TXUV, map.name});
        host.mapDimensions.push_back(2);
    }
    for (const VertexMap &map : mesh.otherMaps) {
        host.mapList.push_back({map.type, map.name});
        host.mapDimensions.push_back(map.dimension);
    }
    for (std::size_t m = 0; m < host.mapList.size(); ++m) {
        const HostState::ListedMap &map = host.mapList[m];
        if (!host.mapByTypeAndName.emplace(std::pair{map.type, std::string_view(map.name)}, m)
                 .second) {
            throw std::invalid_argument("two " + describeType(map.type) + " maps named \"" +
                                        map.name + "\"");
        }
        host.mapsOfType[map.type].push_back(m);
    }
    host.polygonsWithValues.resize(host.mapList.size());
    host.settings = std::move(settings);
    host.pointCount = mesh.points.size();
    host.polygonCount = mesh.polygons.size();
    host.committed = std::move(mesh);
    host.messageFuncs = messageTable();
    host.stateQueryFuncs = stateQueryTable();
    host.objectFuncs = objectTable();
}

Host::~Host() = default;

int Host::activate(ActivateFunc *activateFunc, int version, void *serverData) {
    HostState &host = *state_;
    if (!activateFunc) {
        host.fault("activate: null activation function");
        return -1;
    }
    int result;
    {
        ActivationScope scope(&host);
        result = activateFunc(version, globalLookup, reinterpret_cast<void *>(meshEditBegin),
                              serverData);
    }
    if (host.openSession) {
        host.fault("edit left open");
        host.endEdit(false);
    }
    return result;
}

int Host::runInActivation(const std::function<int(GlobalFunc *, MeshEditBegin *)> &body) {
    return activate(runActivationBody, 0, const_cast<ActivationBody *>(&body));
}

HostSettings &Host::settings() { return state_->settings; }
const HostSettings &Host::settings() const { return state_->settings; }
const Mesh &Host::mesh() const { return state_->committed; }
ReplacedByEdits Host::takeReplacedByEdits() { return std::exchange(state_->replaced, {}); }
bool Host::editOpen() const { return state_->openSession != nullptr; }
const std::vector<std::string> &Host::faults() const { return state_->faults; }
const std::vector<ShownMessage> &Host::messages() const { return state_->messages; }
const std::vector<EDError> &Host::doneCodes() const { return state_->doneCodes; }
const CallCounts &Host::callCounts() const { return state_->counts; }
const UvHandleStats &Host::uvHandleStats() const { return state_->handleStats; }
const std::vector<std::string> &Host::callLog() const { return state_->callLog; }

std::vector<std::string> Host::meshChangingCalls() const {
    std::vector<std::string> changes;
    for (const std::string &line : state_->callLog) {
        if (line.starts_with("polPnts(") || line.starts_with("pntVPMap(")) changes.push_back(line);
    }
    return changes;
}

const std::vector<std::uint32_t> &Host::polPntsCallsPerPolygon() const {
    return state_->polPntsPerPolygon;
}

void Host::clearObservations() {
    HostState &host = *state_;
    host.faults.clear();
    host.messages.clear();
    host.doneCodes.clear();
    host.counts = {};
    host.handleStats = {};
    host.callLog.clear();
}

LWPntID Host::pointId(PointIndex index) {
    return reinterpret_cast<LWPntID>(encode(index, POINT_TAG));
}

LWPolID Host::polygonId(PolygonIndex index) {
    return reinterpret_cast<LWPolID>(encode(index, POLYGON_TAG));
}

std::optional<PointIndex> Host::pointIndex(LWPntID id) const { return state_->pointIndex(id); }
std::optional<PolygonIndex> Host::polygonIndex(LWPolID id) const {
    return state_->polygonIndex(id);
}

}  // namespace standin
