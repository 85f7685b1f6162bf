// The start corner of rewritten polygons, in the grouping of sums that this engine was built
// with: the program runs once per grouping.
#include "spin/start_corner.h"
#include "standin/host.h"
#include "tests/engine/engine_support.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using fixtures::Position;

// chooseStartCorner over a polygon whose points are `positions`, in that order.
int startCornerOf(const std::vector<Position> &positions) {
    std::vector<standin::PointIndex> ring;
    for (std::size_t i = 0; i < positions.size(); ++i) ring.push_back(static_cast<standin::PointIndex>(i));
    standin::Host host(fixtures::meshOf(positions, {ring}));
    int corner = -2;
    enginetest::inEdit(host, [&] {
        std::vector<LWPntID> ids;
        for (standin::PointIndex i : ring) ids.push_back(standin::Host::pointId(i));
        corner = chooseStartCorner(ids.data(), static_cast<int>(ids.size()));
    });
    EXPECT_TRUE(host.faults().empty());
    return corner;
}

TEST(StartCorner, ChoosesTheFirstBestConvexCorner) {
    struct Row {
        const char *name;
        std::vector<Position> positions;
        int corner;
    };
    const Row rows[] = {
        {"square, all corners equal", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 0},
        {"L hexagon from its reflex corner",
         {{1, 1, 0}, {1, 2, 0}, {0, 2, 0}, {0, 0, 0}, {2, 0, 0}, {2, 1, 0}}, 1},
        {"L hexagon reversed, reflex corner last",
         {{2, 1, 0}, {2, 0, 0}, {0, 0, 0}, {0, 2, 0}, {1, 2, 0}, {1, 1, 0}}, 0},
        {"straight corner 0", {{1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 0, 0}}, 1},
        {"all points on a line", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0},
        {"zero-length edge", {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, 2},
        {"non-planar quad", {{0, 0, 0}, {1, 0, 0.3}, {1, 1, 0}, {0, 1, 0.5}}, 3},
        // A spike that doubles back on itself at corner 3: the cosine of that turn rounds to
        // just below -1, and must still count as a half turn.
        {"spike doubling back",
         {{1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {2.1, 2.2, 0}, {2, 2, 0}, {0, 0, 0}}, 1},
        {"all points equal", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 0},
        {"a NaN coordinate", {{0, 0, 0}, {1, 0, 0}, {1, std::numeric_limits<double>::quiet_NaN(), 0}, {0, 1, 0}}, 0},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(startCornerOf(row.positions), row.corner) << row.name;
    }
}

TEST(StartCorner, RoundingOfEachGroupingSettlesTiesOnATiltedPlane) {
    // A planar quad on the plane z = 0.3x + 0.7y: its corners tie in exact arithmetic, and the
    // two groupings round their way to different winners.
    const std::vector<Position> quad = {{1.4, -1.3, -0.48999999999999994},
                                        {0.2, -0.1, -0.009999999999999995},
                                        {-1.7, 0.0, -0.51},
                                        {0.0, -1.3, -0.9099999999999999}};
    EXPECT_EQ(startCornerOf(quad), X87_SUM_GROUPING ? 2 : 0);
}

// The start corner worked out step by step on one table of positions, edges and normals, in
// either grouping of sums: the plainest way to write it, which the engine's own arithmetic must
// match bit for bit.
int plainStartCorner(const std::vector<Position> &positions, bool x87Grouping) {
    const int n = static_cast<int>(positions.size());
    std::vector<std::array<double, 3>> w(static_cast<std::size_t>(n) + 1);
    auto scale = [](std::array<double, 3> &v, double squaredLength) {
        const double length = std::sqrt(squaredLength);
        if (length > 0.0) {
            const double r = 1.0 / length;
            v = {v[0] * r, v[1] * r, v[2] * r};
        } else {
            v = {0.0, 0.0, 0.0};
        }
    };
    for (int i = 0; i < n; ++i) w[i + 1] = positions[i];
    w[0] = w[n];
    for (int i = 0; i < n; ++i) {
        w[i] = {w[i + 1][0] - w[i][0], w[i + 1][1] - w[i][1], w[i + 1][2] - w[i][2]};
        scale(w[i], (w[i][0] * w[i][0] + w[i][1] * w[i][1]) + w[i][2] * w[i][2]);
    }
    w[n] = w[0];
    std::array<double, 3> s = {0.0, 0.0, 0.0};
    for (int i = 0; i < n; ++i) {
        const std::array<double, 3> a = w[i], b = w[i + 1];
        const double d = x87Grouping ? (a[2] * b[2] + a[0] * b[0]) + a[1] * b[1]
                                          : (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2];
        const double angle = std::acos(d < -1.0 ? -1.0 : (d > 1.0 ? 1.0 : d));
        std::array<double, 3> normal = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                        a[0] * b[1] - a[1] * b[0]};
        scale(normal, x87Grouping
                          ? (normal[2] * normal[2] + normal[1] * normal[1]) + normal[0] * normal[0]
                          : (normal[0] * normal[0] + normal[1] * normal[1]) + normal[2] * normal[2]);
        w[i] = normal;
        s = {s[0] + normal[0] * angle, s[1] + normal[1] * angle, s[2] + normal[2] * angle};
    }
    double best = 0.0;
    int index = 0;
    for (int i = 0; i < n; ++i) {
        const double score = x87Grouping ? (s[2] * w[i][2] + s[0] * w[i][0]) + s[1] * w[i][1]
                                              : (w[i][0] * s[0] + w[i][1] * s[1]) + w[i][2] * s[2];
        if (score > best) {
            best = score;
            index = i;
        }
    }
    return index;
}

// Polygons whose corners tie in exact arithmetic (planar, on tilted planes, on a grid of
// decimals), general ones, and degenerate ones: the engine picks the corner the plain steps pick.
TEST(StartCorner, MatchesThePlainStepsOnRandomPolygons) {
    std::mt19937 random(4242);
    auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    auto decimal = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random) / 10.0;
    };
    std::vector<std::vector<Position>> polygons;
    for (int round = 0; round < 600; ++round) {
        const int n = 4 + round % 6;
        std::vector<Position> planar, general, degenerate;
        // Around a centre at increasing angles, on the plane z = a x + b y: convex or star-shaped.
        const double a = decimal(-9, 9), b = decimal(-9, 9);
        std::vector<double> angles;
        for (int i = 0; i < n; ++i) angles.push_back(uniform(0.0, 6.283185307179586));
        std::sort(angles.begin(), angles.end());
        if (round % 2) std::reverse(angles.begin(), angles.end());
        for (double angle : angles) {
            const double radius = round % 3 ? 1.0 : decimal(3, 20);
            const double x = std::round(10 * radius * std::cos(angle)) / 10;
            const double y = std::round(10 * radius * std::sin(angle)) / 10;
            planar.push_back({x, y, a * x + b * y});
        }
        for (int i = 0; i < n; ++i) {
            general.push_back({uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)});
        }
        // Repeated points, points on a line, extreme magnitudes and undefined coordinates.
        degenerate = general;
        degenerate[1] = degenerate[0];
        const Position from = degenerate[2], to = degenerate[3];
        degenerate[n - 1] = {(from[0] + to[0]) / 2, (from[1] + to[1]) / 2, (from[2] + to[2]) / 2};
        const double extremes[] = {1e-300, 1e300, 1e154, std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(), -0.0};
        degenerate[2][round % 3] = extremes[round % 6];
        polygons.push_back(planar);
        polygons.push_back(general);
        polygons.push_back(degenerate);
    }
    std::vector<Position> large;
    for (int i = 0; i < MAX_POLY_POINTS; ++i) {
        const double angle = 6.283185307179586 * i / MAX_POLY_POINTS;
        large.push_back({std::round(100 * std::cos(angle)) / 10, std::round(100 * std::sin(angle)) / 10, 0.3});
    }
    polygons.push_back(large);

    std::vector<Position> points;
    std::vector<std::vector<standin::PointIndex>> lists;
    for (const auto &polygon : polygons) {
        std::vector<standin::PointIndex> list;
        for (const Position &p : polygon) {
            list.push_back(static_cast<standin::PointIndex>(points.size()));
            points.push_back(p);
        }
        lists.push_back(list);
    }
    standin::Host host(fixtures::meshOf(points, lists));
    int settledByRounding = 0;
    enginetest::inEdit(host, [&] {
        for (std::size_t k = 0; k < polygons.size(); ++k) {
            std::vector<LWPntID> ids;
            for (standin::PointIndex i : lists[k]) ids.push_back(standin::Host::pointId(i));
            const int expected = plainStartCorner(polygons[k], X87_SUM_GROUPING);
            settledByRounding += expected != plainStartCorner(polygons[k], !X87_SUM_GROUPING);
            ASSERT_EQ(chooseStartCorner(ids.data(), static_cast<int>(ids.size())), expected)
                << "polygon " << k << " of " << ids.size() << " points";
        }
    });
    EXPECT_TRUE(host.faults().empty());
    // The planar polygons are there for their ties: the last bits of the sums must settle many
    // of them, or they test nothing.
    EXPECT_GT(settledByRounding, 100);
}

TEST(StartCorner, Normalize3ScalesToUnitOrZero) {
    double v[3] = {3.0, 0.0, 4.0};
    normalize3(v);
    EXPECT_DOUBLE_EQ(v[0], 0.6);
    EXPECT_DOUBLE_EQ(v[2], 0.8);
    double zero[3] = {0.0, -0.0, 0.0};
    normalize3(zero);
    EXPECT_EQ(std::signbit(zero[1]), false);
    double undefined[3] = {std::numeric_limits<double>::quiet_NaN(), 1.0, 1.0};
    normalize3(undefined);
    EXPECT_EQ(undefined[0], 0.0);
    EXPECT_EQ(undefined[1], 0.0);
}

}  // namespace
