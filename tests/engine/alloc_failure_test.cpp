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

// A honeycomb of `columns` x `rows` hexagons, each row shifted by half a hexagon against the
// one below, so that every hexagon shares one edge with each of its up to six neighbours.
standin::Mesh hexagonGrid(int columns, int rows) {
    const int width = 2 * columns + 2;  // points in a row
    std::vector<fixtures::Position> points;
    for (int row = 0; row <= rows; ++row) {
        for (int x = 0; x < width; ++x) points.push_back({double(x), double(row), 0.0});
    }
    auto at = [&](int x, int row) { return static_cast<standin::PointIndex>(row * width + x); };
    std::vector<std::vector<standin::PointIndex>> hexagons;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const int x = 2 * column + row % 2;
            hexagons.push_back({at(x, row), at(x + 1, row), at(x + 2, row), at(x + 2, row + 1),
                                at(x + 1, row + 1), at(x, row + 1)});
        }
    }
    return fixtures::meshOf(points, hexagons);
}

// What an activation that was refused memory may leave: either the scan failed, with its
// message and the mesh as it was, or the passes ran to their end and made the edit they make
// with all memory granted. True for the first.
bool expectFailedScanOrTheUnrefusedEdit(const standin::Host &host, const standin::Mesh &before,
                                        const standin::Mesh &unrefused) {
    EXPECT_TRUE(host.faults().empty()) << host.faults().front();
    if (!host.messages().empty()) {
        EXPECT_EQ(host.messages().size(), 1u);
        EXPECT_EQ(host.messages()[0].text, "polyScan() failed");
        EXPECT_EQ(host.doneCodes(), std::vector<EDError>{EDIT_ABORT});
        EXPECT_EQ(host.mesh(), before);
        return true;
    }
    EXPECT_EQ(host.doneCodes(), std::vector<EDError>{EDIT_KEEP});
    EXPECT_EQ(host.mesh(), unrefused);
    return false;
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
        // Where the list itself could not grow, the scan failed.
        if (expectFailedScanOrTheUnrefusedEdit(host, mesh, reference.mesh())) continue;
        if (refused > 0) ++roundsWithoutIndex;
    }
    EXPECT_GT(roundsWithoutIndex, 2u);
}

TEST(AllocationFailure, SingleRefusedAllocationStillSpinsTheSamePairs) {
    // Memory runs short for a moment: one allocation is refused and every later one granted,
    // the first, the second, ... in turn, until the activation makes no more. Storage that gave
    // up once must stay given up, and a half-built index must never be used.
    struct Row {
        const char *name;
        standin::Mesh mesh;
        int symmetryMode;
    };
    const Row rows[] = {
        {"hexagons", hexagonGrid(20, 10), 0},
        {"hexagons, symmetry", hexagonGrid(20, 10), 1},
        {"patch 3", patch(3), 0},
        {"patch 5, symmetry", patch(5), 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        standin::HostSettings settings;
        settings.symmetryMode = row.symmetryMode;
        standin::Host reference(row.mesh, settings);
        ASSERT_EQ(activate(reference, true), 0);
        ASSERT_NE(reference.mesh(), row.mesh);

        std::size_t refused = 1;
        std::size_t failedScans = 0;
        std::size_t completed = 0;
        for (std::size_t allowed = 0; refused > 0; ++allowed) {
            SCOPED_TRACE(allowed);
            standin::Host host(row.mesh, settings);
            {
                enginetest::AllocationFailure failure(allowed, enginetest::Refusal::NextOnly);
                EXPECT_EQ(activate(host, true), 0);
                refused = failure.refused();
            }
            EXPECT_LE(refused, 1u);
            if (expectFailedScanOrTheUnrefusedEdit(host, row.mesh, reference.mesh())) {
                ++failedScans;
            } else if (refused > 0) {
                ++completed;
            }
        }
        // The list is reserved before the scan from the selected count; a refused reservation
        // leaves it to grow as it fills, so no single refusal fails the scan. The refusals that
        // met the storage of the passes still left a sound edit.
        EXPECT_EQ(failedScans, 0u);
        EXPECT_GT(completed, 2u);
    }
}

}  // namespace
