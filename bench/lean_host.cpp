/*
 * Runs an activation directly on flat arrays of points, polygons and point lists, where an
 * identifier is simply the address of its record. While activate runs, a file-wide pointer names
 * the host for the services, which get no state; the edit's own operations find it through their
 * state argument. Rewrites and UV changes are made in place, with the old content logged first, so
 * that done can keep the edit or roll it back. Separately, restore returns lists and maps to the
 * copies taken at construction. Table entries with no implementation here abort the program when
 * called.
 */
#include "bench/lean_host.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace bench {

namespace {

// The host whose activation is running: the lookup function, MeshEditBegin and the services get
// no argument through which they could reach it.
LeanHost *activating = nullptr;

// The state is the host's own address, put there by editTable, so this is a cast and not a lookup.
LeanHost &hostOf(EDStateRef state) { return *reinterpret_cast<LeanHost *>(state); }

// An operation the module must never call: it has no sound answer here, so it stops the run.
template <typename Operation>
struct Unused;

// Taking the signature apart from the field's pointer type gives each table field a stub of
// exactly its own type. The message therefore shows the signature of the operation called, not the
// field's name.
template <typename Result, typename... Arguments>
struct Unused<Result (*)(Arguments...)> {
    static Result call(Arguments...) {
        std::fprintf(stderr, "lean host: called an operation it does not serve: %s\n",
                     __PRETTY_FUNCTION__);
        std::abort();
    }
};

// Expands to the address of the stub that matches the field's type, for use as its initializer.
#define UNUSED(table, field) Unused<decltype(table::field)>::call

}  // namespace

struct LeanHost::Operations {
    static void done(EDStateRef state, EDError code, int) {
        LeanHost &host = hostOf(state);
        if (code != EDERR_NONE) {
            // Back to front, so that a polygon rewritten twice ends with the list it began with.
            std::size_t end = host.undoLists_.size();
            // The saved lists lie end to end without their lengths; each length is read from the
            // polygon's record, which works because polPnts never changes a count. With a triangle
            // and then a quad rewritten, end goes from 7 to 3 to 0.
            for (std::size_t k = host.undoPolygons_.size(); k-- > 0;) {
                EDPolygonInfo *polygon = host.undoPolygons_[k];
                const std::size_t count = std::size_t(polygon->numPnts);
                end -= count;
                std::copy_n(host.undoLists_.data() + end, count,
                            const_cast<LWPntID *>(polygon->points));
            }
            // Values also go back newest first, so a key set twice ends with its first value. An
            // entry the edit created stays in its chain, but is no longer held and so reads as
            // absent.
            for (std::size_t k = host.undoValues_.size(); k-- > 0;) {
                const ValueUndo &undo = host.undoValues_[k];
                UvEntry &entry = undo.map->entries[undo.entry];
                entry.value = undo.value;
                entry.held = undo.held;
            }
        }
        // A kept edit's order of rewrites is remembered; its storage is swapped, not copied.
        host.lastEditPolygons_.clear();
        // The swap hands undoPolygons_ the emptied vector with its reserved room, so the next edit
        // need not allocate. After a failed edit the remembered order is empty.
        if (code == EDERR_NONE) host.lastEditPolygons_.swap(host.undoPolygons_);
        host.undoPolygons_.clear();
        host.undoLists_.clear();
        host.undoValues_.clear();
        // The map chosen by pointVSet does not outlast the edit.
        host.currentMap_ = nullptr;
        ++host.doneCalls_;
        host.lastDoneCode_ = code;
    }

    // The layer is ignored, as the host holds one mesh. Any mode but EDCOUNT_SELECT counts all
    // polygons.
    static int polyCount(EDStateRef state, EltOpLayer, int mode) {
        const LeanHost &host = hostOf(state);
        return mode == EDCOUNT_SELECT ? host.selectedCount_ : int(host.polygons_.size());
    }

    // Visits the polygons in storage order, selected or not; the callback has to test the flags.
    // Its first answer other than EDERR_NONE ends the scan and becomes the result.
    static EDError polyScan(EDStateRef state, EDPolyScanFunc *callback, void *data, EltOpLayer) {
        for (const EDPolygonInfo &polygon : hostOf(state).polygons_) {
            const EDError answer = callback(data, &polygon);
            if (answer != EDERR_NONE) return answer;
        }
        return EDERR_NONE;
    }

