// The host reads and calls its tables and records by position. This holds every field of the
// published layout, used by the module or not, to the offsets that the host's interface gives
// for 64-bit level 6 and 32-bit level 4, so that a field moved in our own header (which the
// module and every test host share) cannot go unseen. The numbers below are typed from the
// published layout, not derived from the header.
#include "tests/module/module_support.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using moduletest::POINTERS_32;

constexpr long NOT_IN_LEVEL_4 = -1;

struct PublishedPlace {
    std::string name;
    long compiled;  // NOT_IN_LEVEL_4 for a level 6 field in the 32-bit build
    long at64;
    long at32;
    bool isSize;

    long published() const { return POINTERS_32 ? at32 : at64; }
};

#define AT(record, field, at64, at32) \
    PublishedPlace{#record "." #field, long(offsetof(record, field)), at64, at32, false}
#define SIZE(record, size64, size32) \
    PublishedPlace{"sizeof " #record, long(sizeof(record)), size64, size32, true}
#if MESHEDIT_LEVEL >= 6
#define LEVEL6_AT(record, field, at64) AT(record, field, at64, NOT_IN_LEVEL_4)
#else
#define LEVEL6_AT(record, field, at64) \
    PublishedPlace{#record "." #field, NOT_IN_LEVEL_4, at64, NOT_IN_LEVEL_4, false}
#endif

const std::vector<PublishedPlace> &publishedLayout() {
    static const std::vector<PublishedPlace> places = {
        AT(ModuleDescriptor, sysSync, 0, 0),
        AT(ModuleDescriptor, sysVersion, 4, 4),
        AT(ModuleDescriptor, sysMachine, 8, 8),
        AT(ModuleDescriptor, startup, 16, 12),
        AT(ModuleDescriptor, shutdown, 24, 16),
        AT(ModuleDescriptor, serverDefs, 32, 20),
        SIZE(ModuleDescriptor, 40, 24),
        AT(ServerRecord, className, 0, 0),
        AT(ServerRecord, name, 8, 4),
        AT(ServerRecord, activate, 16, 8),
        AT(ServerRecord, tagInfo, 24, 12),
        SIZE(ServerRecord, 32, 16),
        AT(ServerTagInfo, string, 0, 0),
        AT(ServerTagInfo, tag, 8, 4),

        AT(EDPointInfo, pnt, 0, 0),
        AT(EDPointInfo, userData, 8, 4),
        AT(EDPointInfo, layer, 16, 8),
        AT(EDPointInfo, flags, 20, 12),
        AT(EDPointInfo, position, 24, 16),
        AT(EDPointInfo, vmapVec, 48, 40),
        LEVEL6_AT(EDPointInfo, numEdges, 56),
        LEVEL6_AT(EDPointInfo, edges, 64),
        SIZE(EDPointInfo, 72, 48),

        AT(EDPolygonInfo, pol, 0, 0),
        AT(EDPolygonInfo, userData, 8, 4),
        AT(EDPolygonInfo, layer, 16, 8),
        AT(EDPolygonInfo, flags, 20, 12),
        AT(EDPolygonInfo, numPnts, 24, 16),
        AT(EDPolygonInfo, points, 32, 20),
        AT(EDPolygonInfo, surface, 40, 24),
        AT(EDPolygonInfo, type, 48, 28),
        LEVEL6_AT(EDPolygonInfo, typeFlags, 52),
        SIZE(EDPolygonInfo, 56, 32),

        AT(EDBoundCv, curve, 0, 0),
        AT(EDBoundCv, start, 8, 4),
        AT(EDBoundCv, end, 12, 8),

        AT(MeshEditOp, state, 0, 0),
        AT(MeshEditOp, layerNum, 8, 4),
        AT(MeshEditOp, done, 16, 8),
        AT(MeshEditOp, pointCount, 24, 12),
        AT(MeshEditOp, polyCount, 32, 16),
        AT(MeshEditOp, pointScan, 40, 20),
        AT(MeshEditOp, polyScan, 48, 24),
        AT(MeshEditOp, pointInfo, 56, 28),
        AT(MeshEditOp, polyInfo, 64, 32),
        AT(MeshEditOp, polyNormal, 72, 36),
        AT(MeshEditOp, addPoint, 80, 40),
        AT(MeshEditOp, addFace, 88, 44),
        AT(MeshEditOp, addCurve, 96, 48),
        AT(MeshEditOp, addQuad, 104, 52),
        AT(MeshEditOp, addTri, 112, 56),
        AT(MeshEditOp, addPatch, 120, 60),
        AT(MeshEditOp, remPoint, 128, 64),
        AT(MeshEditOp, remPoly, 136, 68),
        AT(MeshEditOp, pntMove, 144, 72),
        AT(MeshEditOp, polSurf, 152, 76),
        AT(MeshEditOp, polPnts, 160, 80),
        AT(MeshEditOp, polFlag, 168, 84),
        AT(MeshEditOp, polTag, 176, 88),
        AT(MeshEditOp, pntVMap, 184, 92),
        AT(MeshEditOp, addPoly, 192, 96),
        AT(MeshEditOp, addIPnt, 200, 100),
        AT(MeshEditOp, initUV, 208, 104),
        AT(MeshEditOp, pointVSet, 216, 108),
        AT(MeshEditOp, pointVGet, 224, 112),
        AT(MeshEditOp, polyTag, 232, 116),
        AT(MeshEditOp, pntSelect, 240, 120),
        AT(MeshEditOp, polSelect, 248, 124),
        AT(MeshEditOp, pointVPGet, 256, 128),
        AT(MeshEditOp, pointVEval, 264, 132),
        AT(MeshEditOp, pntVPMap, 272, 136),
        SIZE(MeshEditOp, 280, 140),

        AT(LWMessageFuncs, info, 0, 0),
        AT(LWMessageFuncs, error, 8, 4),
        AT(LWMessageFuncs, warning, 16, 8),
        AT(LWMessageFuncs, okCancel, 24, 12),
        AT(LWMessageFuncs, yesNo, 32, 16),
        AT(LWMessageFuncs, yesNoCan, 40, 20),
        SIZE(LWMessageFuncs, 48, 24),

        AT(LWStateQueryFuncs, numLayers, 0, 0),
        AT(LWStateQueryFuncs, layerMask, 8, 4),
        AT(LWStateQueryFuncs, surface, 16, 8),
        AT(LWStateQueryFuncs, bbox, 24, 12),
        AT(LWStateQueryFuncs, layerList, 32, 16),
        AT(LWStateQueryFuncs, object, 40, 20),
        AT(LWStateQueryFuncs, mode, 48, 24),
        AT(LWStateQueryFuncs, vmap, 56, 28),
        SIZE(LWStateQueryFuncs, 64, 32),

        AT(LWObjectFuncs, numObjects, 0, 0),
        AT(LWObjectFuncs, filename, 8, 4),
        AT(LWObjectFuncs, maxLayers, 16, 8),
        AT(LWObjectFuncs, layerExists, 24, 12),
        AT(LWObjectFuncs, pivotPoint, 32, 16),
        AT(LWObjectFuncs, layerMesh, 40, 20),
        AT(LWObjectFuncs, numVMaps, 48, 24),
        AT(LWObjectFuncs, vmapName, 56, 28),
        AT(LWObjectFuncs, vmapDim, 64, 32),
        AT(LWObjectFuncs, vmapType, 72, 36),
        AT(LWObjectFuncs, layerName, 80, 40),
        AT(LWObjectFuncs, layerVis, 88, 44),
        AT(LWObjectFuncs, userName, 96, 48),
        AT(LWObjectFuncs, refName, 104, 52),
        SIZE(LWObjectFuncs, 112, 56),
    };
    return places;
}

#undef AT
#undef SIZE
#undef LEVEL6_AT

std::string shown(long value) { return value == NOT_IN_LEVEL_4 ? "--" : std::to_string(value); }

TEST(HostLayout, EveryFieldAndSizeIsWhereThePublishedInterfaceHasIt) {
    // The table goes into the test's output, so that each build's layout can be read off a run.
    std::printf("build %s, interface level %d: place, compiled / published\n", TOLVANEX_BUILD_NAME,
                MESHEDIT_LEVEL);
    const PublishedPlace *firstMismatch = nullptr;
    int mismatches = 0;
    for (const PublishedPlace &place : publishedLayout()) {
        const bool matches = place.compiled == place.published();
        std::printf("  %-30s %4s / %4s%s\n", place.name.c_str(), shown(place.compiled).c_str(),
                    shown(place.published()).c_str(), matches ? "" : "   <-- differs");
        if (!matches) {
            ++mismatches;
            if (!firstMismatch) firstMismatch = &place;
        }
    }
    if (firstMismatch) {
        ADD_FAILURE() << "first " << (firstMismatch->isSize ? "size" : "field")
                      << " off its published place: " << firstMismatch->name << " is at "
                      << shown(firstMismatch->compiled) << ", published "
                      << shown(firstMismatch->published()) << " (" << mismatches
                      << " places differ in all)";
    }
}

}  // namespace
