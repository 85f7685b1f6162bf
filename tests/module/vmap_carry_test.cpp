// Per-polygon values follow the two points that change polygon in a spin: in the UV maps, as
// before, and then in the maps of every other type (colours, normals, weights, ...).
#include "standin/mesh_check.h"
#include "tests/module/module_support.h"
#include "tests/support/fixtures.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

using moduletest::runCommand;
using standin::Host;
using standin::Mesh;
using standin::UvMap;
using standin::UvValue;
using standin::VertexMap;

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

    using Values = standin::FlatMap<standin::PointInPolygon, UvValue>;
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
        for (const char *op :
             {"vmapName", "vmapDim", "pointVSet", "pointVPGet", "pntVPMap", "polPnts"}) {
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

// ---- Maps of every type --------------------------------------------------------------------

using Key = std::pair<standin::PointIndex, standin::PolygonIndex>;
using Values = standin::FlatMap<Key, std::vector<float>>;

// Two pairs of the triangle pair above, the second shifted to x = 5 (points p2 q2 a2 b2, polygons
// C and D). Spun forward, b enters A, a enters B, b2 enters C and a2 enters D.
enum : standin::PointIndex { p2 = 4, q2, a2, b2 };
constexpr standin::PolygonIndex C = 2;
constexpr standin::PolygonIndex D = 3;

// Per-polygon values of `dimension` components at the moving points in their old polygons,
// stale ones of theirs in their new polygons, and values of the leaving points, every component
// its own float: thirds, a negative zero and a subnormal, so that a value carried as another
// value, or rounded, or with a component lost, shows.
Values movingPointValues(int dimension, float seed) {
    Values values;
    float next = seed;
    auto value = [&] {
        std::vector<float> v;
        for (int d = 0; d < dimension; ++d) {
            v.push_back(d % 4 == 1 ? -0.0f : d % 4 == 3 ? 1e-40f * next : next / 3.0f);
            next += 1.0f;
        }
        return v;
    };
    for (const Key &key : {Key{b, B}, Key{a, A}, Key{b, A}, Key{q, A}, Key{b2, D}, Key{a2, C},
                           Key{p2, D}}) {
        values[key] = value();
    }
    return values;
}

// What the carry makes of one map's values: each incoming point loses its value for its new
// polygon and takes the one it has in the polygon it comes from.
Values carried(Values values) {
    const struct {
        standin::PointIndex point;
        standin::PolygonIndex from, to;
    } moves[] = {{b, B, A}, {a, A, B}, {b2, D, C}, {a2, C, D}};
    for (const auto &move : moves) values.erase({move.point, move.to});
    for (const auto &move : moves) {
        const auto found = values.find({move.point, move.from});
        if (found != values.end()) values.insert_or_assign({move.point, move.to}, found->second);
    }
    return values;
}

// The first value, in key order, whose bits differ, or "" when all are the same bit for bit.
std::string firstDifference(const Values &expected, const Values &actual) {
    if (expected.size() != actual.size()) {
        return std::to_string(actual.size()) + " values, expected " +
               std::to_string(expected.size());
    }
    for (auto e = expected.begin(), g = actual.begin(); e != expected.end(); ++e, ++g) {
        const bool same = e->first == g->first && e->second.size() == g->second.size() &&
                          std::memcmp(e->second.data(), g->second.data(),
                                      e->second.size() * sizeof(float)) == 0;
        if (!same) {
            return "value of point " + std::to_string(e->first.first) + " in polygon " +
                   std::to_string(e->first.second);
        }
    }
    return "";
}

Values asValues(const standin::FlatMap<Key, UvValue> &uvs) {
    Values values;
    for (const auto &[key, uv] : uvs) values[key] = {uv[0], uv[1]};
    return values;
}

Mesh twoTrianglePairs() {
    return fixtures::meshOf({{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0},
                             {5, 0, 0}, {6, 1, 0}, {6, 0, 0}, {5, 1, 0}},
                            {{p, q, a}, {q, p, b}, {p2, q2, a2}, {q2, p2, b2}});
}

// Two pairs with a UV map, a colour map with alpha, a normal map and a weight map, each holding
// per-polygon values at the moving points, and a selection set, which holds none.
Mesh twoPairsWithEveryKindOfMap() {
    Mesh mesh = twoTrianglePairs();
    UvMap uv{"uv", {}, {}};
    for (const auto &[key, value] : movingPointValues(2, 1.0f)) uv.perPolygon[key] = {value[0], value[1]};
    mesh.uvMaps.push_back(uv);
    mesh.otherMaps = {
        {LWVMAP_RGBA, "paint", 4, {{p, {1, 1, 1, 1}}}, {}},
        {LWVMAP_NORM, "normals", 3, {}, {}},
        {LWVMAP_WGHT, "weight", 1, {}, {}},
        {LWVMAP_PICK, "chosen", 0, {{a, {}}, {b, {}}}, {{{b, B}, {}}}},
    };
    const int dimensions[] = {4, 3, 1};
    for (int m = 0; m < 3; ++m) {
        mesh.otherMaps[std::size_t(m)].perPolygon = movingPointValues(dimensions[m], 10.0f * float(m + 2));
    }
    return mesh;
}

TEST(VertexMapCarry, EveryMapTypeFollowsTheMovingPointsValueForValue) {
    const Mesh mesh = twoPairsWithEveryKindOfMap();
    Host host(mesh);
    EXPECT_EQ(runCommand(host, true), 0);
    EXPECT_TRUE(host.faults().empty()) << host.faults().front();
    EXPECT_EQ(standin::checkSpinEdit(mesh, host.mesh(), {{A, B}, {C, D}}, host.polPntsCallsPerPolygon()), "");
    const Mesh &after = host.mesh();
    EXPECT_EQ(firstDifference(carried(asValues(mesh.uvMaps[0].perPolygon)),
                              asValues(after.uvMaps[0].perPolygon)), "") << "UV";
    for (std::size_t m = 0; m < 3; ++m) {
        SCOPED_TRACE(mesh.otherMaps[m].name);
        EXPECT_EQ(firstDifference(carried(mesh.otherMaps[m].perPolygon), after.otherMaps[m].perPolygon), "");
        EXPECT_EQ(after.otherMaps[m].perPoint, mesh.otherMaps[m].perPoint);
    }
    EXPECT_EQ(after.otherMaps[3], mesh.otherMaps[3]) << "a selection set has no values to carry";
}

TEST(VertexMapCarry, UvCallsComeFirstAsBeforeThenEachTypeInTheOrderTheListNamesIt) {
    // In the host's list: the UV map, then w (WGHT), c (RGBA), n (NORM), c2 (RGBA), s (PICK).
    Mesh uvOnly = trianglePair(1);
    uvOnly.uvMaps[0].perPolygon = {{{b, B}, {0.25f, 0.75f}}};
    Mesh mesh = uvOnly;
    mesh.otherMaps = {{LWVMAP_WGHT, "w", 1, {}, {{{b, B}, {0.5f}}}},
                      {LWVMAP_RGBA, "c", 4, {}, {{{a, A}, {1, 0, 0, 1}}}},
                      {LWVMAP_NORM, "n", 3, {}, {}},
                      {LWVMAP_RGBA, "c2", 4, {}, {}},
                      {LWVMAP_PICK, "s", 0, {}, {}}};
    // The map calls of a spin, in order, and the activation's calls before the scan.
    auto mapCalls = [](const Mesh &object, std::vector<std::string> &beforeScan) {
        standin::HostSettings settings;
        settings.logCalls = true;
        Host host(object, settings);
        spunForward(object, host);
        std::vector<std::string> calls;
        bool scanned = false;
        for (const std::string &line : host.callLog()) {
            scanned |= line.starts_with("polyScan");
            if (!scanned && (line.starts_with("numVMaps") || line.starts_with("vmapType")))
                beforeScan.push_back(line);
            for (const char *op : {"vmapName", "vmapDim", "pointVSet", "pointVPGet", "pntVPMap"}) {
                if (scanned && line.starts_with(op)) calls.push_back(line);
            }
        }
        return calls;
    };
    std::vector<std::string> uvOnlyActivation;
    std::vector<std::string> activation;
    const std::vector<std::string> uvCalls = mapCalls(uvOnly, uvOnlyActivation);
    const std::vector<std::string> calls = mapCalls(mesh, activation);

    ASSERT_GT(calls.size(), uvCalls.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + std::ptrdiff_t(uvCalls.size())), uvCalls);
    ASSERT_FALSE(activation.empty());
    EXPECT_EQ(activation.front(), uvOnlyActivation.front());
    EXPECT_EQ(activation.front(), "numVMaps(TXUV)");

    // After the UV map: one map after another, each with its own type, name and dimension, and
    // its calls in the UV map's order.
    const std::vector<std::string> otherCalls(calls.begin() + std::ptrdiff_t(uvCalls.size()), calls.end());
    std::vector<std::string> reduced;
    for (const std::string &line : otherCalls) {
        if (line.starts_with("vmapName") || line.starts_with("vmapDim") || line.starts_with("pointVSet")) {
            reduced.push_back(line);
        } else {
            const std::size_t comma = line.find(", ", line.find("pol "));
            reduced.push_back(nameAndElements(line) +
                              (comma == std::string::npos ? "" : line.substr(comma)));
        }
    }
    auto steps = [](const std::string &type, const std::string &name, int dim,
                    const char *valueA, const char *valueB) {
        const std::string map = ", " + type + ", \"" + name + "\", " + std::to_string(dim) + ", ";
        std::vector<std::string> lines = {
            "pntVPMap(pnt 3, pol 0)" + map + "null)", "pntVPMap(pnt 2, pol 1)" + map + "null)",
            "pointVPGet(pnt 3, pol 1)"};
        if (valueA) lines.push_back("pntVPMap(pnt 3, pol 0)" + map + valueA + ")");
        lines.push_back("pointVPGet(pnt 2, pol 0)");
        if (valueB) lines.push_back("pntVPMap(pnt 2, pol 1)" + map + valueB + ")");
        return lines;
    };
    std::vector<std::string> expected;
    const struct {
        const char *type, *name;
        int index, dim;
        const char *valueA, *valueB;
    } visits[] = {{"WGHT", "w", 0, 1, "(0.5)", nullptr},
                  {"RGBA", "c", 0, 4, nullptr, "(1, 0, 0, 1)"},
                  {"RGBA", "c2", 1, 4, nullptr, nullptr},
                  {"NORM", "n", 0, 3, nullptr, nullptr}};
    for (const auto &visit : visits) {
        expected.push_back("vmapName(" + std::string(visit.type) + ", " + std::to_string(visit.index) + ")");
        expected.push_back("vmapDim(" + std::string(visit.type) + ", " + std::to_string(visit.index) + ")");
        expected.push_back("pointVSet(null, " + std::string(visit.type) + ", \"" + visit.name + "\")");
        for (const std::string &line : steps(visit.type, visit.name, visit.dim, visit.valueA, visit.valueB))
            expected.push_back(line);
    }
    // The selection set is named and sized, and left alone.
    expected.insert(expected.end(), {"vmapName(PICK, 0)", "vmapDim(PICK, 0)"});
    EXPECT_EQ(reduced, expected);
}

