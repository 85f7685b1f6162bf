// The module's pairing passes against the plain whole-list walk: on seeded random meshes both
// must edit the mesh identically, call for call, and every spin must follow the spin rule.
#include "tests/engine/activation_properties.h"
#include "tests/support/random_mesh.h"

#include <gtest/gtest.h>

namespace {

TEST(PairingOracle, RandomMeshesEditExactlyAsTheWholeListWalk) {
    for (unsigned seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        fixtures::RandomMeshOptions options;
        options.columns = 3 + static_cast<int>(random() % 6);
        options.rows = 2 + static_cast<int>(random() % 5);
        options.acrossSymmetryPlane = seed % 2 == 0;
        options.withUvMaps = seed % 3 == 0;
        enginetest::Scenario scenario;
        scenario.mesh = fixtures::randomMesh(random, options);
        scenario.settings.symmetryMode =
            static_cast<int>(seed % 4 == 0 ? 1 : seed % 4 == 2 ? 0 : random() % 3);
        scenario.forward = seed % 5 < 3;

        std::vector<spinrules::PolygonPair> spun;
        ASSERT_EQ(enginetest::checkActivation(scenario, &spun), "");
        EXPECT_FALSE(spun.empty());
    }
}

}  // namespace
