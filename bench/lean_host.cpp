#include "bench/lean_host.h"

#include <algorithm>
#include <bit>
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

LeanHost &hostOf(EDStateRef state) { return *reinterpret_cast<LeanHost *>(state); }

// An operation the module must never call: it has no sound answer here, so it stops the run.
template <typename Operation>
struct Unused;

template <typename Result, typename... Arguments>
struct Unused<Result (*)(Arguments...)> {
    static Result call(Arguments...) {
        std::fprintf(stderr, "lean host: called an operation it does not serve: %s\n",
                     __PRETTY_FUNCTION__);
        std::abort();
    }
};

#define UNUSED(table, field) Unused<decltype(table::field)>::call

}  // namespace

struct LeanHost::Operations {
    static void done(EDStateRef state, EDError code, int) {
        LeanHost &host = hostOf(state);
        if (code != EDERR_NONE) {
            // Back to front, so that a polygon rewritten twice ends with the list it began with.
            std::size_t end = host.undoLists_.size();
            for (std::size_t k = host.undoPolygons_.size(); k-- > 0;) {
                EDPolygonInfo *polygon = host.undoPolygons_[k];
                const std::size_t count = std::size_t(polygon->numPnts);
                end -= count;
                std::copy_n(host.undoLists_.data() + end, count,
                            const_cast<LWPntID *>(polygon->points));
            }
            for (std::size_t k = host.undoValues_.size(); k-- > 0;) {
                const ValueUndo &undo = host.undoValues_[k];
                UvSlot *slot = undo.map->find(undo.point, undo.polygon);
                slot->value = undo.value;
                slot->held = undo.held;
            }
        }
        // A kept edit's order of rewrites is remembered; its storage is swapped, not copied.
        host.lastEditPolygons_.clear();
        if (code == EDERR_NONE) host.lastEditPolygons_.swap(host.undoPolygons_);
        host.undoPolygons_.clear();
        host.undoLists_.clear();
        host.undoValues_.clear();
        host.currentMap_ = nullptr;
        ++host.doneCalls_;
        host.lastDoneCode_ = code;
    }

    static int polyCount(EDStateRef state, EltOpLayer, int mode) {
        const LeanHost &host = hostOf(state);
        return mode == EDCOUNT_SELECT ? host.selectedCount_ : int(host.polygons_.size());
    }

    static EDError polyScan(EDStateRef state, EDPolyScanFunc *callback, void *data, EltOpLayer) {
        for (const EDPolygonInfo &polygon : hostOf(state).polygons_) {
            const EDError answer = callback(data, &polygon);
            if (answer != EDERR_NONE) return answer;
        }
        return EDERR_NONE;
    }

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
        host.undoPolygons_.push_back(record);
        host.undoLists_.insert(host.undoLists_.end(), slot, slot + count);
        std::copy_n(points, count, slot);
        return EDERR_NONE;
    }

    static MeshEditOp *meshEditBegin(int, int, EltOpSelect) { return &activating->edit_; }

    static void *lookup(const char *serviceName, int);

    static void error(const char *, const char *) { ++activating->messagesShown_; }

    static int mode(int setting) {
        if (setting == LWM_MODE_SELECTION) return LWM_SELECTION_POLYGONS;
        if (setting == LWM_MODE_SYMMETRY) return activating->symmetryMode_;
        return 0;
    }

    static void *pointVSet(EDStateRef state, void *, LWID type, const char *name) {
        LeanHost &host = hostOf(state);
        host.currentMap_ = host.uvMapNamed(type, name);
        return host.currentMap_;
    }

    static int pointVPGet(EDStateRef state, LWPntID point, LWPolID polygon, float *value) {
        LeanHost &host = hostOf(state);
        if (!host.currentMap_) return 0;
        const UvSlot *slot = host.currentMap_->find(host.indexOf(point), host.indexOf(polygon));
        if (!slot || !slot->held) return 0;
        std::copy_n(slot->value.data(), 2, value);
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
        UvSlot *slot = value ? &map->slotOf(p, q) : map->find(p, q);
        // Removing a value the key does not have changes nothing, and needs no undo.
        if (!slot || (!value && !slot->held)) return EDERR_NONE;
        host.undoValues_.push_back({map, p, q, slot->value, slot->held});
        slot->held = value != nullptr;
        if (value) slot->value = {value[0], value[1]};
        return EDERR_NONE;
    }

    // The map list is the UV maps: type 0 (every type) counts them too.
    static int numVMaps(LWID type) {
        return type == LWVMAP_TXUV || type == 0 ? int(activating->uvMaps_.size()) : 0;
    }

    static bool isUvMap(LWID type, int index) {
        return type == LWVMAP_TXUV && index >= 0 && std::size_t(index) < activating->uvMaps_.size();
    }

    static const char *vmapName(LWID type, int index) {
        return isUvMap(type, index) ? activating->uvMaps_[std::size_t(index)].name.c_str()
                                    : nullptr;
    }

    static int vmapDim(LWID type, int index) { return isUvMap(type, index) ? 2 : 0; }

    static LWID vmapType(int index) { return isUvMap(LWVMAP_TXUV, index) ? LWVMAP_TXUV : 0; }
};

