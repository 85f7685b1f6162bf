// The benchmarks' lean host answers a module as the stand-in host does: the module leaves the
// same meshes on both, per-polygon UVs included, their records and services say the same, and
// an edit ended with or without its changes leaves the same lists and values.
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

// ---- UV maps ----------------------------------------------------------------------------------

// The grid with UV maps named "UV", "Second", ...: each has a value at every point, and values
// of its own at every corner of the first `polygonsWithValues` polygons (the second map's from
// the last polygon backwards), every value telling its map, point and polygon apart.
Mesh withUvMaps(Mesh mesh, int maps, std::size_t polygonsWithValues) {
    for (int m = 0; m < maps; ++m) {
        standin::UvMap map;
        map.name = m == 0 ? "UV" : m == 1 ? "Second" : "Map " + std::to_string(m);
        for (standin::PointIndex point = 0; point < mesh.points.size(); ++point) {
            map.perPoint[point] = {float(point), float(-m)};
        }
        for (std::size_t k = 0; k < std::min(polygonsWithValues, mesh.polygons.size()); ++k) {
            const std::size_t p = m % 2 ? mesh.polygons.size() - 1 - k : k;
            for (standin::PointIndex point : mesh.polygons[p].points) {
                map.perPolygon[{point, standin::PolygonIndex(p)}] = {
                    float(point) + 0.25f * float(m), float(p) + 0.5f};
            }
        }
        mesh.uvMaps.push_back(std::move(map));
    }
    return mesh;
}

// True when the host holds `mesh`'s point lists and each of its UV maps' per-polygon values;
// the first difference is added to the failure.
::testing::AssertionResult holdsMeshOf(const LeanHost &host, const Mesh &mesh) {
    if (!host.holdsListsOf(mesh)) return ::testing::AssertionFailure() << "point lists differ";
    for (std::size_t m = 0; m < mesh.uvMaps.size(); ++m) {
        const auto held = host.perPolygonValues(m);
        const auto &expected = mesh.uvMaps[m].perPolygon;
        if (held == expected) continue;
        auto failure = ::testing::AssertionFailure()
                       << "map " << mesh.uvMaps[m].name << ": " << held.size() << " values, "
                       << expected.size() << " expected";
        for (const auto &[key, value] : expected) {
            const auto found = held.find(key);
            if (found == held.end() || found->second != value) {
                return failure << "; first difference at point " << key.first << " in polygon "
                               << key.second;
            }
        }
        return failure << "; values the host should not hold";
    }
    return ::testing::AssertionSuccess();
}

