// The start corner of rewritten polygons, in the grouping of sums that this engine was built
// with: the program runs once per grouping.
#include "spin/start_corner.h"
#include "standin/host.h"
#include "tests/engine/engine_support.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