namespace {

using Op = LeanHost::Operations;
using standin::PointIndex;
using standin::PolygonIndex;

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
    return nullptr;
}

LeanHost::LeanHost(const standin::Mesh &mesh, int symmetryMode) : symmetryMode_(symmetryMode) {
    if (!mesh.otherMaps.empty())
        throw std::invalid_argument("the lean host holds no vertex maps but UV maps");
    if (const auto problem = standin::missingPointProblem(mesh)) {
        throw std::invalid_argument(*problem);
    }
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
        record.surface = surfaces_.insert(polygon.surface).first->c_str();
        record.type = polygon.type;
#if MESHEDIT_LEVEL >= 6
        record.typeFlags = 0;
#endif
        if (polygon.selected) ++selectedCount_;
    }
    initialLists_ = lists_;

    uvMaps_.resize(mesh.uvMaps.size());
    for (std::size_t m = 0; m < uvMaps_.size(); ++m) {
        const standin::UvMap &source = mesh.uvMaps[m];
        UvTable &map = uvMaps_[m];
        for (std::size_t before = 0; before < m; ++before) {
            if (mesh.uvMaps[before].name == source.name)
                throw std::invalid_argument("two UV maps named \"" + source.name + "\"");
        }
        map.name = source.name;
        map.slots.resize(std::bit_ceil(std::max<std::size_t>(16, 2 * source.perPolygon.size())));
        for (const auto &[key, value] : source.perPolygon) {
            UvSlot &slot = map.slotOf(key.first, key.second);
            slot.value = value;
            slot.held = true;
        }
        map.initialSlots = map.slots;
        map.initialKeys = map.keys;
    }
    // Room for an edit that rewrites every polygon once, so that polPnts does not allocate.
    undoPolygons_.reserve(polygons_.size());
    lastEditPolygons_.reserve(polygons_.size());
    undoLists_.reserve(lists_.size());
    edit_ = editTable(this, mesh.layer);
}

int LeanHost::activate(ActivateFunc *activateFunc, int version, void *serverData) {
    LeanHost *const outer = activating;
    activating = this;
    const int result =
        activateFunc(version, Operations::lookup,
                     reinterpret_cast<void *>(Operations::meshEditBegin), serverData);
    activating = outer;
    return result;
}

void LeanHost::restore() {
    std::copy(initialLists_.begin(), initialLists_.end(), lists_.begin());
    undoPolygons_.clear();
    undoLists_.clear();
    for (UvTable &map : uvMaps_) {
        map.slots = map.initialSlots;
        map.keys = map.initialKeys;
    }
    undoValues_.clear();
    currentMap_ = nullptr;
}

LWPntID LeanHost::pointId(standin::PointIndex index) const {
    return reinterpret_cast<LWPntID>(const_cast<EDPointInfo *>(&points_[index]));
}

LWPolID LeanHost::polygonId(standin::PolygonIndex index) const {
    return reinterpret_cast<LWPolID>(const_cast<EDPolygonInfo *>(&polygons_[index]));
}

