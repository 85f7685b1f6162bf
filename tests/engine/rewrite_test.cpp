// The rewrite of one pair, called directly: the order in which the edge's ends and the two
// polygons are handed over must not matter.
#include "spin/rewrite.h"
#include "standin/host.h"
#include "standin/mesh_check.h"
#include "tests/engine/engine_support.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

namespace {

using standin::Host;
using standin::Mesh;
using standin::PointIndex;

// Each call builds its own host from the same mesh, so one run's rewrite can't affect the next.
// The polygons are chosen by swapPolygons and the edge's ends by p and q, so one pair can be
// handed over in four ways.
Mesh spunDirectly(const Mesh &mesh, PointIndex p, PointIndex q, bool swapPolygons, bool forward) {
    Host host(mesh);
    bool spun = false;
    enginetest::inEdit(host, [&] {
        const LWPolID a = Host::polygonId(swapPolygons ? 1 : 0);
        const LWPolID b = Host::polygonId(swapPolygons ? 0 : 1);
        spun = spinSharedEdge(a, b, Host::pointId(p), Host::pointId(q), forward);
    });
    EXPECT_TRUE(spun);
    EXPECT_TRUE(host.faults().empty());
    // The pair is named {0, 1} even when the ids went in swapped, since the result must be a valid
    // spin of the same two polygons either way.
    EXPECT_EQ(standin::checkSpinEdit(mesh, host.mesh(), {{0, 1}}, host.polPntsCallsPerPolygon()), "");
    return host.mesh();
}

TEST(Rewrite, OrderOfTheEdgesEndsAndOfThePolygonsChangesNothing) {
    // Points 0 and 1 end the shared edge.
    const std::vector<fixtures::Position> positions = {
        {0, 0, 0}, {-3, -4, -1}, {3, 4, 2}, {-3, -3, 3}, {-1, 0, -2}, {-4, 4, 4}};
    const std::vector<std::vector<std::vector<PointIndex>>> pairs = {
        {{0, 1, 2}, {1, 0, 4}},
        {{1, 2, 0}, {1, 0, 4}},
        {{0, 1, 2, 3}, {1, 0, 4, 5}},
        {{0, 1, 2}, {1, 0, 4, 5}},
        {{0, 1, 2}, {0, 1, 4}},
        // The edge at the last pair of slots before the closing one.
        {{2, 0, 1}, {1, 0, 4}},
        {{2, 3, 0, 1}, {1, 0, 4, 5}},
    };
    for (const auto &lists : pairs) {
        const Mesh mesh = fixtures::meshOf(positions, lists);
        for (bool forward : {true, false}) {
            SCOPED_TRACE(testing::PrintToString(lists) + (forward ? " forward" : " backward"));
            const Mesh reference = spunDirectly(mesh, 0, 1, false, forward);
            EXPECT_EQ(spunDirectly(mesh, 1, 0, false, forward), reference);
            EXPECT_EQ(spunDirectly(mesh, 0, 1, true, forward), reference);
            EXPECT_EQ(spunDirectly(mesh, 1, 0, true, forward), reference);
        }
    }
}

}  // namespace
