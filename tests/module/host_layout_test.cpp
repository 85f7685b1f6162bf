// The host reads and calls its tables and records by position. This holds every field of the
// published layout, used by the module or not, to the offsets that the host's interface gives
// for 64-bit level 6 and 32-bit level 4, so that a field moved in our own header (which the
// module and every test host share) cannot go unseen. The host's tables and records take their
// numbers from the layout that the published-layout host is built on (published_layout_host.h),
// typed from the published interface, not derived from the header; the module's own records
// and EDBoundCv have theirs here.
#include "tests/module/module_support.h"
#include "tests/module/published_layout_host.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using rawhost::ABSENT;
using rawhost::At;

// Pairs the place the compiler gave a field or record size with the place the published interface
// gives it. The macros below build one row from each line of the table in publishedLayout(), and
// the test at the end walks the rows once, printing each and comparing its two numbers. A field
// offset and a record size go through the same comparison, so both kinds share this type. Nothing
// changes a row after the table is built, and the test relies on that when it keeps a pointer to
// one.
struct PublishedPlace {
    std::string name;
    std::size_t compiled;  // ABSENT for a level 6 field in the 32-bit build
    // Holds the 64-bit and the 32-bit number together; offset() picks one by the build's pointer
    // size. A single build therefore checks one column, and a wrong number in the other shows only
    // in a build of the other pointer size.
    At published;
    // Changes only the wording of the failure message, "size" or "field"; the comparison ignores
    // it.
    bool isSize;
};