    // No check is made: the identifier must come from this host, and the record returned is the
    // stored one, not a copy.
    static EDPointInfo *pointInfo(EDStateRef, LWPntID point) {
        return reinterpret_cast<EDPointInfo *>(point);
    }

    static EDPolygonInfo *polyInfo(EDStateRef, LWPolID polygon) {
        return reinterpret_cast<EDPolygonInfo *>(polygon);
    }

    static EDError polPnts(EDStateRef state, LWPolID polygon, int count, const LWPntID *points) {
        LeanHost &host = hostOf(state);
        EDPolygonInfo *record = reinterpret_cast<EDPolygonInfo *>(polygon);
        // The slot has room for the polygon's own count of points, and no more.
        if (count != record->numPnts) return EDERR_BADARGS;
        LWPntID *slot = const_cast<LWPntID *>(record->points);
        // The old list must be logged before the copy overwrites it. Record and list are pushed
        // together, since done pairs them by walking both logs backwards.
        host.undoPolygons_.push_back(record);
        host.undoLists_.insert(host.undoLists_.end(), slot, slot + count);
        std::copy_n(points, count, slot);
        return EDERR_NONE;
    }

    // Each call returns the same table, built once in the constructor; the buffer sizes and the
    // selection mode make no difference.
    static MeshEditOp *meshEditBegin(int, int, EltOpSelect) { return &activating->edit_; }

    static void *lookup(const char *serviceName, int);

    // Only the number of messages is kept, not their text.
    static void error(const char *, const char *) { ++activating->messagesShown_; }

    static int mode(int setting) {
        if (setting == LWM_MODE_SELECTION) return LWM_SELECTION_POLYGONS;
        if (setting == LWM_MODE_SYMMETRY) return activating->symmetryMode_;
        return 0;
    }

    // Chooses the map that later pointVPGet calls read. An unknown name or another type clears the
    // choice, and those calls then answer 0.
    static void *pointVSet(EDStateRef state, void *, LWID type, const char *name) {
        LeanHost &host = hostOf(state);
        host.currentMap_ = host.uvMapNamed(type, name);
        return host.currentMap_;
    }

    // Returns 1 and writes two floats when the point has a value of its own in this polygon;
    // otherwise returns 0 and leaves the caller's buffer untouched.
    static int pointVPGet(EDStateRef state, LWPntID point, LWPolID polygon, float *value) {
        LeanHost &host = hostOf(state);
        if (!host.currentMap_) return 0;
        const UvEntry *entry = host.currentMap_->find(host.indexOf(point), host.indexOf(polygon));
        if (!entry || !entry->held) return 0;
        std::copy_n(entry->value.data(), 2, value);
        return 1;
    }

    // Sets the value of a point in a polygon, or removes it when `value` is null; TXUV maps have
    // two components, which is all a module may give.
    static EDError pntVPMap(EDStateRef state, LWPntID point, LWPolID polygon, LWID type,
                            const char *name, int, float *value) {
        LeanHost &host = hostOf(state);
        UvTable *map = host.uvMapNamed(type, name);
        if (!map) return EDERR_BADVMAP;
        const standin::PointIndex p = host.indexOf(point);
        const standin::PolygonIndex q = host.indexOf(polygon);
        // Setting may create the entry, while removing only looks for it, so a removal never adds
        // one.
        UvEntry *entry = value ? &map->entryOf(p, q) : map->find(p, q);
        // Removing a value the key does not have changes nothing, and needs no undo.
        if (!entry || (!value && !entry->held)) return EDERR_NONE;
        // The undo record names the entry by index and not by address, because a later new key can
        // make the vector move its entries. For an entry just created, held is still false here,
        // so undoing it makes the value absent again.
        host.undoValues_.push_back(
            {map, std::uint32_t(entry - map->entries.data()), entry->value, entry->held});
        // Removal only clears the flag: the entry keeps its place, so chain links and logged
        // indices stay valid.
        entry->held = value != nullptr;
        if (value) entry->value = {value[0], value[1]};
        return EDERR_NONE;
    }

