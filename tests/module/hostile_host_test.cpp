// Host answers the module cannot trust: missing records, impossible point counts, unnamed maps,
// absurd map counts, types and dimensions. Whatever the host answers, the module ends the edit
// once, reads nothing it was not given, and rewrites a pair whole or not at all.
#include "standin/mesh_check.h"
#include "tests/module/module_support.h"
#include "tests/support/fixtures.h"

#include <climits>
#include <functional>
#include <set>

namespace {

using moduletest::runCommand;
using standin::Host;
using standin::HostSettings;
using standin::Mesh;
using standin::PolygonPair;

// Pair one: quads 0 and 1 sharing the edge 1-2; spun forward, quad 1's new list holds point 7,
// which quad 0's does not. Pair two: triangles 2 and 3, untouched by every hostile answer.
Mesh twoPairs(int mapCount = 0) {
    Mesh mesh = fixtures::meshOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0},
                                  {5, 0, 0}, {2, 2, 0.5}, {6, 0, 0}, {6, 1, 0}, {5, 1, 0}},
                                 {{0, 1, 2, 3}, {2, 1, 4, 7}, {6, 8, 9}, {9, 10, 6}});
    for (int m = 0; m < mapCount; ++m) {
        standin::UvMap map;
        map.name = "uv" + std::to_string(m);
        map.perPolygon[{4, 1}] = {0.5f, 0.5f};
        mesh.uvMaps.push_back(map);
    }
    return mesh;
}

struct Case {
    const char *name;
    std::function<void(HostSettings &)> hostile;
    bool firstPairSpun;
};

TEST(HostileHost, UnusableRecordsLeaveTheirPairUnchanged) {
    const Case cases[] = {
        {"no record for polygon 0", [](HostSettings &s) { s.polygonsWithoutRecord = {0}; }, false},
        {"no record for polygon 1", [](HostSettings &s) { s.polygonsWithoutRecord = {1}; }, false},
        {"numPnts now 0", [](HostSettings &s) { s.pointCountOverrides = {{1, 0}}; }, false},
        {"numPnts now 1", [](HostSettings &s) { s.pointCountOverrides = {{1, 1}}; }, false},
        {"numPnts now 1025", [](HostSettings &s) { s.pointCountOverrides = {{0, 1025}}; }, false},
        {"numPnts now negative", [](HostSettings &s) { s.pointCountOverrides = {{1, -1}}; }, false},
        {"points null", [](HostSettings &s) { s.polygonsWithNullPoints = {0}; }, false},
        // Quad 1's start corner needs point 7, quad 0's does not: the pair is dropped after
        // quad 0's new list was built, so neither is written.
        {"no record for a point of the second new list", [](HostSettings &s) { s.pointsWithoutRecord = {7}; }, false},
        {"no record for a point, symmetry on",
         [](HostSettings &s) {
             s.pointsWithoutRecord = {3};
             s.symmetryMode = 1;
         },
         false},
        // Triangles need no position unless symmetry is on.
        {"no record for a triangle's point", [](HostSettings &s) { s.pointsWithoutRecord = {10}; }, true},
    };
    for (bool forward : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (forward ? " (+)" : " (-)"));
            HostSettings settings;
            c.hostile(settings);
            const Mesh mesh = twoPairs();
            Host host(mesh, settings);
            EXPECT_EQ(runCommand(host, forward), 0);
            EXPECT_EQ(host.doneCodes(), std::vector<EDError>{0});
            EXPECT_TRUE(host.faults().empty()) << host.faults().front();
            std::vector<PolygonPair> spun;
            if (c.firstPairSpun) spun.push_back({0, 1});
            spun.push_back({2, 3});
            EXPECT_EQ(standin::checkSpinEdit(mesh, host.mesh(), spun, host.polPntsCallsPerPolygon()), "");
        }
    }
}

