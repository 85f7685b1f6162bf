// What the summary counts after an edit: the edges that went away and came, and the mess that
// the edit made (not the one the mesh had before).
#include "tool/commands/edit_outcome.h"
#include "tests/support/fixtures.h"
#include "tool_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>

namespace tolvanex {
namespace {

using fixtures::meshOf;
using Lists = std::vector<std::vector<PointIndex>>;

// Five points: the centre 0 and, around it, 1 to 4.
Mesh fanOfFourTriangles() {
    // Each spoke from 0 belongs to two triangles and each rim edge, such as 1-2, to one, which
    // makes 8 edges. The spokes are thus the edges that a spin can replace.
    return meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}},
                  {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}});
}

// Each case is a small before and after pair with its counts worked out by hand. In "two polygons,
// each changed, now coincide", edges 1-2, 0-2, 3-4, 4-5 and 3-5 go and 1-5 and 0-5 come. Polygons
// 0 and 1 share an outline, so one is a repeat. Edge 0-1 rises from two polygons to three, so it
// is crowded and polygons 0, 1 and 2 are listed for it.
TEST(EditOutcome, CountsWhatTheEditMade) {
    // Six points, because the lists below use the indices 0 to 5.
    const std::vector<std::array<double, 3>> points = fixtures::ringPoints(6, 1);
    const struct {
        const char *name;
        Lists before;
        Lists after;
        // Edges gone, new; repeated polygons, crowded edges, repeated points; the polygons of each.
        EditOutcome expected;
    } cases[] = {
        {"a square's diagonal spun",
         {{0, 1, 2}, {0, 2, 3}},
         {{1, 3, 0}, {1, 2, 3}},
         {1, 1, 0, 0, 0, {}, {}, {}}},
        {"a polygon now on another's points, rotated and wound the other way",
         {{0, 1, 2}, {3, 4, 5}},
         {{0, 1, 2}, {1, 0, 2}},
         {3, 0, 1, 0, 0, {0, 1}, {}, {}}},
        {"two coincident polygons before, a third now",
         {{0, 1, 2}, {2, 1, 0}, {3, 4, 5}},
         {{0, 1, 2}, {2, 1, 0}, {0, 2, 1}},
         {3, 0, 1, 3, 0, {0, 1, 2}, {0, 1, 2}, {}}},
        {"two polygons, each changed, now coincide",
         {{0, 1, 2}, {3, 4, 5}, {0, 1, 3}},
         {{0, 1, 5}, {5, 1, 0}, {0, 1, 3}},
         {5, 2, 1, 1, 0, {0, 1}, {0, 1, 2}, {}}},
        {"an edge of three polygons before stays one",
         {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}},
         {{0, 1, 2}, {1, 0, 3}, {0, 1, 5}},
         {2, 2, 0, 0, 0, {}, {}, {}}},
        {"a polygon now names a point twice", {{0, 1, 2, 3}}, {{0, 1, 2, 1}}, {2, 0, 0, 0, 1, {}, {}, {0}}},
        {"a polygon that runs along an edge twice has it once",
         {{0, 1, 2}, {3, 4, 5}},
         {{0, 1, 2}, {1, 0, 1, 3}},
         {3, 1, 0, 0, 1, {}, {}, {1}}},
        {"a polygon that named a point twice before",
         {{0, 1, 0, 2}},
         {{0, 2, 0, 1}},
         {0, 0, 0, 0, 0, {}, {}, {}}},
        {"nothing changed",
         {{0, 1, 2}, {0, 2, 3}},
         {{0, 1, 2}, {0, 2, 3}},
         {0, 0, 0, 0, 0, {}, {}, {}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const EditOutcome outcome = outcomeOf(meshOf(points, c.before), meshOf(points, c.after));
        EXPECT_EQ(outcome.edgesGone, c.expected.edgesGone);
        EXPECT_EQ(outcome.edgesNew, c.expected.edgesNew);
        EXPECT_EQ(outcome.repeatedPolygons, c.expected.repeatedPolygons);
        EXPECT_EQ(outcome.crowdedEdges, c.expected.crowdedEdges);
        EXPECT_EQ(outcome.polygonsWithRepeatedPoint, c.expected.polygonsWithRepeatedPoint);
        EXPECT_EQ(outcome.repeatedPolygonList, c.expected.repeatedPolygonList);
        EXPECT_EQ(outcome.crowdedEdgePolygonList, c.expected.crowdedEdgePolygonList);
        EXPECT_EQ(outcome.repeatedPointPolygonList, c.expected.repeatedPointPolygonList);
    }
}

// Around a point shared by four selected triangles the module's greedy rules spin two pairs into
// the same new edge: two coincident triangles of opposite winding, on an edge of four polygons.
TEST(EditOutcome, FanOfFourTrianglesSpunWhole) {
    // If the spokes 0-2 and 0-4 are the ones spun, both turn into 1-3: two edges go but only one
    // comes. The triangle 0, 1, 3 then exists twice, and 1-3 also bounds 1, 2, 3 and 1, 3, 4,
    // hence four polygons on it.
    const Mesh before = fanOfFourTriangles();
    const Mesh after = tool_support::runModule(before).mesh;
    const EditOutcome outcome = outcomeOf(before, after);
    EXPECT_EQ(outcome.edgesGone, 2u);
    EXPECT_EQ(outcome.edgesNew, 1u);
    EXPECT_EQ(outcome.repeatedPolygons, 1u);
    EXPECT_EQ(outcome.crowdedEdges, 1u);
    EXPECT_EQ(outcome.polygonsWithRepeatedPoint, 0u);
    // The warnings name both coincident triangles, and every triangle on the crowded edge.
    ASSERT_EQ(outcome.repeatedPolygonList.size(), 2u);
    const Polygon &first = after.polygons[outcome.repeatedPolygonList[0]];
    const Polygon &second = after.polygons[outcome.repeatedPolygonList[1]];
    // Sets are compared because the two triangles may start at different points and are wound
    // opposite ways.
    EXPECT_EQ(std::set<PointIndex>(first.points.begin(), first.points.end()),
              std::set<PointIndex>(second.points.begin(), second.points.end()));
    EXPECT_EQ(outcome.crowdedEdgePolygonList, (std::vector<PolygonIndex>{0, 1, 2, 3}));
    EXPECT_TRUE(outcome.repeatedPointPolygonList.empty());
}

// Polygons of 2 to 12 points, some running along an edge twice, on point indices spread over the
// whole 32-bit range: enough edges that they are sorted as a large object's are.
Mesh manyPolygonsOnFarApartPoints(std::mt19937 &random, int polygons) {
    // Half of the pool comes from only 41 low indices, so values recur in it: polygons share
    // edges, and some name a point twice, even twice in a row. The other half makes the indices
    // large. The bounds of these distributions are inclusive.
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

// The plain reference for edgesOf. An edge is undirected, lower point first, and the set keeps it
// once however often the outlines run along it: {1, 0, 1, 3} gives only 0-1 and 1-3. An empty
// polygon has no edge, and neither has a polygon of one point, since its point would be joined to
// itself.
std::set<Edge> edgeSetOf(const Mesh &mesh) {
    std::set<Edge> edges;
    for (const Polygon &polygon : mesh.polygons) {
        const std::size_t n = polygon.points.size();
        // The way back from the second point of a two-point polygon is the same edge again, so one
        // step is enough.
        for (std::size_t k = 0; k < (n == 2 ? 1 : n); ++k) {
            const PointIndex a = polygon.points[k], b = polygon.points[(k + 1) % n];
            // The same point twice in a row spans no edge.
            if (a != b) edges.insert({std::min(a, b), std::max(a, b)});
        }
    }
    return edges;
}

TEST(EditOutcome, EdgesOfManyPolygonsAscendingAndEachOnce) {
    std::mt19937 random(7);
    const Mesh before = manyPolygonsOnFarApartPoints(random, 3000);
    // The generator carries on from where the first mesh left it, so the second mesh is a
    // different one. Swapping the two calls would change the test data.
    const Mesh after = manyPolygonsOnFarApartPoints(random, 3000);
    const std::set<Edge> setBefore = edgeSetOf(before), setAfter = edgeSetOf(after);
    // Guards the premise of the test: with fewer edges it would still pass, but no longer exercise
    // the sorting of a large object.
    ASSERT_GT(setBefore.size(), 4096u);
    // A set iterates in ascending order without duplicates, so this one comparison checks the
    // order, the uniqueness and the content of edgesOf.
    EXPECT_EQ(edgesOf(before), std::vector<Edge>(setBefore.begin(), setBefore.end()));

    std::vector<Edge> gone, added;
    // set_difference needs both ranges sorted by the same order, which the sets provide.
    std::set_difference(setBefore.begin(), setBefore.end(), setAfter.begin(), setAfter.end(),
                        std::back_inserter(gone));
    std::set_difference(setAfter.begin(), setAfter.end(), setBefore.begin(), setBefore.end(),
                        std::back_inserter(added));
    const EditOutcome outcome = outcomeOf(before, after);
    EXPECT_EQ(outcome.edgesGone, gone.size());
    EXPECT_EQ(outcome.edgesNew, added.size());
}

// ---- The counts held to a plain, slow count of the same things ------------------------------

// The outline as it reads least: of every rotation, read either way.
std::vector<PointIndex> leastReading(const std::vector<PointIndex> &points) {
    // Two outlines are the same polygon, up to starting point and winding, exactly when their
    // least readings are equal. Of the 2n readings the lexicographically smallest is kept: {2, 1,
    // 0} read backwards from its last point gives {0, 1, 2}, as {1, 2, 0} does read forwards from
    // its last. An empty outline gives an empty reading.
    const std::size_t n = points.size();
    std::vector<PointIndex> least;
    for (std::size_t start = 0; start < n; ++start) {
        for (bool forward : {true, false}) {
            std::vector<PointIndex> reading;
            for (std::size_t k = 0; k < n; ++k) {
                // Adding n before subtracting k keeps the unsigned index from wrapping below zero;
                // the remainder then brings it back into the outline.
                reading.push_back(points[forward ? (start + k) % n : (start + n - k) % n]);
            }
            if (least.empty() || reading < least) least = reading;
        }
    }
    return least;
}

// Each edge and the number of polygons that have it.
std::map<Edge, std::size_t> edgeUsesOf(const Mesh &mesh) {
    std::map<Edge, std::size_t> uses;
    for (const Polygon &polygon : mesh.polygons) {
        // Going through a mesh of one polygon removes the duplicates within that polygon, so a
        // polygon that runs along an edge twice still adds one to its uses.
        Mesh one;
        one.polygons.push_back(polygon);
        for (const Edge &edge : edgeSetOf(one)) ++uses[edge];
    }
    return uses;
}

bool repeatsAPoint(const std::vector<PointIndex> &points) {
    return std::set<PointIndex>(points.begin(), points.end()).size() < points.size();
}

// The reference that outcomeOf is held to, built from sorted maps and full readings instead of
// hashes. Polygons before and after are matched by their index, and the points' positions are not
// looked at. The edge counts come first, then the polygons on crowded edges, then the repeated
// outlines and points.
EditOutcome plainOutcomeOf(const Mesh &before, const Mesh &after) {
    EditOutcome outcome;
    const std::map<Edge, std::size_t> usesBefore = edgeUsesOf(before),
                                      usesAfter = edgeUsesOf(after);
    for (const auto &[edge, polygons] : usesBefore) {
        if (!usesAfter.contains(edge)) ++outcome.edgesGone;
    }
    for (const auto &[edge, polygons] : usesAfter) {
        const auto old = usesBefore.find(edge);
        if (old == usesBefore.end()) ++outcome.edgesNew;
        // An edge is crowded by the edit only if it passes from at most two polygons to more than
        // two. One that had three and now has four was crowded already and is not counted.
        if (polygons > 2 && (old == usesBefore.end() || old->second <= 2)) ++outcome.crowdedEdges;
    }
    for (std::size_t p = 0; p < after.polygons.size(); ++p) {
        Mesh one;
        one.polygons.push_back(after.polygons[p]);
        for (const Edge &edge : edgeSetOf(one)) {
            const auto old = usesBefore.find(edge);
            // The lookup with at() cannot fail, since the edge was taken from a polygon of the
            // after mesh. The break lists a polygon once even if several of its edges are crowded,
            // and the walk over p keeps the list ascending.
            if (usesAfter.at(edge) > 2 && (old == usesBefore.end() || old->second <= 2)) {
                outcome.crowdedEdgePolygonList.push_back(PolygonIndex(p));
                break;
            }
        }
    }
    // Of each outline: how many polygons have it, and how many of them the edit left as they were.
    std::map<std::vector<PointIndex>, std::pair<std::size_t, std::size_t>> outlines;
    std::map<std::vector<PointIndex>, std::vector<PolygonIndex>> polygonsOfOutline;
    for (std::size_t p = 0; p < after.polygons.size(); ++p) {
        const std::vector<PointIndex> points = after.polygons[p].points;
        // Empty polygons have no outline to share, so two of them are not a repeat.
        if (points.empty()) continue;
        // Rotating or reversing a polygon in its place leaves it unchanged here. An index past the
        // end of the before mesh is a new polygon and counts as changed.
        const bool unchanged = p < before.polygons.size() &&
                               leastReading(before.polygons[p].points) == leastReading(points);
        polygonsOfOutline[leastReading(points)].push_back(PolygonIndex(p));
        auto &[polygons, unchangedPolygons] = outlines[leastReading(points)];
        ++polygons;
        if (unchanged) ++unchangedPolygons;
        // Only a polygon that gained its repeat counts. One that named some point twice before is
        // passed over, even if it now repeats another point.
        if (repeatsAPoint(points) &&
            !(p < before.polygons.size() && repeatsAPoint(before.polygons[p].points))) {
            ++outcome.polygonsWithRepeatedPoint;
            outcome.repeatedPointPolygonList.push_back(PolygonIndex(p));
        }
    }
    for (const auto &[outline, count] : outlines) {
        // The polygons that the edit left alone are not its repeats, and if it left none alone,
        // one of the group still counts as the original. Three alike with two unchanged give 3 - 2
        // = 1; three alike, all changed, give 3 - 1 = 2; two alike, both unchanged, give none.
        if (count.first > 1 && count.first > std::max<std::size_t>(count.second, 1)) {
            outcome.repeatedPolygons += count.first - std::max<std::size_t>(count.second, 1);
            const std::vector<PolygonIndex> &polygons = polygonsOfOutline[outline];
            // The whole group is listed, the unchanged polygons too, so the list can be longer
            // than the count suggests.
            outcome.repeatedPolygonList.insert(outcome.repeatedPolygonList.end(),
                                               polygons.begin(), polygons.end());
        }
    }
    // The groups were appended in the order of their outlines, not of their polygons. The other
    // two lists were filled by ascending index and need no sort.
    std::sort(outcome.repeatedPolygonList.begin(), outcome.repeatedPolygonList.end());
    return outcome;
}

void expectSameOutcome(const EditOutcome &actual, const EditOutcome &expected) {
    EXPECT_EQ(actual.edgesGone, expected.edgesGone);
    EXPECT_EQ(actual.edgesNew, expected.edgesNew);
    EXPECT_EQ(actual.repeatedPolygons, expected.repeatedPolygons);
    EXPECT_EQ(actual.crowdedEdges, expected.crowdedEdges);
    EXPECT_EQ(actual.polygonsWithRepeatedPoint, expected.polygonsWithRepeatedPoint);
    EXPECT_EQ(actual.repeatedPolygonList, expected.repeatedPolygonList);
    EXPECT_EQ(actual.crowdedEdgePolygonList, expected.crowdedEdgePolygonList);
    EXPECT_EQ(actual.repeatedPointPolygonList, expected.repeatedPointPolygonList);
}

// The edges handed to the picture: each side's edges as edgesOf gives them, flagged where the
// other side lacks them.
void expectPictureEdges(const EditEdges &edges, const Mesh &before, const Mesh &after) {
    const std::set<Edge> setBefore = edgeSetOf(before), setAfter = edgeSetOf(after);
    // One table checks both directions: what is "other" for the before side is "own" for the after
    // side. The entries are references, so the two sets must outlive it.
    const struct {
        const char *name;
        const SideEdges &side;
        const std::set<Edge> &own, &other;
    } sides[] = {{"before", edges.before, setBefore, setAfter},
                 {"after", edges.after, setAfter, setBefore}};
    for (const auto &side : sides) {
        SCOPED_TRACE(side.name);
        EXPECT_EQ(side.side.edges, std::vector<Edge>(side.own.begin(), side.own.end()));
        // The flags run parallel to the edges; a length that differs must stop the check here,
        // before the loop indexes both.
        ASSERT_EQ(side.side.onlyHere.size(), side.side.edges.size());
        for (std::size_t k = 0; k < side.side.edges.size(); ++k) {
            EXPECT_EQ(side.side.onlyHere[k], !side.other.contains(side.side.edges[k]))
                << side.side.edges[k].first << "-" << side.side.edges[k].second;
        }
    }
}

// Points first, first + 1, ..., first + n - 1: a polygon of n points.
std::vector<PointIndex> run(PointIndex first, PointIndex n) {
    std::vector<PointIndex> points(n);
    std::iota(points.begin(), points.end(), first);
    return points;
}

std::vector<PointIndex> rotated(std::vector<PointIndex> points, std::size_t by) {
    // The outline must not be empty, as the remainder by its size would divide by zero. A shift
    // beyond the size wraps round: {0, 1, 2, 3} by 3 or by 7 gives {3, 0, 1, 2}.
    std::rotate(points.begin(), points.begin() + std::ptrdiff_t(by % points.size()), points.end());
    return points;
}

std::vector<PointIndex> reversed(std::vector<PointIndex> points) {
    std::reverse(points.begin(), points.end());
    return points;
}

// The same polygons on no points at all: a mesh whose polygons name points it lacks.
Mesh withoutPoints(Mesh mesh) {
    mesh.points.clear();
    return mesh;
}

// Every count of each small edit as the plain count has it: with a hash of all its bits, of one
// bit and of none (every outline shares a hash, so that only the comparison point by point can
// tell them apart), on meshes with their points and without.
TEST(EditOutcome, AgreesWithThePlainCount) {
    const std::vector<std::array<double, 3>> points = fixtures::ringPoints(40, 1);
    // The lengths 9 and 17 lie one past 8 and 16, and their indices, up to 36, stay within the 40
    // points.
    const std::vector<PointIndex> nine = run(20, 9), seventeen = run(20, 17);
    std::vector<PointIndex> eighteenWithThreeTwice = run(0, 18);
    // The outline ends 16, 3 and closes to 0, so its two 3s are far apart and no side joins the
    // point to itself.
    eighteenWithThreeTwice.back() = 3;
    const struct {
        const char *name;
        Lists before;
        Lists after;
    } cases[] = {
        {"a quad now on another's points, rotated",
         {{0, 1, 2, 3}, {4, 5, 6, 7}},
         {{0, 1, 2, 3}, rotated({0, 1, 2, 3}, 3)}},
        {"a pentagon now on another's points, reversed and rotated",
         {{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}},
         {{0, 1, 2, 3, 4}, rotated(reversed({0, 1, 2, 3, 4}), 2)}},
        {"same points in another order are another outline",
         {{0, 1, 2, 3}, {4, 5, 6, 7}},
         {{0, 1, 2, 3}, {0, 2, 1, 3}}},
        {"an unchanged polygon rotated stays the one that stays",
         {{0, 1, 2}, {3, 4, 5}},
         {{1, 2, 0}, {2, 1, 0}}},
        {"two coincident before, left as they were, and a third now",
         {{0, 1, 2, 3}, {3, 2, 1, 0}, {4, 5, 6, 7}},
         {{1, 2, 3, 0}, {3, 2, 1, 0}, {2, 3, 0, 1}}},
        {"three changed polygons now coincide",
         {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}},
         {{9, 10, 11}, {11, 10, 9}, {10, 11, 9}}},
        {"polygons of one point", {{0}, {1}, {2}}, {{0}, {0}, {2}}},
        {"polygons of two points, either way", {{0, 1}, {2, 3}, {4, 5}}, {{0, 1}, {1, 0}, {5, 4}}},
        {"a two-point polygon beside a triangle on its edge",
         {{0, 1}, {2, 3}},
         {{0, 1}, {0, 1, 2}}},
        {"triangles with a repeated point, rotated and reversed",
         {{0, 0, 5}, {1, 2, 3}, {4, 6, 7}},
         {{0, 0, 5}, {0, 5, 0}, {5, 0, 0}}},
        {"an outline whose least point comes twice",
         {{0, 5, 0, 7}, {1, 2, 3, 4}},
         {{0, 5, 0, 7}, {0, 7, 0, 5}}},
        {"an outline whose least point comes twice, not repeated",
         {{0, 5, 0, 7}, {1, 2, 3, 4}},
         {{0, 5, 0, 7}, {0, 5, 7, 0}}},
        {"a polygon that names a point twice now",
         {{0, 1, 2, 3}, {4, 5, 6}},
         {{0, 1, 2, 1}, {4, 5, 4}}},
        {"a polygon that runs along an edge twice",
         {{0, 1, 2}, {3, 4, 5}},
         {{0, 1, 2}, {1, 0, 1, 3}}},
        {"polygons of more than 8 points, rotated and reversed",
         {nine, run(0, 9)},
         {nine, rotated(reversed(nine), 4)}},
        {"polygons of more than 16 points, rotated and reversed, and one naming a point twice",
         {seventeen, run(0, 17), run(0, 18)},
         {seventeen, rotated(reversed(seventeen), 11), eighteenWithThreeTwice}},
        {"a long polygon running along an edge twice, beside a triangle on it",
         {run(0, 12), {7, 8, 9}},
         {{0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1}, {1, 0, 9}}},
        {"empty polygons before and after", {{}, {0, 1, 2}, {}}, {{}, {}, {2, 1, 0}}},
        {"a polygon emptied, and another moved onto its points",
         {{0, 1, 2}, {3, 4, 5}},
         {{}, {0, 1, 2}}},
        {"an edge of three polygons before, of four now",
         {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {5, 6, 7}},
         {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {1, 0, 6}}},
        {"an edge of two polygons before, of three now",
         {{0, 1, 2}, {1, 0, 3}, {5, 6, 7}},
         {{0, 1, 2}, {1, 0, 3}, {0, 1, 7}}},
        {"more polygons after than before", {{0, 1, 2}}, {{0, 1, 2}, {2, 0, 1}, {0, 1, 3}}},
        {"fewer polygons after than before", {{0, 1, 2}, {1, 0, 3}, {0, 2, 3}}, {{0, 2, 1}}},
        {"nothing changed",
         {{0, 1, 2}, {0, 2, 3}, {0, 3, 4, 5}},
         {{0, 1, 2}, {0, 2, 3}, {0, 3, 4, 5}}},
    };
    for (const auto &c : cases) {
        const Mesh before = meshOf(points, c.before), after = meshOf(points, c.after);
        // Worked out once per case: neither dropping the points nor narrowing the hash may change
        // any count.
        const EditOutcome expected = plainOutcomeOf(before, after);
        for (bool named : {true, false}) {
            // Binding to a const reference keeps the temporary mesh alive until the end of the
            // loop body.
            const Mesh &shownBefore = named ? before : withoutPoints(before);
            const Mesh &shownAfter = named ? after : withoutPoints(after);
            for (unsigned bits : {OUTLINE_HASH_BITS, 1u, 0u}) {
                SCOPED_TRACE(std::string(c.name) + (named ? "" : ", without points") +
                             ", hash of " + std::to_string(bits) + " bits");
                EditEdges edges;
                expectSameOutcome(outcomeOf(shownBefore, shownAfter, &edges, bits), expected);
                // Compared with the full meshes even when the points were dropped, because the
                // edges follow from the polygons alone.
                expectPictureEdges(edges, before, after);
            }
        }
    }
}

// The two lists run in parallel: the polygon at an index in `after` is what became of the one at
// that index in `before`.
struct Edit {
    Lists before, after;
};

// Many polygons on few points, some changed: long runs of one hash, and edges of thousands of
// polygons. Then a fan of 5000 triangles around point 0, every other diagonal spun, and an edge
// that three polygons have now, both on points `spacing` apart.
Edit manyPolygonsOnFewPoints(std::mt19937 &random, PointIndex spacing) {
    // Twelve points and mostly five or fewer to an outline make coincident polygons common. Every
    // tenth polygon may have up to 18 points, to bring long outlines in as well.
    std::uniform_int_distribution<PointIndex> point(0, 11), size(0, 5), longSize(0, 18),
        change(0, 5);
    std::uniform_int_distribution<std::size_t> by(0, 19);
    Edit edit;
    for (int p = 0; p < 6000; ++p) {
        std::vector<PointIndex> points(p % 10 ? size(random) : longSize(random));
        for (PointIndex &at : points) at = point(random);
        // Stored before the switch changes it. Rotating and reversing keep the outline the same,
        // cases 2 and 3 usually give another, and the values 4 and 5 leave it untouched.
        edit.before.push_back(points);
        switch (change(random)) {
            case 0:
                if (!points.empty()) points = rotated(points, by(random));
                break;
            case 1:
                points = reversed(points);
                break;
            case 2:
                if (!points.empty()) points[0] = point(random);
                break;
            case 3:
                // The braces fix the order of the three draws from left to right, so a seed gives
                // the same triangle whatever the order of evaluation elsewhere.
                points.assign({point(random), point(random), point(random)});
                break;
            default:
                break;
        }
        edit.after.push_back(points);
    }
    // The product must fit the index type. The highest k used is 5158, and 5158 * 800000 =
    // 4126400000 is still below 2^32; a spacing much larger would wrap and merge points.
    const auto far = [&](PointIndex k) { return k * spacing; };
    // Each step takes two neighbouring triangles and spins their shared edge: for k = 100 the edge
    // from 0 to far(101) goes and far(100) to far(102) comes. The 2500 steps thus remove 2500
    // edges and add as many. Starting at 100 keeps the rim clear of the points 0 to 11 used above.
    for (PointIndex k = 100; k < 5100; k += 2) {
        edit.before.push_back({0, far(k), far(k + 1)});
        edit.before.push_back({0, far(k + 1), far(k + 2)});
        edit.after.push_back({0, far(k), far(k + 2)});
        edit.after.push_back({far(k), far(k + 1), far(k + 2)});
    }
    // These indices lie past the fan's last, 5100, so the edge a-b has one polygon before and
    // three after, whatever the random part holds.
    const PointIndex a = far(5150), b = far(5151);
    const Lists crowdedBefore{
        {a, b, far(5152)}, {far(5153), far(5154), far(5155)}, {far(5156), far(5157), far(5158)}};
    const Lists crowdedAfter{{a, b, far(5152)}, {b, a, far(5155)}, {a, b, far(5158)}};
    edit.before.insert(edit.before.end(), crowdedBefore.begin(), crowdedBefore.end());
    edit.after.insert(edit.after.end(), crowdedAfter.begin(), crowdedAfter.end());
    return edit;
}

// Sorted as a large object's are: on the mesh's own points, and on point indices spread over the
// whole 32-bit range that the mesh lacks.
TEST(EditOutcome, ManyPolygonsOnFewPointsAgreeWithThePlainCount) {
    std::mt19937 random(11);
    const Edit near = manyPolygonsOnFewPoints(random, 1);
    // 5200 points cover the highest index at a spacing of 1, which is 5158. They all lie at the
    // origin, as the counts do not depend on positions.
    const std::vector<std::array<double, 3>> points(5200);
    const Mesh nearBefore = meshOf(points, near.before), nearAfter = meshOf(points, near.after);
    const Edit far = manyPolygonsOnFewPoints(random, 800000);
    const Mesh farBefore = meshOf({}, far.before), farAfter = meshOf({}, far.after);
    const struct {
        const char *name;
        const Mesh &before, &after;
    } cases[] = {{"on the mesh's points", nearBefore, nearAfter},
                 {"on far apart points the mesh lacks", farBefore, farAfter}};
    for (const auto &c : cases) {
        const EditOutcome expected = plainOutcomeOf(c.before, c.after);
        // These three make sure that the random data has the repeats and crowding the test is
        // about. The fan gives 2500 new edges and the two polygons moved onto a-b give two each,
        // so at least 2504 are expected.
        ASSERT_GT(expected.repeatedPolygons, 1000u) << c.name;
        ASSERT_GT(expected.crowdedEdges, 0u) << c.name;
        ASSERT_GT(expected.edgesNew, 2500u) << c.name;
        // A hash of 3 bits has at most 8 values for some 11000 polygons, so many different
        // outlines meet under one hash and must still be told apart.
        for (unsigned bits : {OUTLINE_HASH_BITS, 3u}) {
            SCOPED_TRACE(std::string(c.name) + ", hash of " + std::to_string(bits) + " bits");
            // Called without a place for the picture's edges, so the counts are also checked when
            // nobody asks for those.
            expectSameOutcome(outcomeOf(c.before, c.after, nullptr, bits), expected);
        }
    }
}

}  // namespace
}  // namespace tolvanex
