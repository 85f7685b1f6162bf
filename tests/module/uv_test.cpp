// Per-polygon UV values follow the two points that change polygon in a spin.
#include "standin/mesh_check.h"
#include "tests/module/module_support.h"
#include "tests/support/fixtures.h"

#include <cctype>
#include <string>

namespace {

using moduletest::runCommand;
using standin::Host;
using standin::Mesh;
using standin::UvMap;
using standin::UvValue;

// Triangles A (0: p q a) and B (1: q p b). Spun forward, b enters A and a enters B; q leaves A
// and p leaves B.
enum : standin::PointIndex { p, q, a, b };
constexpr standin::PolygonIndex A = 0;
constexpr standin::PolygonIndex B = 1;

Mesh trianglePair(int mapCount) {
    Mesh mesh = fixtures::meshOf({{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}}, {{p, q, a}, {q, p, b}});
    for (int m = 0; m < mapCount; ++m) {
        UvMap map;
        map.name = "uv" + std::to_string(m);
        for (standin::PointIndex point : {p, q, a, b}) map.perPoint[point] = {float(point), float(m)};
        mesh.uvMaps.push_back(map);
    }
    return mesh;
}

// Runs "+" and checks the whole edited mesh; the UV maps are compared by the callers.
Mesh spunForward(const Mesh &mesh, Host &host) {
    EXPECT_EQ(runCommand(host, true), 0);
    EXPECT_TRUE(host.faults().empty()) << host.faults().front();
    EXPECT_EQ(standin::checkSpinEdit(mesh, host.mesh(), {{A, B}}, host.polPntsCallsPerPolygon()), "");
    return host.mesh();
}

TEST(UvCarryOver, WithoutMapsNoMapCallIsMade) {
    const Mesh mesh = trianglePair(0);
    Host host(mesh);
    spunForward(mesh, host);
    EXPECT_EQ(host.callCounts().vmapName, 0u);
    EXPECT_EQ(host.callCounts().pointVSet, 0u);
    EXPECT_EQ(host.callCounts().pointVPGet, 0u);
    EXPECT_EQ(host.callCounts().pntVPMap, 0u);
}

TEST(UvCarryOver, ValuesFollowTheMovingPointsInEveryMap) {
    const UvValue stale{9.0f, 9.0f};
    const UvValue fromB{0.25f, 0.75f};
    const UvValue fromA{0.5f, 0.125f};
    Mesh mesh = trianglePair(3);
    // Map 0: both moving points have values in their old polygons, b also a stale one for A.
    mesh.uvMaps[0].perPolygon = {{{b, B}, fromB}, {{a, A}, fromA}, {{b, A}, stale}};
    // Map 1: nothing to carry; stale values for the new polygons are removed and stay removed.
    mesh.uvMaps[1].perPolygon = {{{b, A}, stale}, {{a, B}, stale}};
    // Map 2: the leaving points' values for the polygons they leave are not touched.
    mesh.uvMaps[2].perPolygon = {{{q, A}, fromA}, {{p, B}, fromB}};
    Host host(mesh);
    const Mesh after = spunForward(mesh, host);

    using Values = std::map<std::pair<standin::PointIndex, standin::PolygonIndex>, UvValue>;
    EXPECT_EQ(after.uvMaps[0].perPolygon, (Values{{{b, B}, fromB}, {{a, A}, fromA}, {{b, A}, fromB}, {{a, B}, fromA}}));
    EXPECT_EQ(after.uvMaps[1].perPolygon, Values{});
    EXPECT_EQ(after.uvMaps[2].perPolygon, mesh.uvMaps[2].perPolygon);
    for (std::size_t m = 0; m < 3; ++m) EXPECT_EQ(after.uvMaps[m].perPoint, mesh.uvMaps[m].perPoint);
}

TEST(UvCarryOver, OnlyTheFirst1024MapsAreVisited) {
    Mesh mesh = trianglePair(1500);
    for (UvMap &map : mesh.uvMaps) map.perPolygon = {{{b, A}, {9.0f, 9.0f}}};
    Host host(mesh);
    const Mesh after = spunForward(mesh, host);
    EXPECT_EQ(host.callCounts().vmapName, 1024u);
    for (std::size_t m = 0; m < after.uvMaps.size(); ++m) {
        EXPECT_EQ(after.uvMaps[m].perPolygon.empty(), m < 1024) << "map " << m;
    }
}

TEST(UvCarryOver, MapHandlesAreKeptWithinAnActivationOnly) {
    // Two separate pairs, so that one activation spins twice.
    Mesh mesh = fixtures::meshOf({{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0},
                                  {5, 0, 0}, {6, 1, 0}, {6, 0, 0}, {5, 1, 0}},
                                 {{0, 1, 2}, {1, 0, 3}, {4, 5, 6}, {5, 4, 7}});
    for (const char *name : {"uv", "seams", "decals"}) mesh.uvMaps.push_back(UvMap{name, {}, {}});
    Host host(mesh);
    for (int activation = 0; activation < 2; ++activation) {
        SCOPED_TRACE(activation);
        host.clearObservations();
        ASSERT_EQ(runCommand(host, activation == 0), 0);
        EXPECT_EQ(host.callCounts().pointVSet, 6u);
        EXPECT_EQ(host.uvHandleStats().passedNull, 3u);
        EXPECT_EQ(host.uvHandleStats().passedMatching, 3u);
        EXPECT_EQ(host.uvHandleStats().passedOther, 0u);
        EXPECT_TRUE(host.faults().empty());
    }
}

// A logged host call reduced to its name and the points and polygons it names, in order:
// "pntVPMap(pnt 3, pol 0)".
std::string nameAndElements(const std::string &line) {
    const std::size_t open = line.find('(');
    std::string reduced = line.substr(0, open) + "(";
    const char *separator = "";
    for (std::size_t at = open; at < line.size(); ++at) {
        if (line.compare(at, 4, "pnt ") != 0 && line.compare(at, 4, "pol ") != 0) continue;
        std::size_t end = at + 4;
        while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
        reduced += separator + line.substr(at, end - at);
        separator = ", ";
        at = end - 1;
    }
    return reduced + ")";
}

TEST(UvCarryOver, CallsForOneMapComeInTheirOrderBeforeTheNextMap) {
    Mesh mesh = trianglePair(2);
    mesh.uvMaps[0].perPolygon = {{{b, B}, {0.25f, 0.75f}}};
    standin::HostSettings settings;
    settings.logCalls = true;
    Host host(mesh, settings);
    spunForward(mesh, host);
    std::vector<std::string> mapCalls;
    for (const std::string &line : host.callLog()) {
        for (const char *op : {"vmapName", "pointVSet", "pointVPGet", "pntVPMap", "polPnts"}) {
            if (line.rfind(op, 0) == 0) mapCalls.push_back(nameAndElements(line));
        }
    }
    auto call = [](const char *op, standin::PointIndex point, standin::PolygonIndex polygon) {
        return std::string(op) + "(pnt " + std::to_string(point) + ", pol " +
               std::to_string(polygon) + ")";
    };
    auto rewrite = [](standin::PolygonIndex polygon) {
        return "polPnts(pol " + std::to_string(polygon) + ")";
    };
    // In each map: b's and then a's values for their new polygons are cleared, then each takes
    // the value it had in its old polygon, if any. A's list is written before B's.
    const std::vector<std::string> expected = {
        "vmapName()", "pointVSet()",
        call("pntVPMap", b, A), call("pntVPMap", a, B),
        call("pointVPGet", b, B), call("pntVPMap", b, A), call("pointVPGet", a, A),
        "vmapName()", "pointVSet()",
        call("pntVPMap", b, A), call("pntVPMap", a, B),
        call("pointVPGet", b, B), call("pointVPGet", a, A),
        rewrite(A), rewrite(B)};
    EXPECT_EQ(mapCalls, expected);
}

}  // namespace