TEST(LeanHost, ModuleCarriesPerPolygonValuesAsOnTheStandInHost) {
    struct Case {
        long polygons;
        Shape shape;
        int maps;
        std::size_t polygonsWithValues;
        bool forward;
    };
    const Case cases[] = {
        {1'000, Shape::Triangles, 1, 100, true},  // a seam on a tenth, as benchmarked
        {1'000, Shape::Quads, 1, 1'000, false},   // values at every corner
        {2'000, Shape::ShuffledTriangles, 2, 300, true},
        {2'000, Shape::ShuffledQuads, 3, 2'000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.polygons) + " " + bench::shapeName(c.shape) + ", " +
                     std::to_string(c.maps) + " maps, values on " +
                     std::to_string(c.polygonsWithValues) +
                     (c.forward ? ", forward" : ", backward"));
        const Mesh mesh =
            withUvMaps(bench::gridMesh(c.polygons, c.shape), c.maps, c.polygonsWithValues);
        Host reference(mesh);
        ASSERT_EQ(moduletest::runCommand(reference, c.forward), 0);
        ASSERT_TRUE(reference.faults().empty());
        for (std::size_t m = 0; m < mesh.uvMaps.size(); ++m) {
            ASSERT_NE(reference.mesh().uvMaps[m].perPolygon, mesh.uvMaps[m].perPolygon)
                << "map " << m << " carried nothing, so equal values would show nothing";
        }

        LeanHost host(mesh);
        ActivateFunc *command =
            moduletest::server(c.forward ? moduletest::PLUS : moduletest::MINUS);
        ASSERT_NE(command, nullptr);
        // Twice, on a fresh copy each time, as the benchmark runs it.
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(host.activate(command, moduletest::LEVEL), 0);
            EXPECT_TRUE(holdsMeshOf(host, reference.mesh())) << "run " << run;
            host.restore();
            EXPECT_TRUE(holdsMeshOf(host, mesh)) << "restored after run " << run;
        }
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
        << objects->numVMaps(LWVMAP_TXUV) << " list " << objects->numVMaps(0) << " of RGB "
        << objects->numVMaps(LWID_('R', 'G', 'B', ' ')) << '\n';
    // One entry past the end of the list, and one before it.
    for (int entry = -1; entry <= objects->numVMaps(0); ++entry) {
        const char *name = objects->vmapName(LWVMAP_TXUV, entry);
        out << "entry " << entry << " type " << objects->vmapType(entry) << " UV map named '"
            << (name ? name : "(null)") << "' of dimension " << objects->vmapDim(LWVMAP_TXUV, entry)
            << '\n';
    }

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
    Mesh mesh = withUvMaps(bench::gridMesh(30, Shape::ShuffledQuads, true), 2, 1);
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

namespace {

// Changes per-polygon values in the maps "UV" and "Second", reading corners before and after,
// then ends the edit with the code in serverData: sets a value at every corner of every
// polygon of "UV" (most keys new, so that the values outgrow the room they had), removes those
// of the first polygon, sets one corner twice, then in "Second" removes a value it had before
// the edit and sets one.
struct ValueEdit {
    EDError code;
    int round;                      // in every value set, so that each edit's values differ
    std::vector<std::string> read;  // each pointVPGet's answer and value, in call order
};

EDError listAll(void *data, const EDPolygonInfo *record) {
    static_cast<std::vector<ScannedList> *>(data)->push_back(
        {record->pol, {record->points, record->points + record->numPnts}});
    return EDERR_NONE;
}

int changeValuesThenEnd(int, GlobalFunc *, void *local, void *serverData) {
    auto &edit = *static_cast<ValueEdit *>(serverData);
    MeshEditOp *op = reinterpret_cast<MeshEditBegin *>(local)(0, 0, OPSEL_DIRECT);
    std::vector<ScannedList> lists;
    op->polyScan(op->state, listAll, &lists, OPLYR_PRIMARY);
    auto readAll = [&] {
        for (const ScannedList &list : lists) {
            for (LWPntID point : list.points) {
                float value[2] = {-1, -1};
                const int held = op->pointVPGet(op->state, point, list.polygon, value);
                edit.read.push_back(std::to_string(held) + " " + std::to_string(value[0]) + " " +
                                    std::to_string(value[1]));
            }
        }
    };
    auto set = [&](const char *map, LWPntID point, LWPolID polygon, float *value) {
        EXPECT_EQ(op->pntVPMap(op->state, point, polygon, LWVMAP_TXUV, map, 2, value), EDERR_NONE);
    };
    op->pointVSet(op->state, nullptr, LWVMAP_TXUV, "UV");
    readAll();
    for (std::size_t p = 0; p < lists.size(); ++p) {
        for (std::size_t k = 0; k < lists[p].points.size(); ++k) {
            float value[2] = {float(p) + 100.f * float(edit.round), float(k)};
            set("UV", lists[p].points[k], lists[p].polygon, value);
        }
    }
    for (LWPntID point : lists[0].points) set("UV", point, lists[0].polygon, nullptr);
    float again[2] = {-5.f * float(edit.round), 7};
    set("UV", lists[1].points[0], lists[1].polygon, again);
    readAll();
    op->pointVSet(op->state, nullptr, LWVMAP_TXUV, "Second");
    // A value that was there before the edit, one of another corner in each edit.
    const ScannedList &last = lists.back();
    set("Second", last.points[std::size_t(edit.round) % last.points.size()], last.polygon, nullptr);
    float second[2] = {float(edit.round), 3};
    set("Second", last.points[1], lists[0].polygon, second);
    readAll();
    op->done(op->state, edit.code, 0);
    return 0;
}

TEST(LeanHost, EditKeepsItsValuesOnlyWhenEndedWithoutError) {
    const Mesh mesh = withUvMaps(bench::gridMesh(12, Shape::ShuffledTriangles), 2, 2);
    Host reference(mesh);
    LeanHost host(mesh);
    int round = 0;
    for (EDError code : {EDERR_NONE, EDERR_BADARGS, EDERR_NONE, EDERR_USERABORT}) {
        SCOPED_TRACE("done(" + std::to_string(code) + ")");
        ValueEdit expected{code, ++round, {}}, seen{code, round, {}};
        reference.activate(changeValuesThenEnd, moduletest::LEVEL, &expected);
        host.activate(changeValuesThenEnd, moduletest::LEVEL, &seen);
        ASSERT_TRUE(reference.faults().empty());
        EXPECT_EQ(seen.read, expected.read);
        EXPECT_TRUE(holdsMeshOf(host, reference.mesh()));
    }
    EXPECT_NE(reference.mesh(), mesh);
    host.restore();
    EXPECT_TRUE(holdsMeshOf(host, mesh));
}

}  // namespace