    // The map list is the UV maps: type 0 (every type) counts them too.
    static int numVMaps(LWID type) {
        return type == LWVMAP_TXUV || type == 0 ? int(activating->uvMaps_.size()) : 0;
    }

    // A negative index is refused before the cast to an unsigned type could turn it into a huge
    // one.
    static bool isUvMap(LWID type, int index) {
        return type == LWVMAP_TXUV && index >= 0 && std::size_t(index) < activating->uvMaps_.size();
    }

    // The text returned belongs to the map itself, not to a temporary, which is what lets
    // uvMapNamed match it by address.
    static const char *vmapName(LWID type, int index) {
        return isUvMap(type, index) ? activating->uvMaps_[std::size_t(index)].name.c_str()
                                    : nullptr;
    }

    static int vmapDim(LWID type, int index) { return isUvMap(type, index) ? 2 : 0; }

    // An index over all maps is the same as one over UV maps, because the constructor refuses any
    // other kind.
    static LWID vmapType(int index) { return isUvMap(LWVMAP_TXUV, index) ? LWVMAP_TXUV : 0; }
};

namespace {

using Op = LeanHost::Operations;
using standin::PointIndex;
using standin::PolygonIndex;

// The service tables are shared by all hosts and hold no host data; their functions reach the
// running host through the activating pointer.
constinit LWMessageFuncs messageFuncs = {
    .info = UNUSED(LWMessageFuncs, info),
    .error = Op::error,
    .warning = UNUSED(LWMessageFuncs, warning),
    .okCancel = UNUSED(LWMessageFuncs, okCancel),
    .yesNo = UNUSED(LWMessageFuncs, yesNo),
    .yesNoCan = UNUSED(LWMessageFuncs, yesNoCan),
};

constinit LWStateQueryFuncs stateQueryFuncs = {
    .numLayers = UNUSED(LWStateQueryFuncs, numLayers),
    .layerMask = UNUSED(LWStateQueryFuncs, layerMask),
    .surface = UNUSED(LWStateQueryFuncs, surface),
    .bbox = UNUSED(LWStateQueryFuncs, bbox),
    .layerList = UNUSED(LWStateQueryFuncs, layerList),
    .object = UNUSED(LWStateQueryFuncs, object),
    .mode = Op::mode,
    .vmap = UNUSED(LWStateQueryFuncs, vmap),
};

constinit LWObjectFuncs objectFuncs = {
    .numObjects = UNUSED(LWObjectFuncs, numObjects),
    .filename = UNUSED(LWObjectFuncs, filename),
    .maxLayers = UNUSED(LWObjectFuncs, maxLayers),
    .layerExists = UNUSED(LWObjectFuncs, layerExists),
    .pivotPoint = UNUSED(LWObjectFuncs, pivotPoint),
    .layerMesh = UNUSED(LWObjectFuncs, layerMesh),
    .numVMaps = Op::numVMaps,
    .vmapName = Op::vmapName,
    .vmapDim = Op::vmapDim,
    .vmapType = Op::vmapType,
    .layerName = UNUSED(LWObjectFuncs, layerName),
    .layerVis = UNUSED(LWObjectFuncs, layerVis),
    .userName = UNUSED(LWObjectFuncs, userName),
    .refName = UNUSED(LWObjectFuncs, refName),
};

// The table stores the host's address, so a host must stay where it was constructed for as long as
// its edit is used.
MeshEditOp editTable(LeanHost *host, int layerNum) {
    return MeshEditOp{
        .state = reinterpret_cast<EDStateRef>(host),
        .layerNum = layerNum,
        .done = Op::done,
        .pointCount = UNUSED(MeshEditOp, pointCount),
        .polyCount = Op::polyCount,
        .pointScan = UNUSED(MeshEditOp, pointScan),
        .polyScan = Op::polyScan,
        .pointInfo = Op::pointInfo,
        .polyInfo = Op::polyInfo,
        .polyNormal = UNUSED(MeshEditOp, polyNormal),
        .addPoint = UNUSED(MeshEditOp, addPoint),
        .addFace = UNUSED(MeshEditOp, addFace),
        .addCurve = UNUSED(MeshEditOp, addCurve),
        .addQuad = UNUSED(MeshEditOp, addQuad),
        .addTri = UNUSED(MeshEditOp, addTri),
        .addPatch = UNUSED(MeshEditOp, addPatch),
        .remPoint = UNUSED(MeshEditOp, remPoint),
        .remPoly = UNUSED(MeshEditOp, remPoly),
        .pntMove = UNUSED(MeshEditOp, pntMove),
        .polSurf = UNUSED(MeshEditOp, polSurf),
        .polPnts = Op::polPnts,
        .polFlag = UNUSED(MeshEditOp, polFlag),
        .polTag = UNUSED(MeshEditOp, polTag),
        .pntVMap = UNUSED(MeshEditOp, pntVMap),
        .addPoly = UNUSED(MeshEditOp, addPoly),
        .addIPnt = UNUSED(MeshEditOp, addIPnt),
        .initUV = UNUSED(MeshEditOp, initUV),
        .pointVSet = Op::pointVSet,
        .pointVGet = UNUSED(MeshEditOp, pointVGet),
        .polyTag = UNUSED(MeshEditOp, polyTag),
        .pntSelect = UNUSED(MeshEditOp, pntSelect),
        .polSelect = UNUSED(MeshEditOp, polSelect),
        .pointVPGet = Op::pointVPGet,
        .pointVEval = UNUSED(MeshEditOp, pointVEval),
        .pntVPMap = Op::pntVPMap,
    };
}

}  // namespace