TEST(HostileHost, MapsTheHostCannotNameAreSkipped) {
    struct MapCase {
        const char *name;
        std::function<void(HostSettings &)> hostile;
        std::uint64_t pointVSetCalls;  // over both spins
        std::uint64_t vmapNameCalls;
    };
    const MapCase cases[] = {
        {"every name null", [](HostSettings &s) { s.allMapNamesNull = true; }, 0, 4},
        {"first name null", [](HostSettings &s) { s.nullMapNames = {0}; }, 2, 4},
        {"negative map count", [](HostSettings &s) { s.reportedMapCount = -5; }, 0, 0},
        {"huge map count", [](HostSettings &s) { s.reportedMapCount = 1 << 30; }, 4, 2 * 1024},
    };
    for (const MapCase &c : cases) {
        SCOPED_TRACE(c.name);
        HostSettings settings;
        c.hostile(settings);
        const Mesh mesh = twoPairs(2);
        Host host(mesh, settings);
        EXPECT_EQ(runCommand(host, true), 0);
        EXPECT_TRUE(host.faults().empty()) << host.faults().front();
        EXPECT_EQ(host.callCounts().pointVSet, c.pointVSetCalls);
        EXPECT_EQ(host.callCounts().vmapName, c.vmapNameCalls);
        EXPECT_EQ(host.doneCodes(), std::vector<EDError>{0});
        // The maps that could not be named keep their values untouched.
        if (c.pointVSetCalls == 0) {
            EXPECT_EQ(host.mesh().uvMaps, mesh.uvMaps);
        }
    }
}

// twoPairs with a UV map followed in the host's list by a colour, a normal and a weight map,
// each with a value for every point in every polygon, so that every spin changes every map.
Mesh twoPairsWithMapsOfEveryType() {
    Mesh mesh = twoPairs(1);
    mesh.otherMaps = {{LWVMAP_RGBA, "paint", 4, {}, {}},
                      {LWVMAP_NORM, "normals", 3, {}, {}},
                      {LWVMAP_WGHT, "weight", 1, {}, {}}};
    for (std::size_t m = 0; m < mesh.otherMaps.size(); ++m) {
        standin::VertexMap &map = mesh.otherMaps[m];
        for (standin::PointIndex point = 0; point < mesh.points.size(); ++point) {
            for (standin::PolygonIndex polygon = 0; polygon < mesh.polygons.size(); ++polygon) {
                map.perPolygon[{point, polygon}] =
                    std::vector<float>(std::size_t(map.dimension), float(100 * m + 10 * point + polygon));
            }
        }
    }
    return mesh;
}