// Two separate pairs, so that one activation spins twice: each map's handle comes back at the
// second spin, and a new activation starts without one.
TEST(VertexMapCarry, MapHandlesAreKeptWithinAnActivationOnly) {
    const struct {
        const char *name;
        std::vector<UvMap> uvMaps;
        std::vector<VertexMap> otherMaps;
    } cases[] = {
        {"UV maps only", {{"uv", {}, {}}, {"seams", {}, {}}, {"decals", {}, {}}}, {}},
        {"maps of every type",
         {{"uv", {}, {}}},
         {{LWVMAP_RGB, "colour", 3, {}, {}},
          {LWVMAP_MNVW, "subpatch", 1, {}, {}},
          {LWVMAP_RGB, "dirt", 3, {}, {}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh = twoTrianglePairs();
        mesh.uvMaps = c.uvMaps;
        mesh.otherMaps = c.otherMaps;
        const std::uint64_t maps = c.uvMaps.size() + c.otherMaps.size();
        Host host(mesh);
        for (int activation = 0; activation < 2; ++activation) {
            SCOPED_TRACE(activation);
            host.clearObservations();
            ASSERT_EQ(runCommand(host, activation == 0), 0);
            EXPECT_EQ(host.callCounts().pointVSet, 2 * maps);
            EXPECT_EQ(host.uvHandleStats().passedNull, maps);
            EXPECT_EQ(host.uvHandleStats().passedMatching, maps);
            EXPECT_EQ(host.uvHandleStats().passedOther, 0u);
            EXPECT_TRUE(host.faults().empty());
        }
    }
}

TEST(VertexMapCarry, MapsBeyondTheBoundsAreLeftAlone) {
    // 1100 weight maps: the first 1024 are visited. A map of 16 components is carried, one of 17
    // is not.
    Mesh mesh = trianglePair(0);
    const Values stale = {{{b, A}, {9.0f}}};
    for (int m = 0; m < 1100; ++m) mesh.otherMaps.push_back({LWVMAP_WGHT, "w" + std::to_string(m), 1, {}, stale});
    const LWID wide = LWID_('W', 'I', 'D', 'E');
    mesh.otherMaps.push_back({wide, "16", 16, {}, {{{b, B}, std::vector<float>(16, 0.5f)}}});
    mesh.otherMaps.push_back({wide, "17", 17, {}, {{{b, B}, std::vector<float>(17, 0.5f)}}});
    Host host(mesh);
    const Mesh after = spunForward(mesh, host);
    for (std::size_t m = 0; m < 1100; ++m) {
        EXPECT_EQ(after.otherMaps[m].perPolygon.empty(), m < 1024) << "map " << m;
    }
    // The weight maps take the whole budget of 1024 maps: the wide type is not reached.
    EXPECT_EQ(after.otherMaps[1100], mesh.otherMaps[1100]);

    Mesh wideOnly = trianglePair(0);
    wideOnly.otherMaps = {mesh.otherMaps[1100], mesh.otherMaps[1101]};
    Host second(wideOnly);
    const Mesh wideAfter = spunForward(wideOnly, second);
    EXPECT_EQ(wideAfter.otherMaps[0].perPolygon.at({b, A}), std::vector<float>(16, 0.5f));
    EXPECT_EQ(wideAfter.otherMaps[1], wideOnly.otherMaps[1]);
}

}  // namespace
