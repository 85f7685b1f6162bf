// The mesh check must accept what a spin makes and name every way an edit can break the mesh.
#include "standin/mesh_check.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace standin {
namespace {

// Two quads sharing the edge 1-2, and a triangle on the first quad's edge 0-3 whose third point,
// 6, neither quad holds.
Mesh twoQuadsAndATriangle() {
    Mesh mesh = fixtures::meshOf(
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {5, 5, 0}},
        {{0, 1, 2, 3}, {1, 4, 5, 2}, {0, 3, 6}});
    UvMap uv;
    uv.name = "uv";
    // Point 0 has a per-point UV from the start, so clearing that map later is a change the check
    // can see.
    uv.perPoint[0] = {0, 0};
    mesh.uvMaps = {uv};
    return mesh;
}

// The quads spun forward: polygon 0 trades point 2 for 4, polygon 1 trades point 1 for 3, and
// polygon 0 starts at another corner.
Mesh spunQuads() {
    Mesh mesh = twoQuadsAndATriangle();
    // The old list with 2 traded for 4 is {0, 1, 4, 3}. Started at 1 it reads {1, 4, 3, 0}, with
    // the same winding.
    mesh.polygons[0].points = {1, 4, 3, 0};
    mesh.polygons[1].points = {3, 4, 5, 2};
    // Point 4 is new to polygon 0 and gets a UV there. The check must let this per-polygon value
    // pass, although it refuses a changed per-point one.
    mesh.uvMaps[0].perPolygon[{4, 0}] = {1, 1};
    return mesh;
}

const std::vector<PolygonPair> SPUN_PAIR = {{0, 1}};
// Indexed by polygon: both quads were rewritten once, the triangle not at all.
const std::vector<std::uint32_t> ONE_REWRITE_EACH = {1, 1, 0};

TEST(MeshCheck, AcceptsASpinAndAnUntouchedMesh) {
    EXPECT_EQ(checkSpinEdit(twoQuadsAndATriangle(), spunQuads(), SPUN_PAIR, ONE_REWRITE_EACH), "");
    // An empty string means no problem.
    EXPECT_EQ(checkSpinEdit(twoQuadsAndATriangle(), twoQuadsAndATriangle(), {}, {0, 0, 0}), "");
}

TEST(MeshCheck, NamesTheFirstProblem) {
    struct Case {
        const char *name;
        // Spoils a valid spin in one way, through the mesh, the pairs or the rewrite counts.
        std::function<void(Mesh &, std::vector<PolygonPair> &, std::vector<std::uint32_t> &)>
            breakIt;
        const char *problemPart;
    };
    using Pairs = std::vector<PolygonPair>;
    using Counts = std::vector<std::uint32_t>;
    const Case cases[] = {
        {"point moved", [](Mesh &m, Pairs &, Counts &) { m.points.edit()[5].position[2] = 1; },
         "point 5 moved"},
        {"selection changed", [](Mesh &m, Pairs &, Counts &) { m.polygons[2].selected = false; },
         "polygon 2: selection"},
        {"per-point UV changed", [](Mesh &m, Pairs &, Counts &) { m.uvMaps[0].perPoint.clear(); },
         "per-point values changed"},
        {"count changed",
         [](Mesh &m, Pairs &, Counts &) {
             m.polygons[0].points = {1, 4, 3};
         },
         "polygon 0 has 3 points, had 4"},
        {"missing point", [](Mesh &m, Pairs &, Counts &) { m.polygons[0].points[1] = 99; },
         "names point 99"},
        {"rewritten twice", [](Mesh &, Pairs &, Counts &c) { c[1] = 2; },
         "polygon 1 rewritten 2 times"},
        {"polygon in two pairs",
         [](Mesh &, Pairs &p, Counts &) {
             // Polygon 1 is already in the pair {0, 1}.
             p.push_back({1, 2});
         },
         "polygon 1 is in two spun pairs"},
        {"unpaired polygon changed",
         [](Mesh &m, Pairs &, Counts &) {
             // The old {0, 3, 6} started one corner later: outside a pair, even a mere rotation
             // counts as a change.
             m.polygons[2].points = {3, 6, 0};
         },
         "polygon 2 changed but is in no spun pair"},
        {"winding reversed",
         [](Mesh &m, Pairs &, Counts &) {
             // The right points, but {1, 4, 3, 0} read backwards.
             m.polygons[0].points = {3, 4, 1, 0};
         },
         "polygon 0: the new list is not the old one rotated"},
        {"point entered from outside the pair",
         [](Mesh &m, Pairs &, Counts &) {
             // Point 6 belongs to the triangle, so neither quad could have handed it over.
             m.polygons[0].points = {1, 6, 3, 0};
         },
         "point 6 entered polygon 0 but was not in polygon 1"},
        {"left point not on the shared edge",
         [](Mesh &m, Pairs &, Counts &) {
             // Point 4 does come from polygon 1, but it replaces 0, which is not on the shared
             // edge 1-2.
             m.polygons[0].points = {4, 1, 2, 3};
         },
         "not the two ends of a shared edge"},
        {"pair not spun",
         [](Mesh &m, Pairs &, Counts &) { m.polygons = twoQuadsAndATriangle().polygons; },
         "polygon 0: the new list is not the old one rotated"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh copies for each case, so that one case's damage does not reach the next.
        Mesh after = spunQuads();
        Pairs pairs = SPUN_PAIR;
        Counts counts = ONE_REWRITE_EACH;
        c.breakIt(after, pairs, counts);
        const std::string problem = checkSpinEdit(twoQuadsAndATriangle(), after, pairs, counts);
        // An empty result fails here too, since the expected part cannot be found in it.
        EXPECT_NE(problem.find(c.problemPart), std::string::npos) << problem;
    }
}

}  // namespace
}  // namespace standin
