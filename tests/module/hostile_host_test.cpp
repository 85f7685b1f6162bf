// Host answers the module cannot trust: missing records, impossible point counts, unnamed maps,
// absurd map counts. Whatever the host answers, the module ends the edit once, reads nothing it
// was not given, and rewrites a pair whole or not at all.
#include "standin/mesh_check.h"
#include "tests/module/module_support.h"
#include "tests/support/fixtures.h"

#include <functional>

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

}  // namespace