std::vector<standin::PolygonIndex> LeanHost::lastEditOrder() const {
    std::vector<standin::PolygonIndex> order;
    order.reserve(lastEditPolygons_.size());
    for (const EDPolygonInfo *record : lastEditPolygons_) {
        order.push_back(standin::PolygonIndex(record - polygons_.data()));
    }
    return order;
}

standin::FlatMap<standin::PointInPolygon, standin::UvValue> LeanHost::perPolygonValues(
    std::size_t map) const {
    std::vector<std::pair<standin::PointInPolygon, standin::UvValue>> values;
    for (const UvSlot &slot : uvMaps_.at(map).slots) {
        if (slot.held) values.push_back({{slot.point, slot.polygon}, slot.value});
    }
    return standin::FlatMap<standin::PointInPolygon, standin::UvValue>::fromAssignments(
        std::move(values));
}

bool LeanHost::holdsListsOf(const standin::Mesh &mesh) const {
    if (mesh.polygons.size() != polygons_.size()) return false;
    for (std::size_t p = 0; p < polygons_.size(); ++p) {
        const EDPolygonInfo &record = polygons_[p];
        const standin::PointList &expected = mesh.polygons[p].points;
        if (std::size_t(record.numPnts) != expected.size()) return false;
        for (std::size_t k = 0; k < expected.size(); ++k) {
            if (expected[k] >= points_.size() || record.points[k] != pointId(expected[k])) {
                return false;
            }
        }
    }
    return true;
}

namespace {

// Where a key's probe starts in a table of `mask` + 1 slots: the key's bits well mixed, since
// the keys of a grid's corners differ in a few low bits of point and polygon.
std::size_t firstSlot(PointIndex point, PolygonIndex polygon, std::size_t mask) {
    std::uint64_t mixed = ((std::uint64_t(point) << 32) | polygon) * 0x9E3779B97F4A7C15u;
    mixed ^= mixed >> 32;
    return std::size_t(mixed) & mask;
}

}  // namespace

LeanHost::UvSlot *LeanHost::UvTable::find(PointIndex point, PolygonIndex polygon) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t k = firstSlot(point, polygon, mask);; k = (k + 1) & mask) {
        UvSlot &slot = slots[k];
        if (slot.polygon == UvSlot::EMPTY) return nullptr;
        if (slot.point == point && slot.polygon == polygon) return &slot;
    }
}

LeanHost::UvSlot &LeanHost::UvTable::slotOf(PointIndex point, PolygonIndex polygon) {
    if (2 * (keys + 1) > slots.size()) grow();
    const std::size_t mask = slots.size() - 1;
    for (std::size_t k = firstSlot(point, polygon, mask);; k = (k + 1) & mask) {
        UvSlot &slot = slots[k];
        if (slot.polygon == UvSlot::EMPTY) {
            ++keys;
            slot.point = point;
            slot.polygon = polygon;
            return slot;
        }
        if (slot.point == point && slot.polygon == polygon) return slot;
    }
}

// Twice the slots, every key (with its value or without) moved over.
void LeanHost::UvTable::grow() {
    std::vector<UvSlot> old(slots.size() * 2);
    old.swap(slots);
    keys = 0;
    for (const UvSlot &slot : old) {
        if (slot.polygon != UvSlot::EMPTY) slotOf(slot.point, slot.polygon) = slot;
    }
}

LeanHost::UvTable *LeanHost::uvMapNamed(LWID type, const char *name) {
    if (type != LWVMAP_TXUV || !name) return nullptr;
    // A module names a map by the text vmapName gave it: the address is matched first.
    for (UvTable &map : uvMaps_) {
        if (map.name.c_str() == name || map.name == name) return &map;
    }
    return nullptr;
}

PointIndex LeanHost::indexOf(LWPntID point) const {
    return PointIndex(reinterpret_cast<const EDPointInfo *>(point) - points_.data());
}

PolygonIndex LeanHost::indexOf(LWPolID polygon) const {
    return PolygonIndex(reinterpret_cast<const EDPolygonInfo *>(polygon) - polygons_.data());
}

}  // namespace bench