void *LeanHost::Operations::lookup(const char *serviceName, int) {
    if (std::strcmp(serviceName, LWMESSAGEFUNCS_GLOBAL) == 0) return &messageFuncs;
    if (std::strcmp(serviceName, LWSTATEQUERYFUNCS_GLOBAL) == 0) return &stateQueryFuncs;
    // The object service of this build's level only: its records are laid out for that level.
    if (std::strcmp(serviceName, MESHEDIT_LEVEL >= 6 ? LWOBJECTFUNCS_GLOBAL_LEVEL6
                                                     : LWOBJECTFUNCS_GLOBAL_LEVEL4) == 0) {
        return &objectFuncs;
    }
    // Any other service name, the object service of the other level included, gets null and does
    // not stop the run.
    return nullptr;
}

// Copies the mesh into the host's records, and throws std::invalid_argument for a mesh it cannot
// represent. The arrays get their final size before any address in them is handed out, since
// identifiers and list pointers would dangle if they grew.
LeanHost::LeanHost(const standin::Mesh &mesh, int symmetryMode) : symmetryMode_(symmetryMode) {
    if (!mesh.otherMaps.empty())
        throw std::invalid_argument("the lean host holds no vertex maps but UV maps");
    if (const auto problem = standin::missingPointProblem(mesh)) {
        throw std::invalid_argument(*problem);
    }
    // Counting first lets lists_ be sized once. A triangle followed by a quad needs 7 slots, with
    // their lists starting at 0 and 3.
    std::size_t listLength = 0;
    for (const standin::Polygon &polygon : mesh.polygons) listLength += polygon.points.size();

    points_.resize(mesh.points.size());
    for (std::size_t p = 0; p < points_.size(); ++p) {
        EDPointInfo &record = points_[p];
        record.pnt = reinterpret_cast<LWPntID>(&record);
        record.userData = nullptr;
        record.layer = mesh.layer;
        record.flags = 0;
        std::copy_n(mesh.points[p].position.data(), 3, record.position);
        record.vmapVec = nullptr;
#if MESHEDIT_LEVEL >= 6
        record.numEdges = 0;
        record.edges = nullptr;
#endif
    }

    lists_.resize(listLength);
    polygons_.resize(mesh.polygons.size());
    std::size_t listEnd = 0;
    for (std::size_t p = 0; p < polygons_.size(); ++p) {
        const standin::Polygon &polygon = mesh.polygons[p];
        EDPolygonInfo &record = polygons_[p];
        record.pol = reinterpret_cast<LWPolID>(&record);
        record.userData = nullptr;
        record.layer = mesh.layer;
        record.flags = polygon.selected ? EDDF_SELECT : 0;
        record.numPnts = int(polygon.points.size());
        record.points = lists_.data() + listEnd;
        for (standin::PointIndex point : polygon.points) lists_[listEnd++] = pointId(point);
        // Polygons with the same surface name share one stored string.
        record.surface = surfaces_.insert(polygon.surface).first->c_str();
        record.type = polygon.type;
#if MESHEDIT_LEVEL >= 6
        record.typeFlags = 0;
#endif
        if (polygon.selected) ++selectedCount_;
    }
    // This copy is what restore writes back.
    initialLists_ = lists_;

    uvMaps_.resize(mesh.uvMaps.size());
    for (std::size_t m = 0; m < uvMaps_.size(); ++m) {
        const standin::UvMap &source = mesh.uvMaps[m];
        UvTable &map = uvMaps_[m];
        // Maps are found by name and the first match wins, so a second map of the same name could
        // never be reached.
        for (std::size_t before = 0; before < m; ++before) {
            if (mesh.uvMaps[before].name == source.name)
                throw std::invalid_argument("two UV maps named \"" + source.name + "\"");
        }
        map.name = source.name;
        // Zero means an empty chain: links hold an entry's index plus one.
        map.firstOf.assign(polygons_.size(), 0);
        map.entries.reserve(source.perPolygon.size());
        for (const auto &[key, value] : source.perPolygon) {
            // The polygon number indexes firstOf, so it has to be checked before entryOf uses it.
            if (key.second >= polygons_.size()) {
                throw std::invalid_argument("map \"" + source.name +
                                            "\" has a value in polygon " +
                                            std::to_string(key.second) + ", which does not exist");
            }
            UvEntry &entry = map.entryOf(key.first, key.second);
            entry.value = value;
            entry.held = true;
        }
        // The chains and entries are copied together, as the links in one are positions in the
        // other.
        map.initialFirstOf = map.firstOf;
        map.initialEntries = map.entries;
    }
    // Room for an edit that rewrites every polygon once, so that polPnts does not allocate.
    undoPolygons_.reserve(polygons_.size());
    lastEditPolygons_.reserve(polygons_.size());
    undoLists_.reserve(lists_.size());
    edit_ = editTable(this, mesh.layer);
}

