// Both commands from the activation to the edited mesh: the rewrite of each pair, the start
// corner of rewritten quads, which pairs the greedy passes choose, and the symmetry rules.
#include "standin/mesh_check.h"
#include "tests/module/module_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/spin_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>

namespace {

using fixtures::Position;
using moduletest::runCommand;
using standin::Host;
using standin::HostSettings;
using standin::Mesh;
using standin::PointIndex;
using standin::PolygonIndex;
using standin::PolygonPair;
using spinrules::isRotationOf;

// The points of a pair: p and q end the shared edge, a1 a2 belong to polygon A, b1 b2 to B.
// Their positions make the quads of the rewrite start where the comments below say.
enum NamedPoint : PointIndex { p, q, a1, a2, b1, b2, namedPointCount };

const std::vector<Position> &pairPositions() {
    static const std::vector<Position> positions = {
        {0, 0, 0}, {-3, -4, -1}, {3, 4, 2}, {-3, -3, 3}, {-1, 0, -2}, {-4, 4, 4},
    };
    return positions;
}

std::vector<PointIndex> listOf(const std::string &names) {
    static const std::map<std::string, PointIndex> byName = {
        {"p", p}, {"q", q}, {"a", a1}, {"a1", a1}, {"a2", a2}, {"b", b1}, {"b1", b1}, {"b2", b2}};
    std::vector<PointIndex> list;
    std::istringstream words(names);
    for (std::string word; words >> word;) list.push_back(byName.at(word));
    return list;
}

// Spins the two polygons, listed A then B or B then A, and checks the whole mesh afterwards:
// with `exchanged`, that each polygon gave up one point and took one of its partner's.
void expectSpin(const std::string &a, const std::string &b, bool forward, bool bListedFirst,
                const std::string &expectedA, const std::string &expectedB,
                bool exchanged = true) {
    SCOPED_TRACE("A (" + a + ") B (" + b + ")" + (forward ? " forward" : " backward") +
                 (bListedFirst ? ", B listed first" : ""));
    std::vector<std::vector<PointIndex>> polygons = {listOf(a), listOf(b)};
    if (bListedFirst) std::swap(polygons[0], polygons[1]);
    Host host(fixtures::meshOf(pairPositions(), polygons));
    const Mesh before = host.mesh();

    ASSERT_EQ(runCommand(host, forward), 0);

    const PolygonIndex indexA = bListedFirst ? 1 : 0;
    EXPECT_EQ(host.mesh().polygons[indexA].points, listOf(expectedA));
    EXPECT_EQ(host.mesh().polygons[1 - indexA].points, listOf(expectedB));
    EXPECT_TRUE(host.faults().empty()) << host.faults().front();
    EXPECT_EQ(host.doneCodes(), std::vector<EDError>{0});
    if (exchanged) {
        EXPECT_EQ(standin::checkSpinEdit(before, host.mesh(), {{0, 1}}, host.polPntsCallsPerPolygon()), "");
    }
}

struct SpinRow {
    const char *a;
    const char *b;
    bool forward;
    const char *expectedA;
    const char *expectedB;
    bool exchanged = true;  // each polygon gave up one point and took one of its partner's
};

TEST(Rewrite, PairsInBothDirectionsAndBothListOrders) {
    const SpinRow rows[] = {
        {"p q a", "q p b", true, "p b a", "q a b"},
        {"p q a", "q p b", false, "b q a", "a p b"},
        // The shared edge closes A's list.
        {"q a p", "q p b", true, "b a p", "q a b"},
        {"q a p", "q p b", false, "q a b", "a p b"},
        // Quads: A forward starts at a1 (index 2 of its new list), B at q; backward A starts at
        // q (index 1) and B at b2 (index 3).
        {"p q a1 a2", "q p b1 b2", true, "a1 a2 p b1", "q a1 b1 b2"},
        {"p q a1 a2", "q p b1 b2", false, "q a1 a2 b2", "b2 a2 p b1"},
        // The shared edge closes both lists: the triangles of the first rows, rotated.
        {"q a p", "p b q", true, "b a p", "a b q"},
        {"q a p", "p b q", false, "q a b", "p b a"},
        // A triangle with a quad: only the quad is rotated, each keeps its count.
        {"p q a", "q p b1 b2", true, "p b1 a", "q a b1 b2"},
        // Polygons running the same way along the edge each give up the edge's second point
        // in their own order: q, in both.
        {"p q a", "p q b", true, "p b a", "p a b"},
        // The corner beyond a two-point polygon's edge is one of the edge's own ends. Where the
        // partner takes it back into the slot it stood in, the partner's list stays; where it
        // would take it into the other end's slot, holding one point twice and losing a
        // corner, the pair is left as it is.
        {"p q", "q p b", true, "p b", "q p b", false},
        {"p q", "q p b", false, "b q", "q p b", false},
        {"q p a", "q p", true, "q p a", "q p", false},
        {"q p a", "q p", false, "q p a", "q p", false},
    };
    for (const SpinRow &row : rows) {
        for (bool bListedFirst : {false, true}) {
            expectSpin(row.a, row.b, row.forward, bListedFirst, row.expectedA, row.expectedB,
                       row.exchanged);
        }
    }
}

TEST(Rewrite, ForwardThenBackwardGivesTheListsBack) {
    struct Row {
        const char *a;
        const char *b;
        bool exact;  // triangles are never rotated
    };
    for (const Row row : {Row{"p q a", "q p b", true}, Row{"p q a1 a2", "q p b1 b2", false},
                          Row{"p q a", "q p b1 b2", false}}) {
        SCOPED_TRACE(std::string(row.a) + " / " + row.b);
        Host host(fixtures::meshOf(pairPositions(), {listOf(row.a), listOf(row.b)}));
        const Mesh original = host.mesh();
        ASSERT_EQ(runCommand(host, true), 0);
        ASSERT_NE(host.mesh(), original);
        ASSERT_EQ(runCommand(host, false), 0);
        for (PolygonIndex i = 0; i < 2; ++i) {
            const auto &now = host.mesh().polygons[i].points;
            const auto &was = original.polygons[i].points;
            if (row.exact) {
                EXPECT_EQ(now, was);
            } else {
                EXPECT_TRUE(isRotationOf(now, was));
            }
        }
        EXPECT_TRUE(host.faults().empty());
    }
}

TEST(Rewrite, StartCornerRoundsInThisBuildsGrouping) {
    // After the forward spin A's list is (p b1 a1 a2), a planar quad on a tilted plane whose
    // corners tie in exact arithmetic: the 32-bit build's grouping of sums picks a1, the
    // 64-bit grouping p.
    std::vector<Position> positions = pairPositions();
    positions[p] = {1.4, -1.3, -0.48999999999999994};
    positions[b1] = {0.2, -0.1, -0.009999999999999995};
    positions[a1] = {-1.7, 0.0, -0.51};
    positions[a2] = {0.0, -1.3, -0.9099999999999999};
    Host host(fixtures::meshOf(positions, {listOf("p q a1 a2"), listOf("q p b1 b2")}));
    ASSERT_EQ(runCommand(host, true), 0);
    const std::vector<PointIndex> &spun = host.mesh().polygons[0].points;
    if (moduletest::extendedX87Precision()) {
        // Sums kept at 64 bits between steps round differently, and the tie may go to any of
        // the four corners: the same quad, started at one of them.
        EXPECT_TRUE(isRotationOf(spun, listOf("p b1 a1 a2")));
    } else {
        EXPECT_EQ(spun, listOf(moduletest::POINTERS_32 ? "a1 a2 p b1" : "p b1 a1 a2"));
    }
}

TEST(Rewrite, StartCornerIsNeverTheReflexCornerWhateverTheRounding) {
    // After the forward spin A's list is (p b a1 a2 a3 a4), an L-shaped hexagon on a tilted
    // plane that starts at its reflex corner p. Its five convex corners tie up to rounding and
    // any of them may start the list; p scores about -2 pi against their 2 pi, which no
    // rounding can make up.
    enum : PointIndex { lp, lq, lb, la1, la2, la3, la4 };
    const std::vector<Position> positions = {
        {1.1, 1.3, 1.24}, {3.0, 3.0, -2.0}, {1.1, 2.6, 2.15}, {0.0, 2.6, 1.82},
        {0.0, 0.0, 0.0},  {2.2, 0.0, 0.66}, {2.2, 1.3, 1.57},
    };
    Host host(fixtures::meshOf(positions, {{lp, lq, la1, la2, la3, la4}, {lq, lp, lb}}));
    ASSERT_EQ(runCommand(host, true), 0);
    const std::vector<PointIndex> &spun = host.mesh().polygons[0].points;
    EXPECT_TRUE(isRotationOf(spun, {lp, lb, la1, la2, la3, la4}));
    EXPECT_NE(spun.front(), lp);
    EXPECT_EQ(host.mesh().polygons[1].points, (std::vector<PointIndex>{lq, la1, lb}));
    EXPECT_TRUE(host.faults().empty());
}

TEST(Rewrite, StartCornerCountsASpikeThatDoublesBackAsAHalfTurn) {
    // After the forward spin A's list is (h0 h1 h2 b h4 h5): b is the tip of a spike that runs
    // out from h2 and back to h4, at the same place, so that the outline turns back exactly at
    // b. In double arithmetic the cosine of that turn rounds to just below -1; counted as a half
    // turn, it leaves h1 and h5 the best corners, and h1 starts the list.
    enum : PointIndex { h0, h1, h2, sq, h4, h5, sb };
    const std::vector<Position> positions = {{1, 0, 0}, {2, 0, 0}, {2, 2, 0},    {3, 1, 0},
                                             {2, 2, 0}, {0, 0, 0}, {2.1, 2.2, 0}};
    Host host(fixtures::meshOf(positions, {{h0, h1, h2, sq, h4, h5}, {sq, h2, sb}}));
    ASSERT_EQ(runCommand(host, true), 0);
    EXPECT_EQ(host.mesh().polygons[0].points, (std::vector<PointIndex>{h1, h2, sb, h4, h5, h0}));
    EXPECT_EQ(host.mesh().polygons[1].points, (std::vector<PointIndex>{sq, h4, sb}));
    EXPECT_TRUE(host.faults().empty());
}

// ---- Which pairs the passes choose ---------------------------------------------------------

// Runs the command on `mesh` with its polygons listed in `order`, and gives the pairs spun, as
// indices into the unpermuted mesh, after checking the whole edited mesh.
std::vector<PolygonPair> spunPairs(const Mesh &mesh, const std::vector<PolygonIndex> &order,
                                   int symmetryMode, bool forward = true) {
    Mesh listed = mesh;
    for (std::size_t i = 0; i < order.size(); ++i) listed.polygons[i] = mesh.polygons[order[i]];
    HostSettings settings;
    settings.symmetryMode = symmetryMode;
    settings.logCalls = true;
    Host host(listed, settings);
    EXPECT_EQ(runCommand(host, forward), 0);
    EXPECT_TRUE(host.faults().empty());
    std::vector<PolygonPair> pairs;
    EXPECT_EQ(spinrules::spunPairsOf(host, pairs), "");
    EXPECT_EQ(standin::checkSpinEdit(listed, host.mesh(), pairs, host.polPntsCallsPerPolygon()), "");
    std::vector<PolygonPair> unpermuted;
    for (PolygonPair pair : pairs) {
        PolygonIndex a = order[pair.a];
        PolygonIndex b = order[pair.b];
        unpermuted.push_back({std::min(a, b), std::max(a, b)});
    }
    std::sort(unpermuted.begin(), unpermuted.end(),
              [](PolygonPair x, PolygonPair y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });
    return unpermuted;
}

std::vector<std::vector<PolygonIndex>> permutationsOf(PolygonIndex count) {
    std::vector<PolygonIndex> order(count);
    for (PolygonIndex i = 0; i < count; ++i) order[i] = i;
    std::vector<std::vector<PolygonIndex>> all;
    do all.push_back(order);
    while (std::next_permutation(order.begin(), order.end()));
    return all;
}

std::string describe(const std::vector<PolygonPair> &pairs) {
    std::string text;
    for (PolygonPair pair : pairs) text += "(" + std::to_string(pair.a) + " " + std::to_string(pair.b) + ")";
    return text;
}

// Three triangles in a row: 0 shares an edge with 1, 1 with 2; 0 and 2 share one point.
Mesh chainOfThree() {
    return fixtures::meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}},
                            {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}});
}

