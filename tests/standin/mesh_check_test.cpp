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
// 6, neither quad holds: seven points, three polygons, a UV map and a weight map.
Mesh twoQuadsAndATriangle() {
    // The first list gives the points and the second the polygons as indices into it. Both quads
    // wind the same way and meet at points 1 and 2. Point 6 is in the triangle alone, so it serves
    // the cases below as an existing point that comes from outside the pair.
    Mesh mesh = fixtures::meshOf(
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {5, 5, 0}},
        {{0, 1, 2, 3}, {1, 4, 5, 2}, {0, 3, 6}});
    UvMap uv;
    uv.name = "uv";
    // One value at point 0 is enough for the per-point cases: clearing it or changing it is a
    // difference that the check must report.
    uv.perPoint[0] = {0, 0};
    mesh.uvMaps = {uv};
    VertexMap weight;
    weight.type = LWVMAP_WGHT;
    weight.name = "weight";
    weight.dimension = 1;
    weight.perPoint[0] = {0.5f};
    mesh.otherMaps = {weight};
    return mesh;
}

// The quads spun forward: polygon 0 trades point 2 for 4, polygon 1 trades point 1 for 3, and
// polygon 0 starts at another corner.
Mesh spunQuads() {
    // Polygon 0 was {0, 1, 2, 3}; with 2 replaced by 4 it is {0, 1, 4, 3}, and rotated by one
    // corner it is {1, 4, 3, 0}. Polygon 1 was {1, 4, 5, 2} and takes 3 in place of 1 without
    // rotation. The points that left, 2 and 1, are the ends of the old shared edge, and the points
    // that entered came from the other quad, which is what the check demands of a pair.
    Mesh mesh = twoQuadsAndATriangle();
    mesh.polygons[0].points = {1, 4, 3, 0};
    mesh.polygons[1].points = {3, 4, 5, 2};
    // A value for one polygon's corner that the mesh did not have before. The accepting test
    // passes with it in place, so a spin may add per-polygon UVs while the per-point ones must
    // stay as they were.
    mesh.uvMaps[0].perPolygon[{4, 0}] = {1, 1};
    return mesh;
}

// Indices into the mesh's polygons; the triangle, polygon 2, is in no pair and must therefore keep
// its point list.
const std::vector<PolygonPair> SPUN_PAIR = {{0, 1}};
// One count for each of the three polygons, in polygon order: the two quads were rewritten once
// and the triangle was not touched.
const std::vector<std::uint32_t> ONE_REWRITE_EACH = {1, 1, 0};

TEST(MeshCheck, AcceptsASpinAndAnUntouchedMesh) {
    // An empty string means that no problem was found. The second call covers an edit that did
    // nothing: equal meshes, no pairs and zero rewrites.
    EXPECT_EQ(checkSpinEdit(twoQuadsAndATriangle(), spunQuads(), SPUN_PAIR, ONE_REWRITE_EACH), "");
    EXPECT_EQ(checkSpinEdit(twoQuadsAndATriangle(), twoQuadsAndATriangle(), {}, {0, 0, 0}), "");
}

