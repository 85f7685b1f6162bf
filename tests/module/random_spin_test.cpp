// Both commands of this build's module file on seeded random meshes, with NaN and infinite
// coordinates, points listed twice, polygons of 2 and of 1024 points and more: every edit keeps
// to the rules of a spin (tests/support/spin_rules.h) and every activation ends its edit once.
// The engine's property tests measure the same edits against the plain passes; this one runs
// in every build, so that each compiler, each arithmetic (the 32-bit build at both x87
// precisions) and 4-byte identifiers are held to the rules too.
#include "tests/module/module_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/random_mesh.h"
#include "tests/support/spin_rules.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using standin::Host;
using standin::HostSettings;
using standin::Mesh;

// The first rule the edit breaks, or an empty text.
std::string checkEdit(const Mesh &before, const HostSettings &settings, bool forward,
                      const Host &host) {
    if (!host.faults().empty()) return "host fault: " + host.faults().front();
    const auto selected = std::count_if(before.polygons.begin(), before.polygons.end(),
                                        [](const standin::Polygon &p) { return p.selected; });
    if (selected < 2) {
        if (host.doneCodes() != std::vector<EDError>{5} || host.messages().size() != 1) {
            return "fewer than two selected, but no message and abort";
        }
        return host.mesh() == before ? "" : "the mesh changed after the message";
    }
    if (host.doneCodes() != std::vector<EDError>{0} || !host.messages().empty()) {
        return "the edit did not end once with code 0, or a message was shown";
    }
    std::vector<standin::PolygonPair> pairs;
    if (std::string problem = spinrules::spunPairsOf(host, pairs); !problem.empty()) return problem;
    if (std::string problem = spinrules::checkUnspunUnchanged(before, host.mesh(), pairs);
        !problem.empty()) {
        return problem;
    }
    return spinrules::checkSpins(before, settings, forward, host, pairs, true);
}

TEST(RandomSpins, EveryEditKeepsTheRulesOfASpin) {
    std::size_t spunPairs = 0;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 random(seed);
        fixtures::NastyMeshOptions options;
        options.columns = 2 + static_cast<int>(random() % 6);
        options.rows = 1 + static_cast<int>(random() % 4);
        options.tinyPolygons = seed % 3 == 0;
        options.bigPolygons = seed % 10 == 0 ? 1 : 0;
        options.uvMaps = static_cast<int>(random() % 3);
        options.otherMaps = static_cast<int>(seed % 4);
        const Mesh mesh = fixtures::nastyMesh(random, options);
        HostSettings settings;
        const int symmetryModes[] = {0, 1, 2};
        settings.symmetryMode = symmetryModes[seed % 3];
        settings.logCalls = true;
        for (bool forward : {true, false}) {
            Host host(mesh, settings);
            ASSERT_EQ(moduletest::runCommand(host, forward), 0);
            ASSERT_EQ(checkEdit(mesh, settings, forward, host), "")
                << "seed " << seed << (forward ? " +" : " -");
            spunPairs += host.callCounts().polPnts / 2;
        }
    }
    EXPECT_GT(spunPairs, 300u);
}

// The selections that crowd the passes' storage most: two big polygons whose points outgrow its
// room at once, and edges of so many polygons that their pairs come near the number of edges.
TEST(RandomSpins, CrowdedSelectionsKeepTheRulesOfASpin) {
    for (const fixtures::NamedMesh &selection : fixtures::crowdedSelections()) {
        HostSettings settings;
        settings.logCalls = true;
        for (bool forward : {true, false}) {
            Host host(selection.mesh, settings);
            ASSERT_EQ(moduletest::runCommand(host, forward), 0) << selection.name;
            EXPECT_EQ(checkEdit(selection.mesh, settings, forward, host), "")
                << selection.name << (forward ? " +" : " -");
            EXPECT_GT(host.callCounts().polPnts, 0u) << selection.name << ": nothing spun";
        }
    }
}

}  // namespace