// For records whose numbers are typed here. In ModuleDescriptor, startup follows three 4-byte
// values that end at 12: a 64-bit pointer needs 8-byte alignment and moves up to 16, while a
// 32-bit pointer stays at 12, hence the row's 16 and 12.
#define AT(record, field, at64, at32) \
    PublishedPlace{#record "." #field, offsetof(record, field), At{at64, at32}, false}
// A field of a host table, at the place of the entry of its name.
#define ENTRY_AT(record, field, table) \
    PublishedPlace{#record "." #field, offsetof(record, field), rawhost::publishedAt(table, #field), false}
// A field of a host record, at its place in the record's layout.
#define RECORD_AT(record, field, layout) \
    PublishedPlace{#record "." #field, offsetof(record, field), layout.field, false}
#if MESHEDIT_LEVEL >= 6
// At level 6 these fields are ordinary members, so their rows are compared like those of any other
// record field.
#define LEVEL6_RECORD_AT RECORD_AT
#else
#define LEVEL6_RECORD_AT(record, field, layout) \
    PublishedPlace{#record "." #field, ABSENT, layout.field, false}
#endif
// A size row notices a member or padding added at the end of a record, which moves no earlier
// offset. An At written in place needs its own parentheses, as in (At{40, 24}), because braces do
// not stop the preprocessor from splitting macro arguments at the comma.
#define SIZE(record, published) PublishedPlace{"sizeof " #record, sizeof(record), published, true}

// Built on the first call and kept until the program ends, so references and pointers to its rows
// stay valid after the caller's loop. An ENTRY_AT name that the host table does not list gets
// ABSENT from publishedAt(), which no real offset equals, so a misspelt or missing entry fails the
// test and is not skipped.
const std::vector<PublishedPlace> &publishedLayout() {
    // Within each record the rows follow the order of the fields, with the size row, if there is
    // one, last. Keep that order when adding rows: an inserted field shifts those behind it, and
    // the test names the first row that differs, which is then the one nearest the cause.
    static const std::vector<PublishedPlace> places = {
        AT(ModuleDescriptor, sysSync, 0, 0),
        AT(ModuleDescriptor, sysVersion, 4, 4),
        AT(ModuleDescriptor, sysMachine, 8, 8),
        AT(ModuleDescriptor, startup, 16, 12),
        AT(ModuleDescriptor, shutdown, 24, 16),
        AT(ModuleDescriptor, serverDefs, 32, 20),
        SIZE(ModuleDescriptor, (At{40, 24})),
        AT(ServerRecord, className, 0, 0),
        AT(ServerRecord, name, 8, 4),
        AT(ServerRecord, activate, 16, 8),
        AT(ServerRecord, tagInfo, 24, 12),
        SIZE(ServerRecord, (At{32, 16})),
        AT(ServerTagInfo, string, 0, 0),
        AT(ServerTagInfo, tag, 8, 4),

        RECORD_AT(EDPointInfo, pnt, rawhost::POINT_INFO),
        RECORD_AT(EDPointInfo, userData, rawhost::POINT_INFO),
        RECORD_AT(EDPointInfo, layer, rawhost::POINT_INFO),
        RECORD_AT(EDPointInfo, flags, rawhost::POINT_INFO),
        RECORD_AT(EDPointInfo, position, rawhost::POINT_INFO),
        RECORD_AT(EDPointInfo, vmapVec, rawhost::POINT_INFO),
        LEVEL6_RECORD_AT(EDPointInfo, numEdges, rawhost::POINT_INFO),
        LEVEL6_RECORD_AT(EDPointInfo, edges, rawhost::POINT_INFO),
        SIZE(EDPointInfo, rawhost::POINT_INFO.size),

        RECORD_AT(EDPolygonInfo, pol, rawhost::POLYGON_INFO),
        RECORD_AT(EDPolygonInfo, userData, rawhost::POLYGON_INFO),
        RECORD_AT(EDPolygonInfo, layer, rawhost::POLYGON_INFO),
        RECORD_AT(EDPolygonInfo, flags, rawhost::POLYGON_INFO),
        RECORD_AT(EDPolygonInfo, numPnts, rawhost::POLYGON_INFO),
        RECORD_AT(EDPolygonInfo, points, rawhost::POLYGON_INFO),
        RECORD_AT(EDPolygonInfo, surface, rawhost::POLYGON_INFO),
        RECORD_AT(EDPolygonInfo, type, rawhost::POLYGON_INFO),
        LEVEL6_RECORD_AT(EDPolygonInfo, typeFlags, rawhost::POLYGON_INFO),
        SIZE(EDPolygonInfo, rawhost::POLYGON_INFO.size),

        AT(EDBoundCv, curve, 0, 0),
        AT(EDBoundCv, start, 8, 4),
        AT(EDBoundCv, end, 12, 8),

        ENTRY_AT(MeshEditOp, state, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, layerNum, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, done, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, pointCount, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, polyCount, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, pointScan, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, polyScan, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, pointInfo, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, polyInfo, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, polyNormal, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, addPoint, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, addFace, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, addCurve, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, addQuad, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, addTri, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, addPatch, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, remPoint, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, remPoly, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, pntMove, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, polSurf, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, polPnts, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, polFlag, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, polTag, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, pntVMap, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, addPoly, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, addIPnt, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, initUV, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, pointVSet, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, pointVGet, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, polyTag, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, pntSelect, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, polSelect, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, pointVPGet, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, pointVEval, rawhost::MESH_EDIT_OP),
        ENTRY_AT(MeshEditOp, pntVPMap, rawhost::MESH_EDIT_OP),
        SIZE(MeshEditOp, rawhost::MESH_EDIT_OP_SIZE),

        ENTRY_AT(LWMessageFuncs, info, rawhost::MESSAGE_FUNCS),
        ENTRY_AT(LWMessageFuncs, error, rawhost::MESSAGE_FUNCS),
        ENTRY_AT(LWMessageFuncs, warning, rawhost::MESSAGE_FUNCS),
        ENTRY_AT(LWMessageFuncs, okCancel, rawhost::MESSAGE_FUNCS),
        ENTRY_AT(LWMessageFuncs, yesNo, rawhost::MESSAGE_FUNCS),
        ENTRY_AT(LWMessageFuncs, yesNoCan, rawhost::MESSAGE_FUNCS),
        SIZE(LWMessageFuncs, rawhost::MESSAGE_FUNCS_SIZE),

        ENTRY_AT(LWStateQueryFuncs, numLayers, rawhost::STATE_QUERY_FUNCS),
        ENTRY_AT(LWStateQueryFuncs, layerMask, rawhost::STATE_QUERY_FUNCS),
        ENTRY_AT(LWStateQueryFuncs, surface, rawhost::STATE_QUERY_FUNCS),
        ENTRY_AT(LWStateQueryFuncs, bbox, rawhost::STATE_QUERY_FUNCS),
        ENTRY_AT(LWStateQueryFuncs, layerList, rawhost::STATE_QUERY_FUNCS),
        ENTRY_AT(LWStateQueryFuncs, object, rawhost::STATE_QUERY_FUNCS),
        ENTRY_AT(LWStateQueryFuncs, mode, rawhost::STATE_QUERY_FUNCS),
        ENTRY_AT(LWStateQueryFuncs, vmap, rawhost::STATE_QUERY_FUNCS),
        SIZE(LWStateQueryFuncs, rawhost::STATE_QUERY_FUNCS_SIZE),

        ENTRY_AT(LWObjectFuncs, numObjects, rawhost::OBJECT_FUNCS),
        ENTRY_AT(LWObjectFuncs, filename, rawhost::OBJECT_FUNCS),
        ENTRY_AT(LWObjectFuncs, maxLayers, rawhost::OBJECT_FUNCS),
        ENTRY_AT(LWObjectFuncs, layerExists, rawhost::OBJECT_FUNCS),
        ENTRY_AT(LWObjectFuncs, pivotPoint, rawhost::OBJECT_FUNCS),
        ENTRY_AT(LWObjectFuncs, layerMesh, rawhost::OBJECT_FUNCS),
        ENTRY_AT(LWObjectFuncs, numVMaps, rawhost::OBJECT_FUNCS),
        ENTRY_AT(LWObjectFuncs, vmapName, rawhost::OBJECT_FUNCS),
        ENTRY_AT(LWObjectFuncs, vmapDim, rawhost::OBJECT_FUNCS),
        ENTRY_AT(LWObjectFuncs, vmapType, rawhost::OBJECT_FUNCS),
        ENTRY_AT(LWObjectFuncs, layerName, rawhost::OBJECT_FUNCS),
        ENTRY_AT(LWObjectFuncs, layerVis, rawhost::OBJECT_FUNCS),
        ENTRY_AT(LWObjectFuncs, userName, rawhost::OBJECT_FUNCS),
        ENTRY_AT(LWObjectFuncs, refName, rawhost::OBJECT_FUNCS),
        SIZE(LWObjectFuncs, rawhost::OBJECT_FUNCS_SIZE),
    };
    return places;
}

#undef AT
#undef SIZE
#undef ENTRY_AT
#undef RECORD_AT
#undef LEVEL6_RECORD_AT

// ABSENT is the largest size_t, twenty digits long in a 64-bit build, and would break the
// four-character columns if printed as a number.
std::string shown(std::size_t value) { return value == ABSENT ? "--" : std::to_string(value); }

// Mismatches are gathered during the walk and reported once after it, so the printed table is
// complete even when the test fails, and one shifted field does not produce a failure for each
// field behind it.
TEST(HostLayout, EveryFieldAndSizeIsWhereThePublishedInterfaceHasIt) {
    // The table goes into the test's output, so that each build's layout can be read off a run.
    std::printf("build %s, interface level %d: place, compiled / published\n", TOLVANEX_BUILD_NAME,
                MESHEDIT_LEVEL);
    // Stays null when every row matches, which is what decides below whether the test fails.
    const PublishedPlace *firstMismatch = nullptr;
    int mismatches = 0;
    // The loop variable has to be a reference: firstMismatch takes its address, and a copy would
    // be gone after the iteration.
    for (const PublishedPlace &place : publishedLayout()) {
        // Two ABSENT values count as equal, while ABSENT against a real offset counts as a
        // mismatch.
        const bool matches = place.compiled == place.published.offset();
        // The strings returned by shown() are temporaries that last until the end of this whole
        // statement, so their c_str() pointers are still valid while printf reads them.
        std::printf("  %-30s %4s / %4s%s\n", place.name.c_str(), shown(place.compiled).c_str(),
                    shown(place.published.offset()).c_str(), matches ? "" : "   <-- differs");
        if (!matches) {
            ++mismatches;
            // Later mismatches only raise the count, since they are often the same shift seen
            // again.
            if (!firstMismatch) firstMismatch = &place;
        }
    }
    // If a 64-bit ModuleDescriptor were packed to 4 bytes, startup would be at 12, shutdown at 20,
    // serverDefs at 28 and the size would be 36. The message would name ModuleDescriptor.startup
    // at 12, published 16, and with all else in place would say that 4 places differ.
    if (firstMismatch) {
        ADD_FAILURE() << "first " << (firstMismatch->isSize ? "size" : "field")
                      << " off its published place: " << firstMismatch->name << " is at "
                      << shown(firstMismatch->compiled) << ", published "
                      << shown(firstMismatch->published.offset()) << " (" << mismatches
                      << " places differ in all)";
    }
}

}  // namespace
