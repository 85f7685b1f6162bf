// Both commands run twice on the same mesh: through the stand-in host, and through a second host
// whose tables and records are laid out from the interface's published offsets alone
// (published_layout_host.h). The second host must see the same edit: same result, same point
// lists, same per-polygon UV values, same done codes and messages, and no call of an entry the
// module must not use. A layout mistake that the module shares with the stand-in host's
// declarations shows here as a different edit, a trap call, or a crash; this file builds into a
// test program of its own, so that a crash takes no other test down.
#include "tests/module/published_layout_host.h"
#include "tests/module/module_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/random_mesh.h"

#include <random>
#include <string>
#include <vector>

namespace {

using standin::Mesh;

struct Case {
    std::string name;
    Mesh mesh;
    int selectionMode = 1;
    int symmetryMode = 0;
    bool spins = true;  // the command rewrites polygons; otherwise it shows a message
};

Mesh randomPatch(unsigned seed, bool acrossSymmetryPlane) {
    std::mt19937 random(seed);
    fixtures::RandomMeshOptions options;
    options.acrossSymmetryPlane = acrossSymmetryPlane;
    options.withUvMaps = true;
    return fixtures::randomMesh(random, options);
}

// Triangles 0 (0 1 2) and 1 (2 1 3) sharing the edge 1-2, with values of their own for the
// corners that change polygon in either direction, in a UV map, a colour map and a normal map.
Mesh trianglePairWithSeam() {
    Mesh mesh =
        fixtures::meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
    standin::UvMap map;
    map.name = "seam";
    map.perPolygon = {{{0, 0}, {0.25f, 0.5f}}, {{3, 1}, {0.75f, 0.125f}}};
    mesh.uvMaps.push_back(map);
    mesh.otherMaps = {
        {LWVMAP_RGBA, "paint", 4, {},
         {{{0, 0}, {0.25f, 0.5f, 0.75f, 1}}, {{3, 1}, {1, 0.5f, 0, 0.25f}}}},
        {LWVMAP_NORM, "split", 3, {}, {{{0, 0}, {0, 0, 1}}, {{3, 1}, {0, 1, 0}}}},
    };
    return mesh;
}

Mesh onlyFirstSelected(Mesh mesh) {
    for (std::size_t i = 0; i < mesh.polygons.size(); ++i) mesh.polygons[i].selected = i == 0;
    return mesh;
}

std::vector<Case> cases() {
    return {
        {"random patch, seed 1", randomPatch(1, false)},
        {"random patch, symmetry on, seed 2", randomPatch(2, false), 1, 1},
        {"random patch across x = 0, seed 3", randomPatch(3, true)},
        {"random patch across x = 0, symmetry on, seed 4", randomPatch(4, true), 1, 1},
        {"random patch across x = 0, symmetry on, seed 5", randomPatch(5, true), 1, 1},
        {"triangle pair with a UV seam", trianglePairWithSeam()},
        {"one polygon selected", onlyFirstSelected(randomPatch(6, false)), 1, 0, false},
        {"point selection mode", randomPatch(7, false), 0, 0, false},
    };
}

std::string listText(const std::vector<standin::PointIndex> &list) {
    std::string text;
    for (standin::PointIndex p : list) text += " " + std::to_string(p);
    return text;
}

// The first difference between the stand-in host's mesh and the other host's, or "".
std::string meshDifference(const Mesh &standinMesh, const Mesh &other) {
    if (standinMesh.polygons.size() != other.polygons.size()) return "polygon counts differ";
    for (std::size_t i = 0; i < standinMesh.polygons.size(); ++i) {
        const auto &expected = standinMesh.polygons[i].points;
        const auto &actual = other.polygons[i].points;
        if (expected != actual) {
            return "polygon " + std::to_string(i) + ": stand-in" + listText(expected) +
                   ", published layout" + listText(actual);
        }
    }
    for (std::size_t m = 0; m < standinMesh.uvMaps.size(); ++m) {
        if (standinMesh.uvMaps[m].perPolygon != other.uvMaps[m].perPolygon) {
            return "per-polygon values of UV map " + standinMesh.uvMaps[m].name;
        }
    }
    for (std::size_t m = 0; m < standinMesh.otherMaps.size(); ++m) {
        if (standinMesh.otherMaps[m].perPolygon != other.otherMaps[m].perPolygon) {
            return "per-polygon values of map " + standinMesh.otherMaps[m].name;
        }
    }
    return standinMesh == other ? "" : "points, selection or per-point values";
}

std::vector<rawhost::Message> messagesOf(const standin::Host &host) {
    std::vector<rawhost::Message> messages;
    for (const standin::ShownMessage &shown : host.messages()) {
        messages.push_back({shown.text, shown.secondText});
    }
    return messages;
}

TEST(PublishedLayoutHost, SeesTheSameEditAsTheStandInHost) {
    int casesMovingUvs = 0;
    int casesMovingOtherMaps = 0;
    for (const Case &c : cases()) {
        for (bool forward : {true, false}) {
            SCOPED_TRACE(c.name + (forward ? " (+)" : " (-)"));
            ActivateFunc *activate =
                moduletest::server(forward ? moduletest::PLUS : moduletest::MINUS);
            ASSERT_NE(activate, nullptr);

            standin::HostSettings settings;
            settings.selectionMode = c.selectionMode;
            settings.symmetryMode = c.symmetryMode;
            standin::Host reference(c.mesh, settings);
            const int result = reference.activate(activate, moduletest::LEVEL);
            ASSERT_TRUE(reference.faults().empty()) << reference.faults().front();
            // The case covers what it is there for: rewritten polygons, or a message.
            ASSERT_EQ(reference.mesh().polygons != c.mesh.polygons, c.spins);
            ASSERT_EQ(reference.messages().empty(), c.spins);
            casesMovingUvs += reference.mesh().uvMaps != c.mesh.uvMaps;
            casesMovingOtherMaps += reference.mesh().otherMaps != c.mesh.otherMaps;

            rawhost::Host host(c.mesh, {c.selectionMode, c.symmetryMode});
            EXPECT_EQ(host.activate(activate, moduletest::LEVEL), result);
            EXPECT_TRUE(host.faults().empty())
                << host.faults().size() << " faults, the first: " << host.faults().front();
            EXPECT_EQ(host.doneCodes(), reference.doneCodes());
            EXPECT_EQ(host.messages(), messagesOf(reference));
            EXPECT_EQ(meshDifference(reference.mesh(), host.mesh()), "");
        }
    }
    EXPECT_GT(casesMovingUvs, 0);
    EXPECT_GT(casesMovingOtherMaps, 0);
}

}  // namespace