// Makes this host the one the services answer for during the call, then puts the previous one
// back, so an activation may run inside another's. The begin function travels as the untyped local
// argument, and the activated code casts it back.
int LeanHost::activate(ActivateFunc *activateFunc, int version, void *serverData) {
    LeanHost *const outer = activating;
    activating = this;
    const int result =
        activateFunc(version, Operations::lookup,
                     reinterpret_cast<void *>(Operations::meshEditBegin), serverData);
    activating = outer;
    return result;
}

// Undoes edits that were kept, which done cannot, having dropped their log. The remembered order
// of rewrites is left alone, so lastEditOrder still answers afterwards.
void LeanHost::restore() {
    // Copying into the existing storage keeps the records' list pointers valid; counts need no
    // restoring because polPnts never changes them.
    std::copy(initialLists_.begin(), initialLists_.end(), lists_.begin());
    undoPolygons_.clear();
    undoLists_.clear();
    for (UvTable &map : uvMaps_) {
        map.firstOf = map.initialFirstOf;
        map.entries = map.initialEntries;
    }
    // Logged indices may name entries that the line above has just dropped.
    undoValues_.clear();
    currentMap_ = nullptr;
}

// The index is not checked. The constness is cast away because identifiers are handles to
// non-const records.
LWPntID LeanHost::pointId(standin::PointIndex index) const {
    return reinterpret_cast<LWPntID>(const_cast<EDPointInfo *>(&points_[index]));
}

LWPolID LeanHost::polygonId(standin::PolygonIndex index) const {
    return reinterpret_cast<LWPolID>(const_cast<EDPolygonInfo *>(&polygons_[index]));
}