// A middle triangle 0 sharing one edge with each of 1 and 2, which share only a point.
Mesh star() {
    return fixtures::meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, -1, 0}, {1, 1, 0}},
                            {{0, 1, 2}, {1, 0, 3}, {2, 1, 4}});
}

TEST(Pairing, FirstUnpairedPartnerInListOrderWins) {
    for (const auto &order : permutationsOf(3)) {
        SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
        // The chain: the middle polygon (1) goes with the end listed first.
        const PolygonIndex firstEnd = *std::find_if(order.begin(), order.end(),
                                                    [](PolygonIndex i) { return i != 1; });
        EXPECT_EQ(describe(spunPairs(chainOfThree(), order, 0)),
                  describe({{std::min<PolygonIndex>(firstEnd, 1), std::max<PolygonIndex>(firstEnd, 1)}}));
        // The star: the middle goes with the outer polygon listed first, wherever it stands.
        const PolygonIndex firstOuter = *std::find_if(order.begin(), order.end(),
                                                      [](PolygonIndex i) { return i != 0; });
        EXPECT_EQ(describe(spunPairs(star(), order, 0)), describe({{0, firstOuter}}));
    }
}

// P (0) shares an edge e1-e2 with Q (1) whose points have the given x, and an edge off that
// plane with R (2); Q and R share a point only. Every other point has x > 0.
Mesh planeTriple(double x1, double x2) {
    return fixtures::meshOf({{x1, 0, 0}, {x2, 1, 0}, {1, 0.5, 0}, {2, -1, 0}, {2, 1, 0}},
                            {{0, 1, 2}, {1, 0, 3}, {2, 1, 4}});
}

