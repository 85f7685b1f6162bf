// The module's pairing passes against the plain whole-list walk: on seeded random meshes both
// must edit the mesh identically, call for call.
#include "host/activation.h"
#include "standin/host.h"
#include "standin/mesh_check.h"
#include "tests/engine/oracle.h"
#include "tests/support/random_mesh.h"

#include <gtest/gtest.h>

namespace {

struct Edit {
    standin::Mesh mesh;
    std::vector<std::string> meshChangingCalls;
};

Edit runWith(const standin::Mesh &mesh, int symmetryMode, bool forward, bool useOracle) {
    standin::HostSettings settings;
    settings.symmetryMode = symmetryMode;
    settings.logCalls = true;
    standin::Host host(mesh, settings);
    host.runInActivation([&](GlobalFunc *global, MeshEditBegin *begin) {
        if (useOracle) {
            oracleActivation(global, begin, forward);
            return 0;
        }
        return runActivation(MESH_EDIT_VERSION, global, reinterpret_cast<void *>(begin), nullptr, forward);
    });
    EXPECT_TRUE(host.faults().empty()) << host.faults().front();
    return {host.mesh(), host.meshChangingCalls()};
}

TEST(PairingOracle, RandomMeshesEditExactlyAsTheWholeListWalk) {
    for (unsigned seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        fixtures::RandomMeshOptions options;
        options.columns = 3 + static_cast<int>(random() % 6);
        options.rows = 2 + static_cast<int>(random() % 5);
        options.acrossSymmetryPlane = seed % 2 == 0;
        options.withUvMaps = seed % 3 == 0;
        const standin::Mesh mesh = fixtures::randomMesh(random, options);
        const int symmetryMode = static_cast<int>(seed % 4 == 0 ? 1 : seed % 4 == 2 ? 0 : random() % 3);
        const bool forward = seed % 5 < 3;

        const Edit module = runWith(mesh, symmetryMode, forward, false);
        const Edit oracle = runWith(mesh, symmetryMode, forward, true);
        ASSERT_EQ(module.meshChangingCalls, oracle.meshChangingCalls);
        ASSERT_EQ(module.mesh, oracle.mesh);
        EXPECT_FALSE(module.meshChangingCalls.empty());
    }
}

}  // namespace
