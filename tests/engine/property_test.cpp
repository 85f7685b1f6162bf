// Properties of every activation on seeded random meshes with everything a modeller's mesh can
// hold: random winding, NaN and infinite coordinates, -0.0 on the symmetry plane, collinear
// corners, zero-length edges, points listed twice, polygons of 0 to 2 points and of 1024 and
// more, polygons sharing three points or more; random UV maps, symmetry and selection modes,
// selections and both commands. activation_properties.h says what is checked.
#include "tests/engine/activation_properties.h"
#include "tests/support/fixtures.h"
#include "tests/support/random_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using enginetest::Scenario;

// How the activations of one test ended, so that a test whose seeds stopped reaching a path
// fails instead of passing on nothing.
struct Coverage {
    std::map<std::string, int> ends;  // by message, "" for the passes
    int spunPairs = 0;
    int spunTwoPointPairs = 0;
    int spunWithRepeatedPoint = 0;  // pairs with a polygon that lists a point twice
    int spunOf1024Points = 0;
};

Scenario scenarioOf(unsigned seed, int bigPolygons) {
    std::mt19937 random(seed);
    auto chance = [&](unsigned oneIn) { return random() % oneIn == 0; };
    fixtures::NastyMeshOptions options;
    options.columns = 2 + static_cast<int>(random() % 6);
    options.rows = 1 + static_cast<int>(random() % 5);
    options.acrossSymmetryPlane = !chance(3);
    options.oddCoordinates = !chance(3);
    options.degenerateCorners = !chance(2);
    options.duplicatePoints = !chance(2);
    options.overlaps = !chance(2);
    options.tinyPolygons = chance(3);
    options.bigPolygons = bigPolygons;
    options.uvMaps = static_cast<int>(random() % 4);
    options.perPolygonUvs = !chance(3);
    options.otherMaps = static_cast<int>(random() % 4);

    Scenario scenario;
    scenario.mesh = fixtures::nastyMesh(random, options);
    const int symmetryModes[] = {0, 1, 1, 2, -1};
    scenario.settings.symmetryMode = symmetryModes[random() % 5];
    if (chance(10)) scenario.settings.selectionMode = chance(2) ? 0 : 2;
    if (chance(10)) {
        // Fewer than two polygons selected.
        const std::size_t keep = random() % 2;
        for (std::size_t i = 0; i < scenario.mesh.polygons.size(); ++i) {
            scenario.mesh.polygons[i].selected = i < keep;
        }
    }
    return scenario;
}

void checkBothCommands(Scenario scenario, unsigned seed, Coverage &coverage) {
    for (bool forward : {true, false}) {
        scenario.forward = forward;
        std::vector<standin::PolygonPair> pairs;
        ASSERT_EQ(enginetest::checkActivation(scenario, &pairs), "")
            << "seed " << seed << (forward ? " +" : " -");
        coverage.ends[enginetest::expectedEnd(scenario).message]++;
        coverage.spunPairs += static_cast<int>(pairs.size());
        if (!enginetest::spinEditCheckApplies(scenario.mesh, pairs)) ++coverage.spunTwoPointPairs;
        for (const standin::PolygonPair &pair : pairs) {
            for (standin::PolygonIndex index : {pair.a, pair.b}) {
                std::vector<standin::PointIndex> list = scenario.mesh.polygons[index].points;
                std::sort(list.begin(), list.end());
                if (std::adjacent_find(list.begin(), list.end()) != list.end())
                    ++coverage.spunWithRepeatedPoint;
                if (list.size() == MAX_POLY_POINTS) ++coverage.spunOf1024Points;
            }
        }
    }
}

TEST(Properties, NastyMeshesWithBothCommands) {
    Coverage coverage;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        checkBothCommands(scenarioOf(seed, 0), seed, coverage);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(coverage.ends[""], 250);
    EXPECT_GT(coverage.ends["Select polygon pairs."], 10);
    EXPECT_GT(coverage.ends["Must be in poly select mode"], 10);
    EXPECT_GT(coverage.spunPairs, 2000);
    EXPECT_GT(coverage.spunTwoPointPairs, 5);
    EXPECT_GT(coverage.spunWithRepeatedPoint, 50);
}

TEST(Properties, PolygonsOf1024PointsAndMore) {
    Coverage coverage;
    for (unsigned seed = 1001; seed <= 1024; ++seed) {
        checkBothCommands(scenarioOf(seed, 1 + static_cast<int>(seed % 2)), seed, coverage);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(coverage.spunPairs, 100);
    EXPECT_GT(coverage.spunOf1024Points, 5);
}

// A quad whose polyInfo record lists only its first three points, beside a triangle that shares
// the closing edge of that shorter list (and no edge of the quad's full list).
Scenario cutQuadBesideTriangle(bool quadFirst) {
    Scenario scenario;
    scenario.mesh = fixtures::meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {-1, 0.5, 0}},
                                     {{0, 1, 2, 3}, {2, 0, 4}});
    if (!quadFirst) std::swap(scenario.mesh.polygons[0], scenario.mesh.polygons[1]);
    scenario.settings.pointCountOverrides[quadFirst ? 0 : 1] = 3;
    return scenario;
}

// Scenarios kept because they once broke a property, and the selections that crowd the passes'
// storage most.
TEST(Properties, KeptCases) {
    struct Case {
        std::string name;
        Scenario scenario;
    };
    std::vector<Case> cases = {
        // The pairing index once took the scan's lists while the shared-edge test reads those
        // of polyInfo, and missed the pair when the cut polygon came first; the plain passes
        // spin it in either list order.
        {"polyInfo cuts a polygon short, listed first", cutQuadBesideTriangle(true)},
        {"polyInfo cuts a polygon short, listed second", cutQuadBesideTriangle(false)},
    };
    // Two big polygons whose points outgrow the index's room at once, and edges of so many
    // polygons that their pairs come near the number of edges.
    for (fixtures::NamedMesh &selection : fixtures::crowdedSelections()) {
        Scenario scenario;
        scenario.mesh = std::move(selection.mesh);
        cases.push_back({selection.name, std::move(scenario)});
    }
    for (const Case &c : cases) {
        for (bool forward : {true, false}) {
            Scenario scenario = c.scenario;
            scenario.forward = forward;
            EXPECT_EQ(enginetest::checkActivation(scenario), "")
                << c.name << (forward ? " +" : " -");
        }
    }
}

}  // namespace
