// The benchmarks' lean host answers a module as the stand-in host does: the module leaves the
// same meshes on both, their records and services say the same, and an edit ended with or
// without its changes leaves the same lists.
#include "bench/lean_host.h"
#include "bench/bench_objects.h"
#include "tests/module/module_support.h"
#include "tests/support/spin_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bench::LeanHost;
using bench::Shape;
using standin::Host;
using standin::Mesh;

TEST(LeanHost, ModuleEditsTheBenchmarkObjectsAsOnTheStandInHost) {
    struct Case {
        long polygons;
        Shape shape;
        bool symmetry;  // the grid lies across x = 0 and the host's symmetry is on
        bool forward;
    };
    const Case cases[] = {
        {1'000, Shape::Triangles, false, true},
        {1'000, Shape::Quads, false, false},
        {10'000, Shape::ShuffledTriangles, false, true},
        {10'000, Shape::ShuffledQuads, false, true},
        {4'000, Shape::Triangles, true, true},
        {4'000, Shape::ShuffledQuads, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.polygons) + " " + bench::shapeName(c.shape) +
                     (c.symmetry ? ", symmetry" : "") + (c.forward ? ", forward" : ", backward"));
        const Mesh mesh = bench::gridMesh(c.polygons, c.shape, c.symmetry);
        standin::HostSettings settings;
        settings.symmetryMode = c.symmetry ? LWM_SYMMETRY_ON : 0;
        settings.logCalls = true;
        Host reference(mesh, settings);
        ASSERT_EQ(moduletest::runCommand(reference, c.forward), 0);
        ASSERT_TRUE(reference.faults().empty());
        ASSERT_NE(reference.mesh(), mesh) << "nothing spun, so equal meshes would show nothing";
        std::vector<spinrules::PolygonPair> pairs;
        ASSERT_EQ(spinrules::spunPairsOf(reference, pairs), "");
        std::vector<standin::PolygonIndex> rewritten;
        for (const auto &pair : pairs) rewritten.insert(rewritten.end(), {pair.a, pair.b});

        LeanHost host(mesh, settings.symmetryMode);
        ActivateFunc *command =
            moduletest::server(c.forward ? moduletest::PLUS : moduletest::MINUS);
        ASSERT_NE(command, nullptr);
        // Twice, on a fresh copy each time, as the benchmark runs it.
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(host.activate(command, moduletest::LEVEL), 0);
            EXPECT_TRUE(host.holdsListsOf(reference.mesh()));
            // The benchmark's floor replays the rewrites in this order.
            EXPECT_EQ(host.lastEditOrder(), rewritten);
            host.restore();
            EXPECT_TRUE(host.holdsListsOf(mesh));
        }
        EXPECT_EQ(host.doneCalls(), 2);
        EXPECT_EQ(host.lastDoneCode(), EDERR_NONE);
        EXPECT_EQ(host.messagesShown(), 0);
    }
}

TEST(LeanHost, RefusedCommandShowsItsMessageAndDropsTheEdit) {
    Mesh mesh = bench::gridMesh(8, Shape::Quads);
    for (std::size_t p = 1; p < mesh.polygons.size(); ++p) mesh.polygons[p].selected = false;
    Host reference(mesh);
    ASSERT_EQ(moduletest::runCommand(reference, true), 0);
    ASSERT_EQ(reference.messages().size(), 1u);
    ASSERT_EQ(reference.doneCodes().size(), 1u);

    LeanHost host(mesh);
    EXPECT_EQ(host.activate(moduletest::server(moduletest::PLUS), moduletest::LEVEL), 0);
    EXPECT_EQ(host.messagesShown(), int(reference.messages().size()));
    EXPECT_EQ(host.doneCalls(), 1);
    EXPECT_EQ(host.lastDoneCode(), reference.doneCodes().front());
    EXPECT_TRUE(host.holdsListsOf(mesh));
}

// ---- Records and services --------------------------------------------------------------------

// What a host tells a module, in scan order: every field of every polygon record (from the scan
// and from polyInfo), of every point record, and the services' answers. Identifiers are told by
// what they stand for: a record names itself or not, and points differ by position.
struct Description {
    std::ostringstream text;
    std::vector<LWPolID> scanned;
};

void describePolygon(std::ostream &out, LWPolID id, const EDPolygonInfo &record) {
    out << "polygon names itself " << (record.pol == id) << " userData " << record.userData
        << " layer " << record.layer << " flags " << record.flags << " points " << record.numPnts
        << " surface '" << record.surface << "' type " << record.type;
#if MESHEDIT_LEVEL >= 6
    out << " typeFlags " << record.typeFlags;
#endif
    out << '\n';
}

void describePoint(std::ostream &out, LWPntID id, const EDPointInfo &record) {
    out << "point names itself " << (record.pnt == id) << " userData " << record.userData
        << " layer " << record.layer << " flags " << record.flags << " at " << record.position[0]
        << ' ' << record.position[1] << ' ' << record.position[2] << " vmapVec "
        << static_cast<const void *>(record.vmapVec);
#if MESHEDIT_LEVEL >= 6
    out << " edges " << record.numEdges << ' ' << static_cast<const void *>(record.edges);
#endif
    out << '\n';
}

EDError describeScanned(void *data, const EDPolygonInfo *record) {
    auto &description = *static_cast<Description *>(data);
    describePolygon(description.text, record->pol, *record);
    description.scanned.push_back(record->pol);
    return EDERR_NONE;
}

int describeHost(int, GlobalFunc *global, void *local, void *serverData) {
    auto &description = *static_cast<Description *>(serverData);
    std::ostringstream &out = description.text;
    auto *query = static_cast<LWStateQueryFuncs *>(global(LWSTATEQUERYFUNCS_GLOBAL, 0));
    auto *objects = static_cast<LWObjectFuncs *>(global(moduletest::OBJECT_SERVICE, 0));
    out << "messages " << (global(LWMESSAGEFUNCS_GLOBAL, 0) != nullptr) << " unknown service "
        << global("Scene Objects 1", 0) << " selection " << query->mode(LWM_MODE_SELECTION)
        << " symmetry " << query->mode(LWM_MODE_SYMMETRY) << " UV maps "
        << objects->numVMaps(LWVMAP_TXUV) << '\n';

    MeshEditOp *edit = reinterpret_cast<MeshEditBegin *>(local)(0, 0, OPSEL_DIRECT);
    out << "layer " << edit->layerNum << " polygons "
        << edit->polyCount(edit->state, OPLYR_PRIMARY, EDCOUNT_ALL) << " selected "
        << edit->polyCount(edit->state, OPLYR_PRIMARY, EDCOUNT_SELECT) << '\n';
    out << "scan " << edit->polyScan(edit->state, describeScanned, &description, OPLYR_PRIMARY)
        << '\n';
    for (LWPolID polygon : description.scanned) {
        const EDPolygonInfo *record = edit->polyInfo(edit->state, polygon);
        describePolygon(out, polygon, *record);
        const std::vector<LWPntID> points(record->points, record->points + record->numPnts);
        for (LWPntID point : points)
            describePoint(out, point, *edit->pointInfo(edit->state, point));
    }
    edit->done(edit->state, EDERR_NONE, 0);
    return 0;
}

TEST(LeanHost, RecordsAndServicesSayWhatTheStandInHostSays) {
    Mesh mesh = bench::gridMesh(30, Shape::ShuffledQuads, true);
    mesh.layer = 3;
    for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
        mesh.polygons[p].selected = p % 3 != 0;
        mesh.polygons[p].surface = p % 2 ? "Skin" : "Bone";
        if (p % 4 == 0) mesh.polygons[p].type = LWPOLTYPE_SUBD;
    }
    standin::HostSettings settings;
    settings.symmetryMode = LWM_SYMMETRY_ON;
    Host reference(mesh, settings);
    Description expected;
    reference.activate(describeHost, moduletest::LEVEL, &expected);
    ASSERT_TRUE(reference.faults().empty());

    LeanHost host(mesh, LWM_SYMMETRY_ON);
    Description described;
    host.activate(describeHost, moduletest::LEVEL, &described);
    EXPECT_EQ(described.text.str(), expected.text.str());
}

// ---- Ending an edit ----------------------------------------------------------------------------

// Rewrites the first scanned polygon twice (turned by one point, then reversed) and the second
// once, then ends the edit with the code in serverData.
struct ScannedList {
    LWPolID polygon;
    std::vector<LWPntID> points;
};

EDError keepFirstTwo(void *data, const EDPolygonInfo *record) {
    auto &lists = *static_cast<std::vector<ScannedList> *>(data);
    lists.push_back({record->pol, {record->points, record->points + record->numPnts}});
    return lists.size() < 2 ? EDERR_NONE : EDERR_USERABORT;
}

int rewriteThenEnd(int, GlobalFunc *, void *local, void *serverData) {
    MeshEditOp *edit = reinterpret_cast<MeshEditBegin *>(local)(0, 0, OPSEL_DIRECT);
    std::vector<ScannedList> lists;
    edit->polyScan(edit->state, keepFirstTwo, &lists, OPLYR_PRIMARY);
    auto rewrite = [&](LWPolID polygon, const std::vector<LWPntID> &points) {
        edit->polPnts(edit->state, polygon, int(points.size()), points.data());
    };
    std::vector<LWPntID> turned = lists[0].points;
    std::rotate(turned.begin(), turned.begin() + 1, turned.end());
    rewrite(lists[0].polygon, turned);
    rewrite(lists[0].polygon, {lists[0].points.rbegin(), lists[0].points.rend()});
    std::rotate(lists[1].points.begin(), lists[1].points.begin() + 1, lists[1].points.end());
    rewrite(lists[1].polygon, lists[1].points);
    edit->done(edit->state, *static_cast<const EDError *>(serverData), 0);
    return 0;
}

TEST(LeanHost, EditKeepsItsChangesOnlyWhenEndedWithoutError) {
    const Mesh mesh = bench::gridMesh(12, Shape::ShuffledTriangles);
    Host reference(mesh);
    LeanHost host(mesh);
    for (EDError code : {EDERR_NONE, EDERR_BADARGS, EDERR_NONE, EDERR_USERABORT}) {
        SCOPED_TRACE("done(" + std::to_string(code) + ")");
        reference.activate(rewriteThenEnd, moduletest::LEVEL, &code);
        host.activate(rewriteThenEnd, moduletest::LEVEL, &code);
        ASSERT_TRUE(reference.faults().empty());
        EXPECT_TRUE(host.holdsListsOf(reference.mesh()));
    }
    EXPECT_NE(reference.mesh(), mesh);
}

}  // namespace
