// Running out of memory inside the host must neither crash it nor pass off partial work.
#include "host/activation.h"
#include "standin/host.h"
#include "standin/mesh_check.h"
#include "tests/engine/alloc_failure.h"
#include "tests/support/fixtures.h"
#include "tests/support/random_mesh.h"

#include <gtest/gtest.h>

namespace {

int activate(standin::Host &host, bool forward) {
    return host.runInActivation([&](GlobalFunc *global, MeshEditBegin *begin) {
        return runActivation(MESH_EDIT_VERSION, global, reinterpret_cast<void *>(begin), nullptr, forward);
    });
}

standin::Mesh patch(unsigned seed) {
    std::mt19937 random(seed);
    fixtures::RandomMeshOptions options;
    options.columns = 12;
    options.rows = 10;
    options.selectedShare = 1.0;
    return fixtures::randomMesh(random, options);
}

TEST(AllocationFailure, ListThatCannotGrowFailsTheScanAndChangesNothing) {
    const standin::Mesh mesh = patch(3);
    standin::Host host(mesh);
    {
        enginetest::AllocationFailure failure(0);
        EXPECT_EQ(activate(host, true), 0);
        EXPECT_GT(failure.refused(), 0u);
    }
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0].text, "polyScan() failed");
    EXPECT_EQ(host.doneCodes(), std::vector<EDError>{5});
    EXPECT_EQ(host.mesh(), mesh);
    EXPECT_TRUE(host.faults().empty());
    EXPECT_EQ(activationState.polys.entries, nullptr);  // nothing kept for later
}

TEST(AllocationFailure, PassesWithoutTheirIndexSpinTheSamePairs) {
    const standin::Mesh mesh = patch(5);
    standin::Host reference(mesh);
    ASSERT_EQ(activate(reference, true), 0);
    ASSERT_NE(reference.mesh(), mesh);

    // The list needs a handful of allocations; beyond them the index and the candidate lists
    // are refused, one allocation later each round, until nothing is refused any more.
    std::size_t refused = 1;
    std::size_t roundsWithoutIndex = 0;
    for (std::size_t allowed = 1; refused > 0; ++allowed) {
        SCOPED_TRACE(allowed);
        standin::Host host(mesh);
        {
            enginetest::AllocationFailure failure(allowed);
            EXPECT_EQ(activate(host, true), 0);
            refused = failure.refused();
        }
        if (!host.messages().empty()) {
            // The list itself could not grow: reported, nothing changed.
            EXPECT_EQ(host.messages()[0].text, "polyScan() failed");
            EXPECT_EQ(host.mesh(), mesh);
            continue;
        }
        if (refused > 0) ++roundsWithoutIndex;
        EXPECT_EQ(host.mesh(), reference.mesh());
        EXPECT_TRUE(host.faults().empty());
    }
    EXPECT_GT(roundsWithoutIndex, 2u);
}

}  // namespace