// Gives one index per successful polPnts call of the last kept edit, so a polygon rewritten twice
// appears twice. Subtracting the start of the array turns a record's address into its index.
std::vector<standin::PolygonIndex> LeanHost::lastEditOrder() const {
    std::vector<standin::PolygonIndex> order;
    order.reserve(lastEditPolygons_.size());
    for (const EDPolygonInfo *record : lastEditPolygons_) {
        order.push_back(standin::PolygonIndex(record - polygons_.data()));
    }
    return order;
}

// Collects the held values polygon by polygon, passing over entries whose value was removed. A map
// number out of range throws, through at().
standin::FlatMap<standin::PointInPolygon, standin::UvValue> LeanHost::perPolygonValues(
    std::size_t map) const {
    std::vector<std::pair<standin::PointInPolygon, standin::UvValue>> values;
    const UvTable &table = uvMaps_.at(map);
    for (std::size_t q = 0; q < table.firstOf.size(); ++q) {
        for (std::uint32_t k = table.firstOf[q]; k != 0; k = table.entries[k - 1].next) {
            const UvEntry &entry = table.entries[k - 1];
            if (entry.held) values.push_back({{entry.point, PolygonIndex(q)}, entry.value});
        }
    }
    return standin::FlatMap<standin::PointInPolygon, standin::UvValue>::fromAssignments(
        std::move(values));
}

// Compares lists point by point from the first, so the same polygon started at another corner
// counts as different: 0, 1, 2 does not match 1, 2, 0. Positions, selection and UV values are not
// compared.
bool LeanHost::holdsListsOf(const standin::Mesh &mesh) const {
    if (mesh.polygons.size() != polygons_.size()) return false;
    for (std::size_t p = 0; p < polygons_.size(); ++p) {
        const EDPolygonInfo &record = polygons_[p];
        const standin::PointList &expected = mesh.polygons[p].points;
        if (std::size_t(record.numPnts) != expected.size()) return false;
        for (std::size_t k = 0; k < expected.size(); ++k) {
            // The range test comes first, so that no identifier is formed for a point the host
            // does not have.
            if (expected[k] >= points_.size() || record.points[k] != pointId(expected[k])) {
                return false;
            }
        }
    }
    return true;
}

// Walks the polygon's chain, at a cost that grows with its number of entries. If a polygon's
// entries are at indices 4 and 9, the newer first, firstOf holds 10, that entry's next holds 5,
// and the last next is 0. The entry found may be one that is not held.
LeanHost::UvEntry *LeanHost::UvTable::find(PointIndex point, PolygonIndex polygon) {
    for (std::uint32_t k = firstOf[polygon]; k != 0; k = entries[k - 1].next) {
        if (entries[k - 1].point == point) return &entries[k - 1];
    }
    return nullptr;
}

// Returns the key's entry, adding one that is not held if there is none; the caller sets value and
// flag. The reference is good only until another key is added, which may move the entries.
LeanHost::UvEntry &LeanHost::UvTable::entryOf(PointIndex point, PolygonIndex polygon) {
    if (UvEntry *entry = find(point, polygon)) return *entry;
    // A new key heads its polygon's chain.
    entries.push_back({point, firstOf[polygon], {}, false});
    // After the push, the size is the new entry's index plus one, which is the link form: the
    // first entry of all gets link 1.
    firstOf[polygon] = std::uint32_t(entries.size());
    return entries.back();
}

LeanHost::UvTable *LeanHost::uvMapNamed(LWID type, const char *name) {
    if (type != LWVMAP_TXUV || !name) return nullptr;
    // A module names a map by the text vmapName gave it: the address is matched first.
    for (UvTable &map : uvMaps_) {
        if (map.name.c_str() == name || map.name == name) return &map;
    }
    return nullptr;
}

// The identifier must come from this host, since the subtraction only has meaning within its own
// array.
PointIndex LeanHost::indexOf(LWPntID point) const {
    return PointIndex(reinterpret_cast<const EDPointInfo *>(point) - points_.data());
}

PolygonIndex LeanHost::indexOf(LWPolID polygon) const {
    return PolygonIndex(reinterpret_cast<const EDPolygonInfo *>(polygon) - polygons_.data());
}

}  // namespace bench