// Each case changes only what one comparison of the check covers, and the check names that
// problem, not a later one. A limit is met at its first value past it (an index equal to the
// count, a count one above or below), beside the value at it where that is valid.
TEST(MeshCheck, NamesTheFirstProblem) {
    using Pairs = std::vector<PolygonPair>;
    using Counts = std::vector<std::uint32_t>;
    // One way to damage a good spin. The edit's three results, the mesh after it, the pairs and
    // the rewrite counts, are handed to breakIt, and problem is the whole message expected, not a
    // part of it.
    struct Case {
        const char *name;
        std::function<void(Mesh &, Pairs &, Counts &)> breakIt;
        const char *problem;
        // A change to the mesh before the edit, made to both meshes before breakIt.
        std::function<void(Mesh &)> changeBoth = [](Mesh &) {};
    };
    // A valid map to append in the case that adds one; that lambda captures it by reference, so it
    // must outlive the loop over the cases.
    const VertexMap weight = twoQuadsAndATriangle().otherMaps[0];
    const Case cases[] = {
        {"a point more", [](Mesh &m, Pairs &, Counts &) { m.points.push_back({}); },
         "the mesh has 8 points, had 7"},
        {"a point fewer", [](Mesh &m, Pairs &, Counts &) { m.points.resize(6); },
         "the mesh has 6 points, had 7"},
        {"point moved", [](Mesh &m, Pairs &, Counts &) { m.points.edit()[5].position[2] = 1; },
         "point 5 moved"},
        {"a polygon more", [](Mesh &m, Pairs &, Counts &) { m.polygons.push_back({}); },
         "the mesh has 4 polygons, had 3"},
        {"a polygon fewer", [](Mesh &m, Pairs &, Counts &) { m.polygons.pop_back(); },
         "the mesh has 2 polygons, had 3"},
        {"selection changed", [](Mesh &m, Pairs &, Counts &) { m.polygons[2].selected = false; },
         "polygon 2: selection, type or tags changed"},
        {"type changed", [](Mesh &m, Pairs &, Counts &) { m.polygons[2].type = LWPOLTYPE_PTCH; },
         "polygon 2: selection, type or tags changed"},
        {"surface changed", [](Mesh &m, Pairs &, Counts &) { m.polygons[2].surface = "Skin"; },
         "polygon 2: selection, type or tags changed"},
        {"part changed", [](Mesh &m, Pairs &, Counts &) { m.polygons[2].part = "Arm"; },
         "polygon 2: selection, type or tags changed"},
        {"group changed", [](Mesh &m, Pairs &, Counts &) { m.polygons[2].group = "Arm"; },
         "polygon 2: selection, type or tags changed"},
        {"object changed", [](Mesh &m, Pairs &, Counts &) { m.polygons[2].object = "Body"; },
         "polygon 2: selection, type or tags changed"},
        {"count changed",
         [](Mesh &m, Pairs &, Counts &) {
             // Three of the four points of the right list. The count is compared before the points
             // are matched, so the message is about the count and not about rotation.
             m.polygons[0].points = {1, 4, 3};
         },
         "polygon 0 has 3 points, had 4"},
        {"a point more",
         [](Mesh &m, Pairs &, Counts &) {
             // All four points of the right list and point 2 besides, which is the same limit from
             // the other side: 5 points where there were 4.
             m.polygons[0].points = {1, 4, 3, 0, 2};
         },
         "polygon 0 has 5 points, had 4"},
        {"point just past the last",
         [](Mesh &m, Pairs &, Counts &) { m.polygons[0].points[1] = 7; },
         "polygon 0 names point 7, which does not exist"},
        {"the last point, from outside the pair",
         [](Mesh &m, Pairs &, Counts &) { m.polygons[0].points[1] = 6; },
         "pair (0, 1): point 6 entered polygon 0 but was not in polygon 1"},
        {"missing point far past the last",
         [](Mesh &m, Pairs &, Counts &) { m.polygons[0].points[1] = 99; },
         "polygon 0 names point 99, which does not exist"},
        {"a UV map more", [](Mesh &m, Pairs &, Counts &) { m.uvMaps.push_back({}); },
         "the mesh has 2 UV maps, had 1"},
        {"a UV map fewer", [](Mesh &m, Pairs &, Counts &) { m.uvMaps.clear(); },
         "the mesh has 0 UV maps, had 1"},
        {"UV map renamed", [](Mesh &m, Pairs &, Counts &) { m.uvMaps[0].name = "uv2"; },
         "UV map 0 renamed to uv2"},
        {"UV map renamed alike in length",
         [](Mesh &m, Pairs &, Counts &) { m.uvMaps[0].name = "vu"; }, "UV map 0 renamed to vu"},
        {"per-point UV changed", [](Mesh &m, Pairs &, Counts &) { m.uvMaps[0].perPoint.clear(); },
         "UV map uv: per-point values changed"},
        {"a map of another type more",
         [&](Mesh &m, Pairs &, Counts &) { m.otherMaps.push_back(weight); },
         "the mesh has 2 maps of other types, had 1"},
        {"a map of another type fewer", [](Mesh &m, Pairs &, Counts &) { m.otherMaps.clear(); },
         "the mesh has 0 maps of other types, had 1"},
        {"map renamed", [](Mesh &m, Pairs &, Counts &) { m.otherMaps[0].name = "w"; },
         "map weight changed its name, type or dimension"},
        {"map of another type",
         [](Mesh &m, Pairs &, Counts &) { m.otherMaps[0].type = LWVMAP_RGBA; },
         "map weight changed its name, type or dimension"},
        {"map of another dimension",
         [](Mesh &m, Pairs &, Counts &) { m.otherMaps[0].dimension = 2; },
         "map weight changed its name, type or dimension"},
        {"per-point weight changed",
         [](Mesh &m, Pairs &, Counts &) { m.otherMaps[0].perPoint[0] = {1.0f}; },
         "map weight: per-point values changed"},
        {"polPnts counts of a polygon more", [](Mesh &, Pairs &, Counts &c) { c.push_back(0); },
         "polPnts counts cover 4 polygons, the mesh has 3"},
        {"polPnts counts of a polygon fewer", [](Mesh &, Pairs &, Counts &c) { c.pop_back(); },
         "polPnts counts cover 2 polygons, the mesh has 3"},
        {"rewritten twice", [](Mesh &, Pairs &, Counts &c) { c[1] = 2; },
         "polygon 1 rewritten 2 times"},
        {"pair naming the polygon just past the last",
         [](Mesh &, Pairs &p, Counts &) { p[0].b = 3; }, "spun pair names missing polygon 3"},
        {"polygon in two pairs",
         [](Mesh &, Pairs &p, Counts &) {
             // The pairs are now (0, 1) and (1, 2), so polygon 1 occurs in both. Polygon 2 exists,
             // which keeps the missing-polygon message out of the way.
             p.push_back({1, 2});
         },
         "polygon 1 is in two spun pairs"},
        {"polygon paired with itself", [](Mesh &, Pairs &p, Counts &) { p[0].b = 0; },
         "polygon 0 is in two spun pairs"},
        {"unpaired polygon changed",
         [](Mesh &m, Pairs &, Counts &) {
             // The old list {0, 3, 6} rotated by one corner. Rotation is allowed to a spun
             // polygon, but outside the pairs a different starting corner already counts as a
             // change.
             m.polygons[2].points = {3, 6, 0};
         },
         "polygon 2 changed but is in no spun pair"},
        {"winding reversed",
         [](Mesh &m, Pairs &, Counts &) {
             // The same four points as the good result {1, 4, 3, 0}, but in the opposite order.
             // Comparing the points as a set would accept this; matching them in order under
             // rotation does not.
             m.polygons[0].points = {3, 4, 1, 0};
         },
         "polygon 0: the new list is not the old one rotated with one point replaced"},
        {"second polygon's winding reversed",
         [](Mesh &m, Pairs &, Counts &) {
             // The good result {3, 4, 5, 2} read backwards, so that the order of the pair's second
             // polygon is tested while its first one is right.
             m.polygons[1].points = {2, 5, 4, 3};
         },
         "polygon 1: the new list is not the old one rotated with one point replaced"},
        // The point that enters is one the polygon already names, so it names it twice.
        {"a point named twice after",
         [](Mesh &m, Pairs &, Counts &) {
             // Rotated, the old list is {1, 2, 3, 0}, and just one position differs: 2 became 3.
             // Counting differing positions is thus not enough; the point that enters must also be
             // new to the polygon.
             m.polygons[0].points = {1, 3, 3, 0};
         },
         "polygon 0: the new list is not the old one rotated with one point replaced"},
        // The polygon named point 1 twice; the spin replaced one of them, so 1 did not leave.
        {"a point named twice before, one of them replaced",
         [](Mesh &m, Pairs &, Counts &) {
             // Against {0, 1, 2, 1} just the second position differs, 1 became 4, yet point 1 is
             // still there in the last position. No point has left the polygon, so there is no end
             // of an edge to compare.
             m.polygons[0].points = {0, 4, 2, 1};
         },
         "polygon 0: the new list is not the old one rotated with one point replaced",
         [](Mesh &m) {
             // Set in both meshes, so that the doubled point belongs to the state before the edit;
             // breakIt then overwrites the list in the later mesh.
             m.polygons[0].points = {0, 1, 2, 1};
         }},
        {"point entered from outside the pair",
         [](Mesh &m, Pairs &, Counts &) {
             // Point 2 is replaced by 6, which exists and leaves the list well formed, so the
             // check gets as far as asking where the point came from.
             m.polygons[0].points = {1, 6, 3, 0};
         },
         "pair (0, 1): point 6 entered polygon 0 but was not in polygon 1"},
        {"point entered the second from outside the pair",
         [](Mesh &m, Pairs &, Counts &) {
             // The same for the other direction: polygon 1 trades point 1 for 6, which polygon 0
             // did not name.
             m.polygons[1].points = {6, 4, 5, 2};
         },
         "pair (0, 1): point 6 entered polygon 1 but was not in polygon 0"},
        {"left point not on the shared edge",
         [](Mesh &m, Pairs &, Counts &) {
             // Here 0 is replaced by 4. Point 4 does come from polygon 1, so the test of the
             // entering point passes, but the points that left are 0 and 1, and polygon 1 had no
             // point 0: the edge 0-1 is not shared.
             m.polygons[0].points = {4, 1, 2, 3};
         },
         "pair (0, 1): the points that left are not the two ends of a shared edge"},
        {"the second's left point not on the shared edge",
         [](Mesh &m, Pairs &, Counts &) {
             // Polygon 1 gives up 4 instead of 1. Its new point 3 comes from polygon 0 as it
             // should, but the points that left, 2 and 4, are not the ends of the shared edge 1-2.
             m.polygons[1].points = {1, 3, 5, 2};
         },
         "pair (0, 1): the points that left are not the two ends of a shared edge"},
        {"pair not spun",
         [](Mesh &m, Pairs &, Counts &) { m.polygons = twoQuadsAndATriangle().polygons; },
         "polygon 0: the new list is not the old one rotated with one point replaced"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh meshes, pairs and counts for each case, since breakIt changes them in place and
        // one case's damage must not reach the next.
        Mesh before = twoQuadsAndATriangle();
        Mesh after = spunQuads();
        // This must come before breakIt. In the case of the point named twice both functions
        // assign the list of polygon 0, and in the other order the common change would undo the
        // damage in the later mesh.
        c.changeBoth(before);
        c.changeBoth(after);
        Pairs pairs = SPUN_PAIR;
        Counts counts = ONE_REWRITE_EACH;
        c.breakIt(after, pairs, counts);
        // The full text is compared, so a check that reported a later problem, or the right
        // problem with a wrong number, fails the case.
        EXPECT_EQ(checkSpinEdit(before, after, pairs, counts), c.problem);
    }
}

}  // namespace
}  // namespace standin
