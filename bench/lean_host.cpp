#include "bench/lean_host.h"

#include <algorithm>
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
        }
        // A kept edit's order of rewrites is remembered; its storage is swapped, not copied.
        host.lastEditPolygons_.clear();
        if (code == EDERR_NONE) host.lastEditPolygons_.swap(host.undoPolygons_);
        host.undoPolygons_.clear();
        host.undoLists_.clear();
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

    static int numVMaps(LWID) { return 0; }

    static const char *vmapName(LWID, int) { return nullptr; }
};

namespace {

using Op = LeanHost::Operations;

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
    .vmapDim = UNUSED(LWObjectFuncs, vmapDim),
    .vmapType = UNUSED(LWObjectFuncs, vmapType),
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
        // No vertex maps: numVMaps answers 0 for every type and for the whole list, so neither
        // vmapType nor any of the map operations is ever due.
        .pointVSet = UNUSED(MeshEditOp, pointVSet),
        .pointVGet = UNUSED(MeshEditOp, pointVGet),
        .polyTag = UNUSED(MeshEditOp, polyTag),
        .pntSelect = UNUSED(MeshEditOp, pntSelect),
        .polSelect = UNUSED(MeshEditOp, polSelect),
        .pointVPGet = UNUSED(MeshEditOp, pointVPGet),
        .pointVEval = UNUSED(MeshEditOp, pointVEval),
        .pntVPMap = UNUSED(MeshEditOp, pntVPMap),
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
    if (!mesh.uvMaps.empty() || !mesh.otherMaps.empty())
        throw std::invalid_argument("the lean host holds no vertex maps");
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
    std::size_t slot = 0;
    for (std::size_t p = 0; p < polygons_.size(); ++p) {
        const standin::Polygon &polygon = mesh.polygons[p];
        EDPolygonInfo &record = polygons_[p];
        record.pol = reinterpret_cast<LWPolID>(&record);
        record.userData = nullptr;
        record.layer = mesh.layer;
        record.flags = polygon.selected ? EDDF_SELECT : 0;
        record.numPnts = int(polygon.points.size());
        record.points = lists_.data() + slot;
        for (standin::PointIndex point : polygon.points) lists_[slot++] = pointId(point);
        record.surface = surfaces_.insert(polygon.surface).first->c_str();
        record.type = polygon.type;
#if MESHEDIT_LEVEL >= 6
        record.typeFlags = 0;
#endif
        if (polygon.selected) ++selectedCount_;
    }
    initialLists_ = lists_;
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

}  // namespace bench