TEST(SharedEdge, ExactlyOneEdgeQualifies) {
    const std::vector<Position> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                          {2, 0, 0}, {2, 1, 0}, {-1, 0, 0}};
    struct Row {
        const char *name;
        std::vector<PointIndex> a;
        std::vector<PointIndex> b;
        bool spun;
    };
    const Row rows[] = {
        {"quads sharing one edge", {0, 1, 2, 3}, {1, 4, 5, 2}, true},
        {"the edge closes B's list", {0, 1, 2, 3}, {2, 4, 5, 1}, true},
        {"quads sharing diagonal corners", {0, 1, 2, 3}, {0, 4, 2, 5}, false},
        {"three shared points", {0, 1, 2, 3}, {2, 1, 0, 4}, false},
        {"one shared point", {0, 1, 2}, {2, 4, 5}, false},
        {"the same polygon twice", {0, 1, 2}, {0, 1, 2}, false},
        {"no shared point", {0, 1, 3}, {2, 4, 5}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Mesh mesh = fixtures::meshOf(square, {row.a, row.b});
        const std::vector<PolygonPair> expected =
            row.spun ? std::vector<PolygonPair>{{0, 1}} : std::vector<PolygonPair>{};
        EXPECT_EQ(describe(spunPairs(mesh, {0, 1}, 0)), describe(expected));
        EXPECT_EQ(describe(spunPairs(mesh, {1, 0}, 0)), describe(expected));
    }
}