TEST(HostileHost, MapListsTypesAndDimensionsOfNoSenseLeaveTheUvMapsCarried) {
    static constexpr LWID NONE = LWID_('N', 'O', 'N', 'E');
    static constexpr LWID GHOST = LWID_('G', 'H', 'S', 'T');
    struct MapCase {
        const char *name;
        std::function<void(HostSettings &)> hostile;
        std::set<std::string> carried;  // the maps of other types whose values are carried
    };
    const std::set<std::string> all = {"paint", "normals", "weight"};
    const MapCase cases[] = {
        {"list length 0", [](HostSettings &s) { s.reportedListLength = 0; }, {}},
        {"list length negative", [](HostSettings &s) { s.reportedListLength = -1; }, {}},
        {"list length INT_MIN", [](HostSettings &s) { s.reportedListLength = INT_MIN; }, {}},
        {"list shorter than the typed counts", [](HostSettings &s) { s.reportedListLength = 2; }, {"paint"}},
        {"list far longer than the maps", [](HostSettings &s) { s.reportedListLength = INT_MAX; }, all},
        {"type 0 for an entry", [](HostSettings &s) { s.listTypeAnswers = {{2, 0}}; }, {"paint", "weight"}},
        {"types named before",
         [](HostSettings &s) { s.listTypeAnswers = {{2, LWVMAP_RGBA}, {3, LWVMAP_TXUV}}; }, {"paint"}},
        {"a type with no maps", [](HostSettings &s) { s.listTypeAnswers = {{2, NONE}}; }, {"paint", "weight"}},
        {"a type whose maps have no names",
         [](HostSettings &s) {
             s.listTypeAnswers = {{2, GHOST}};
             s.reportedTypeCounts = {{GHOST, 5}};
         },
         {"paint", "weight"}},
        {"typed count negative", [](HostSettings &s) { s.reportedTypeCounts = {{LWVMAP_RGBA, -1}}; }, {"normals", "weight"}},
        // The type takes the whole budget of 1024 maps; the types after it are not reached.
        {"typed count huge", [](HostSettings &s) { s.reportedTypeCounts = {{LWVMAP_RGBA, INT_MAX}}; }, {"paint"}},
        {"name null", [](HostSettings &s) { s.nullTypedMapNames = {{LWVMAP_NORM, 0}}; }, {"paint", "weight"}},
        {"dimension 0", [](HostSettings &s) { s.dimensionAnswers = {{{LWVMAP_RGBA, 0}, 0}}; }, {"normals", "weight"}},
        {"dimension negative", [](HostSettings &s) { s.dimensionAnswers = {{{LWVMAP_RGBA, 0}, -4}}; }, {"normals", "weight"}},
        {"dimension INT_MIN", [](HostSettings &s) { s.dimensionAnswers = {{{LWVMAP_WGHT, 0}, INT_MIN}}; }, {"paint", "normals"}},
        {"dimension huge", [](HostSettings &s) { s.dimensionAnswers = {{{LWVMAP_RGBA, 0}, 1 << 30}}; }, {"normals", "weight"}},
        {"dimension just past the bound", [](HostSettings &s) { s.dimensionAnswers = {{{LWVMAP_NORM, 0}, 17}}; }, {"paint", "weight"}},
        // pointVSet finds no map of the name the host gave; pointVPGet then has nothing to read.
        {"a map the host does not know", [](HostSettings &s) { s.namesOfNoMap = {{LWVMAP_RGBA, 0}}; }, {"normals", "weight"}},
    };
    const Mesh mesh = twoPairsWithMapsOfEveryType();
    Host trusted(mesh);
    ASSERT_EQ(runCommand(trusted, true), 0);
    const Mesh &reference = trusted.mesh();
    for (std::size_t m = 0; m < mesh.otherMaps.size(); ++m) {
        ASSERT_NE(reference.otherMaps[m], mesh.otherMaps[m]) << "the spins change every map";
    }
    for (const MapCase &c : cases) {
        SCOPED_TRACE(c.name);
        HostSettings settings;
        c.hostile(settings);
        Host host(mesh, settings);
        EXPECT_EQ(runCommand(host, true), 0);
        EXPECT_TRUE(host.faults().empty()) << host.faults().front();
        EXPECT_EQ(host.doneCodes(), std::vector<EDError>{0});
        EXPECT_EQ(standin::checkSpinEdit(mesh, host.mesh(), {{0, 1}, {2, 3}}, host.polPntsCallsPerPolygon()), "");
        EXPECT_EQ(host.mesh().uvMaps, reference.uvMaps) << "the UV maps are carried";
        for (std::size_t m = 0; m < mesh.otherMaps.size(); ++m) {
            const std::string &name = mesh.otherMaps[m].name;
            const bool carried = c.carried.count(name) > 0;
            EXPECT_EQ(host.mesh().otherMaps[m], carried ? reference.otherMaps[m] : mesh.otherMaps[m])
                << name << (carried ? " carried" : " untouched");
        }
        // A host's list or count of no sense costs bounded work per activation and per spin.
        // (the module reads at most 65536 entries of the list and 1024 maps of other types).
        EXPECT_LE(host.callCounts().vmapType, 65536u);
        EXPECT_LE(host.callCounts().vmapName, 2u * (1 + 1024));
        // Each of the four maps is visited at most once per spin, however often the list names
        // its type.
        EXPECT_LE(host.callCounts().pointVSet, 2u * 4);
    }
}

}  // namespace
