// The stand-in host as a module sees it: every table the module is handed, field by field in
// the published order. An operation the module must never call is a trap that records
// "called <table>.<operation>" as a fault and answers 0 or null; the others are the host's
// real operations of standin/host.cpp.
#include "standin/host_tables.h"

#include "standin/host_operations.h"

#include <string>
#include <utility>

namespace standin {

namespace {

namespace op = operations;

// A table field's name, as a template argument, so that each trap knows which operation it is.
template <std::size_t N>
struct OperationName {
    char text[N];
    constexpr OperationName(const char (&name)[N]) {
        for (std::size_t k = 0; k < N; ++k) text[k] = name[k];
    }
};

template <OperationName Name, typename Operation>
struct Trap;

template <OperationName Name, typename Result, typename... Arguments>
struct Trap<Name, Result (*)(Arguments...)> {
    static Result call(Arguments...) {
        op::trapCalled(Name.text);
        return Result();
    }
};

// The trap for `table.field`, of the field's own signature.
#define TRAP(table, field) Trap<#table "." #field, decltype(table::field)>::call

#if MESHEDIT_LEVEL >= 6
template <std::size_t Entry>
void *tailTrap(EDStateRef) {
    static const std::string name =
        "MeshEditOp entry " + std::to_string(Entry) + " (past pntVPMap)";
    op::trapCalled(name.c_str());
    return nullptr;
}

// The index in the whole table of the first tail entry: pntVPMap is entry 34.
constexpr std::size_t FIRST_TAIL_ENTRY = 35;

template <std::size_t... K>
void fillTail(EditTable &table, std::index_sequence<K...>) {
    ((table.level6Tail[K] = tailTrap<FIRST_TAIL_ENTRY + K>), ...);
}
#endif

}  // namespace

EditTable editTable(EDStateRef state, int layerNum) {
    EditTable table{};
    table.published = MeshEditOp{
        .state = state,
        .layerNum = layerNum,
        .done = op::done,
        .pointCount = TRAP(MeshEditOp, pointCount),
        .polyCount = op::polyCount,
        .pointScan = TRAP(MeshEditOp, pointScan),
        .polyScan = op::polyScan,
        .pointInfo = op::pointInfo,
        .polyInfo = op::polyInfo,
        .polyNormal = TRAP(MeshEditOp, polyNormal),
        .addPoint = TRAP(MeshEditOp, addPoint),
        .addFace = TRAP(MeshEditOp, addFace),
        .addCurve = TRAP(MeshEditOp, addCurve),
        .addQuad = TRAP(MeshEditOp, addQuad),
        .addTri = TRAP(MeshEditOp, addTri),
        .addPatch = TRAP(MeshEditOp, addPatch),
        .remPoint = TRAP(MeshEditOp, remPoint),
        .remPoly = TRAP(MeshEditOp, remPoly),
        .pntMove = TRAP(MeshEditOp, pntMove),
        .polSurf = TRAP(MeshEditOp, polSurf),
        .polPnts = op::polPnts,
        .polFlag = TRAP(MeshEditOp, polFlag),
        .polTag = TRAP(MeshEditOp, polTag),
        .pntVMap = TRAP(MeshEditOp, pntVMap),
        .addPoly = TRAP(MeshEditOp, addPoly),
        .addIPnt = TRAP(MeshEditOp, addIPnt),
        .initUV = TRAP(MeshEditOp, initUV),
        .pointVSet = op::pointVSet,
        .pointVGet = TRAP(MeshEditOp, pointVGet),
        .polyTag = TRAP(MeshEditOp, polyTag),
        .pntSelect = TRAP(MeshEditOp, pntSelect),
        .polSelect = TRAP(MeshEditOp, polSelect),
        .pointVPGet = op::pointVPGet,
        .pointVEval = TRAP(MeshEditOp, pointVEval),
        .pntVPMap = op::pntVPMap,
    };
#if MESHEDIT_LEVEL >= 6
    fillTail(table, std::make_index_sequence<LEVEL6_TAIL_ENTRIES>());
#endif
    return table;
}

LWMessageFuncs messageTable() {
    return LWMessageFuncs{
        .info = TRAP(LWMessageFuncs, info),
        .error = op::error,
        .warning = TRAP(LWMessageFuncs, warning),
        .okCancel = TRAP(LWMessageFuncs, okCancel),
        .yesNo = TRAP(LWMessageFuncs, yesNo),
        .yesNoCan = TRAP(LWMessageFuncs, yesNoCan),
    };
}

LWStateQueryFuncs stateQueryTable() {
    return LWStateQueryFuncs{
        .numLayers = TRAP(LWStateQueryFuncs, numLayers),
        .layerMask = TRAP(LWStateQueryFuncs, layerMask),
        .surface = TRAP(LWStateQueryFuncs, surface),
        .bbox = TRAP(LWStateQueryFuncs, bbox),
        .layerList = TRAP(LWStateQueryFuncs, layerList),
        .object = TRAP(LWStateQueryFuncs, object),
        .mode = op::mode,
        .vmap = TRAP(LWStateQueryFuncs, vmap),
    };
}

LWObjectFuncs objectTable() {
    return LWObjectFuncs{
        .numObjects = TRAP(LWObjectFuncs, numObjects),
        .filename = TRAP(LWObjectFuncs, filename),
        .maxLayers = TRAP(LWObjectFuncs, maxLayers),
        .layerExists = TRAP(LWObjectFuncs, layerExists),
        .pivotPoint = TRAP(LWObjectFuncs, pivotPoint),
        .layerMesh = TRAP(LWObjectFuncs, layerMesh),
        .numVMaps = op::numVMaps,
        .vmapName = op::vmapName,
        .vmapDim = op::vmapDim,
        .vmapType = op::vmapType,
        .layerName = TRAP(LWObjectFuncs, layerName),
        .layerVis = TRAP(LWObjectFuncs, layerVis),
        .userName = TRAP(LWObjectFuncs, userName),
        .refName = TRAP(LWObjectFuncs, refName),
    };
}

}  // namespace standin