TEST(Pairing, EdgesInTheSymmetryPlaneWaitForThePlainPass) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double x1;
        double x2;
        bool inPlane;
    };
    // Only exactly zero lies in the plane: no tolerance, however small the coordinate.
    const Row rows[] = {{0.0, 0.0, true},      {-0.0, -0.0, true}, {0.0, -0.0, true},
                        {1e-9, 0.0, false},    {0.0, 1e-9, false}, {1e-12, 0.0, false},
                        {0.0, -1e-300, false}, {0.0, nan, false},  {nan, nan, false}};
    for (const Row &row : rows) {
        for (int symmetryMode : {0, 1, 2}) {
            for (const auto &order : permutationsOf(3)) {
                std::ostringstream trace;
                trace << "x " << row.x1 << " " << row.x2 << ", symmetry " << symmetryMode
                      << ", order " << order[0] << order[1] << order[2];
                SCOPED_TRACE(trace.str());
                // Only symmetry mode 1 runs the symmetry-plane pass, where P can go only with R.
                PolygonIndex partner = *std::find_if(order.begin(), order.end(),
                                                     [](PolygonIndex i) { return i != 0; });
                if (symmetryMode == 1 && row.inPlane) partner = 2;
                EXPECT_EQ(describe(spunPairs(planeTriple(row.x1, row.x2), order, symmetryMode)),
                          describe({{0, partner}}));
            }
        }
    }
}

