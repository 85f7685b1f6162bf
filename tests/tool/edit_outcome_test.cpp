// What the summary counts after an edit: the edges that went away and came, and the mess that
// the edit made (not the one the mesh had before).
#include "standin/tool/edit_outcome.h"
#include "tests/support/fixtures.h"
#include "tool_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <set>

namespace standin::tool {
namespace {

using fixtures::meshOf;
using Lists = std::vector<std::vector<PointIndex>>;

// Five points: the centre 0 and, around it, 1 to 4.
Mesh fanOfFourTriangles() {
    return meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}},
                  {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}});
}

TEST(EditOutcome, CountsWhatTheEditMade) {
    const std::vector<std::array<double, 3>> points = fixtures::ringPoints(6, 1);
    const struct {
        const char *name;
        Lists before;
        Lists after;
        EditOutcome expected;  // edges gone, new; repeated polygons, crowded edges, repeated points
    } cases[] = {
        {"a square's diagonal spun",
         {{0, 1, 2}, {0, 2, 3}},
         {{1, 3, 0}, {1, 2, 3}},
         {1, 1, 0, 0, 0}},
        {"a polygon now on another's points, rotated and wound the other way",
         {{0, 1, 2}, {3, 4, 5}},
         {{0, 1, 2}, {1, 0, 2}},
         {3, 0, 1, 0, 0}},
        {"two coincident polygons before, a third now",
         {{0, 1, 2}, {2, 1, 0}, {3, 4, 5}},
         {{0, 1, 2}, {2, 1, 0}, {0, 2, 1}},
         {3, 0, 1, 3, 0}},
        {"two polygons, each changed, now coincide",
         {{0, 1, 2}, {3, 4, 5}, {0, 1, 3}},
         {{0, 1, 5}, {5, 1, 0}, {0, 1, 3}},
         {5, 2, 1, 1, 0}},
        {"an edge of three polygons before stays one",
         {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}},
         {{0, 1, 2}, {1, 0, 3}, {0, 1, 5}},
         {2, 2, 0, 0, 0}},
        {"a polygon now names a point twice", {{0, 1, 2, 3}}, {{0, 1, 2, 1}}, {2, 0, 0, 0, 1}},
        {"a polygon that runs along an edge twice has it once",
         {{0, 1, 2}, {3, 4, 5}},
         {{0, 1, 2}, {1, 0, 1, 3}},
         {3, 1, 0, 0, 1}},
        {"a polygon that named a point twice before",
         {{0, 1, 0, 2}},
         {{0, 2, 0, 1}},
         {0, 0, 0, 0, 0}},
        {"nothing changed", {{0, 1, 2}, {0, 2, 3}}, {{0, 1, 2}, {0, 2, 3}}, {0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const EditOutcome outcome = outcomeOf(meshOf(points, c.before), meshOf(points, c.after));
        EXPECT_EQ(outcome.edgesGone, c.expected.edgesGone);
        EXPECT_EQ(outcome.edgesNew, c.expected.edgesNew);
        EXPECT_EQ(outcome.repeatedPolygons, c.expected.repeatedPolygons);
        EXPECT_EQ(outcome.crowdedEdges, c.expected.crowdedEdges);
        EXPECT_EQ(outcome.polygonsWithRepeatedPoint, c.expected.polygonsWithRepeatedPoint);
    }
}

// Around a point shared by four selected triangles the module's greedy rules spin two pairs into
// the same new edge: two coincident triangles of opposite winding, on an edge of four polygons.
TEST(EditOutcome, FanOfFourTrianglesSpunWhole) {
    const Mesh before = fanOfFourTriangles();
    const Mesh after = tool_support::runModule(before).mesh;
    const EditOutcome outcome = outcomeOf(before, after);
    EXPECT_EQ(outcome.edgesGone, 2u);
    EXPECT_EQ(outcome.edgesNew, 1u);
    EXPECT_EQ(outcome.repeatedPolygons, 1u);
    EXPECT_EQ(outcome.crowdedEdges, 1u);
    EXPECT_EQ(outcome.polygonsWithRepeatedPoint, 0u);
}

// Polygons of 2 to 12 points, some running along an edge twice, on point indices spread over the
// whole 32-bit range: enough edges that they are sorted as a large object's are.
Mesh manyPolygonsOnFarApartPoints(std::mt19937 &random, int polygons) {
    std::uniform_int_distribution<PointIndex> far(0, UINT32_MAX), near(0, 40), size(2, 12);
    std::vector<PointIndex> pool;
    for (int k = 0; k < 200; ++k) pool.push_back(k % 2 ? far(random) : near(random));
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    Mesh mesh;
    for (int p = 0; p < polygons; ++p) {
        Polygon polygon;
        const PointIndex n = size(random);
        for (PointIndex k = 0; k < n; ++k) polygon.points.push_back(pool[pick(random)]);
        mesh.polygons.push_back(polygon);
    }
    return mesh;
}

std::set<Edge> edgeSetOf(const Mesh &mesh) {
    std::set<Edge> edges;
    for (const Polygon &polygon : mesh.polygons) {
        const std::size_t n = polygon.points.size();
        for (std::size_t k = 0; k < (n == 2 ? 1 : n); ++k) {
            const PointIndex a = polygon.points[k], b = polygon.points[(k + 1) % n];
            if (a != b) edges.insert({std::min(a, b), std::max(a, b)});
        }
    }
    return edges;
}

TEST(EditOutcome, EdgesOfManyPolygonsAscendingAndEachOnce) {
    std::mt19937 random(7);
    const Mesh before = manyPolygonsOnFarApartPoints(random, 3000);
    const Mesh after = manyPolygonsOnFarApartPoints(random, 3000);
    const std::set<Edge> setBefore = edgeSetOf(before), setAfter = edgeSetOf(after);
    ASSERT_GT(setBefore.size(), 4096u);
    EXPECT_EQ(edgesOf(before), std::vector<Edge>(setBefore.begin(), setBefore.end()));

    std::vector<Edge> gone, added;
    std::set_difference(setBefore.begin(), setBefore.end(), setAfter.begin(), setAfter.end(),
                        std::back_inserter(gone));
    std::set_difference(setAfter.begin(), setAfter.end(), setBefore.begin(), setBefore.end(),
                        std::back_inserter(added));
    const EditOutcome outcome = outcomeOf(before, after);
    EXPECT_EQ(outcome.edgesGone, gone.size());
    EXPECT_EQ(outcome.edgesNew, added.size());
}

}  // namespace
}  // namespace standin::tool