TEST(Pairing, InPlanePairIsSpunInThePlainPass) {
    Mesh pair = planeTriple(0.0, 0.0);
    pair.polygons.pop_back();
    EXPECT_EQ(describe(spunPairs(pair, {0, 1}, 1)), describe({{0, 1}}));
}

TEST(Pairing, SecondActivationOffersEveryPolygonAgain) {
    Host host(chainOfThree());
    ASSERT_EQ(runCommand(host, true), 0);
    const Mesh afterFirst = host.mesh();
    ASSERT_EQ(runCommand(host, true), 0);
    // Polygons 0 and 1 were spun the first time; the second time they are spun again.
    EXPECT_NE(host.mesh().polygons[0].points, afterFirst.polygons[0].points);
    EXPECT_NE(host.mesh().polygons[1].points, afterFirst.polygons[1].points);
    EXPECT_TRUE(host.faults().empty());
}

// ---- The mirrored half turns the other way -------------------------------------------------

TEST(Symmetry, PairsReachingIntoNegativeXTurnTheOtherWay) {
    struct Row {
        const char *where;
        PointIndex point;
        double x;
        bool negative;
    };
    const Row rows[] = {
        {"B's corner", b1, -1.0, true},     {"A's corner", a1, -1e-300, true},
        {"a shared point", q, -3.0, true},  {"-0.0 on a corner", b1, -0.0, false},
        {"NaN on a corner", b1, std::numeric_limits<double>::quiet_NaN(), false},
        {"all at x >= 0", b1, 0.0, false},
    };
    for (const Row &row : rows) {
        for (int symmetryMode : {0, 1}) {
            for (bool forward : {true, false}) {
                SCOPED_TRACE(std::string(row.where) + ", symmetry " + std::to_string(symmetryMode) +
                             (forward ? " +" : " -"));
                std::vector<Position> positions = {{1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {0, 0, 0}, {0.5, 0.5, 0}, {0, 0, 0}};
                positions[row.point][0] = row.x;
                HostSettings settings;
                settings.symmetryMode = symmetryMode;
                Host host(fixtures::meshOf(positions, {listOf("p q a"), listOf("q p b")}), settings);
                ASSERT_EQ(runCommand(host, forward), 0);
                const bool spunForward = forward != (symmetryMode != 0 && row.negative);
                EXPECT_EQ(host.mesh().polygons[0].points, listOf(spunForward ? "p b a" : "b q a"));
                EXPECT_EQ(host.mesh().polygons[1].points, listOf(spunForward ? "q a b" : "a p b"));
            }
        }
    }
}

}  // namespace
