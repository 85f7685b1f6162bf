// One activation of either command from the host's side: the checks it makes before touching
// the mesh, the three messages, how it ends the host's edit, and what it returns.
#include "standin/mesh_check.h"
#include "tests/module/module_support.h"
#include "tests/support/fixtures.h"

#include <functional>
#include <optional>
#include <string>

namespace {

using moduletest::LEVEL;
using moduletest::OBJECT_SERVICE;
using moduletest::runCommand;
using standin::Host;
using standin::HostSettings;
using standin::Mesh;

// Two triangles sharing the edge 1-2, and a third polygon far away.
Mesh twoTrianglesAndAStray() {
    // The first two triangles list their common edge in opposite directions, 1 to 2 and 2 to 1, so
    // this mesh does hold a pair to spin.
    return fixtures::meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 5, 0}, {6, 5, 0}, {5, 6, 0}},
                            {{0, 1, 2}, {2, 1, 3}, {4, 5, 6}});
}

// Two triangles that share no edge.
Mesh twoApartTriangles() {
    return fixtures::meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 0}, {6, 5, 0}, {5, 6, 0}},
                            {{0, 1, 2}, {3, 4, 5}});
}

// Selects the first selectedCount polygons and deselects the rest; 0 deselects them all. It works
// on its own copy of the mesh.
Mesh withSelected(Mesh mesh, int selectedCount) {
    for (std::size_t i = 0; i < mesh.polygons.size(); ++i) {
        mesh.polygons[i].selected = static_cast<int>(i) < selectedCount;
    }
    return mesh;
}

// One row of the failure table: the mesh and host settings to start from, the interface version
// passed in, and everything the host should have seen afterwards.
struct Case {
    const char *name;
    std::function<Mesh()> mesh;
    std::function<void(HostSettings &)> settings;
    int version;
    int result;
    std::optional<std::string> message;  // the one error text shown, if any
    // The codes with which the edit was ended, in order. An empty list means that it was never
    // ended, as when the version is refused or the edit can't begin.
    std::vector<EDError> doneCodes;
    // Tells an edit that was asked for and failed from one never asked for: "no edit" expects true
    // here with no done codes.
    bool editBegun;  // MeshEditBegin was called
};

const std::vector<Case> &cases() {
    static const std::vector<Case> rows = [] {
        auto none = [](HostSettings &) {};
        // The returned function keeps only the pointer to the name, which is enough because the
        // names passed in are constants that outlive the table.
        auto missing = [](const char *service) {
            return [service](HostSettings &s) { s.missingServices.insert(service); };
        };
        auto pointMode = [](HostSettings &s) { s.selectionMode = 0; };
        // The row order follows the command's checks. "One selected in point mode" breaks two
        // rules at once and expects the message about pairs, which pins the count check before the
        // mode check. A refused edit ends with 5, while finding nothing to spin is a success and
        // ends with 0.
        std::vector<Case> r = {
            {"bad version below", twoApartTriangles, none, LEVEL - 1, 1, {}, {}, false},
            {"bad version above", twoApartTriangles, none, LEVEL + 1, 1, {}, {}, false},
            {"no message service", twoApartTriangles, missing("Info Messages 2"), LEVEL, 2, {}, {}, false},
            {"no edit", twoApartTriangles, [](HostSettings &s) { s.editBeginFails = true; }, LEVEL, 3, {}, {}, true},
            {"no state query", twoApartTriangles, missing("LWM: State Query 3"), LEVEL, 2, {}, {5}, true},
            {"no object service", twoApartTriangles, missing(OBJECT_SERVICE), LEVEL, 2, {}, {5}, true},
            {"nothing selected", [] { return withSelected(twoApartTriangles(), 0); }, none, LEVEL, 0,
             "Select polygon pairs.", {5}, true},
            {"one selected", [] { return withSelected(twoApartTriangles(), 1); }, none, LEVEL, 0,
             "Select polygon pairs.", {5}, true},
            {"one selected in point mode", [] { return withSelected(twoApartTriangles(), 1); }, pointMode,
             LEVEL, 0, "Select polygon pairs.", {5}, true},
            {"point mode", twoApartTriangles, pointMode, LEVEL, 0, "Must be in poly select mode", {5}, true},
            {"scan fails", twoTrianglesAndAStray,
             [](HostSettings &s) {
                 // This row uses the mesh that has a spinnable pair, so the unchanged mesh at the
                 // end shows that a failed scan stops the command before any rewrite.
                 s.polyScanFailure = 7;
                 s.polyScanFailAfter = 2;
             },
             LEVEL, 0, "polyScan() failed", {5}, true},
            {"nothing to spin", twoApartTriangles, none, LEVEL, 0, {}, {0}, true},
        };
        return r;
    }();
    return rows;
}

TEST(Activation, FailureTableForBothCommands) {
    for (bool forward : {true, false}) {
        for (const Case &c : cases()) {
            SCOPED_TRACE(std::string(c.name) + (forward ? " (+)" : " (-)"));
            HostSettings settings;
            c.settings(settings);
            // A fresh host for each row and direction keeps messages, counts and done codes from
            // carrying over.
            Host host(c.mesh(), settings);
            const Mesh before = host.mesh();

            EXPECT_EQ(runCommand(host, forward, c.version), c.result);

            // The streamed text is evaluated only when the check fails, so front() isn't called on
            // an empty list.
            EXPECT_TRUE(host.faults().empty()) << host.faults().front();
            EXPECT_EQ(host.doneCodes(), c.doneCodes);
            EXPECT_EQ(host.callCounts().meshEditBegin, c.editBegun ? 1u : 0u);
            if (c.message) {
                // Must stop on failure, since messages()[0] is read next.
                ASSERT_EQ(host.messages().size(), 1u);
                EXPECT_EQ(host.messages()[0].text, *c.message);
                EXPECT_FALSE(host.messages()[0].secondText.has_value());
            } else {
                EXPECT_TRUE(host.messages().empty());
            }
            if (c.result == 1) {
                // A version the module does not serve: not even a service lookup.
                EXPECT_EQ(host.callCounts().lookup, 0u);
            }
            // Holds for every row: whatever the outcome, the mesh is left exactly as it was,
            // selection included.
            EXPECT_EQ(host.mesh(), before);
        }
    }
}

TEST(Activation, AsksForServicesAndBeginsTheEditAsTheHostExpects) {
    HostSettings settings;
    settings.logCalls = true;
    Host host(twoApartTriangles(), settings);
    ASSERT_EQ(runCommand(host, true), 0);
    const std::vector<std::string> &log = host.callLog();
    // Messages first, so that every later failure can be shown; then the edit; then the rest.
    std::vector<std::string> firstCalls(log.begin(), log.begin() + std::min<std::size_t>(log.size(), 4));
    // The copy was cut to the log's own length, so a log with fewer than four calls stops here,
    // before the indexing below.
    ASSERT_EQ(firstCalls.size(), 4u);
    EXPECT_NE(firstCalls[0].find("Info Messages 2"), std::string::npos) << firstCalls[0];
    EXPECT_NE(firstCalls[1].find("meshEditBegin(0, 0, 2)"), std::string::npos) << firstCalls[1];
    EXPECT_NE(firstCalls[2].find("LWM: State Query 3"), std::string::npos) << firstCalls[2];
    EXPECT_NE(firstCalls[3].find(OBJECT_SERVICE), std::string::npos) << firstCalls[3];
}

// A polygon of n points around the origin plus a triangle on its edge 0-1.
Mesh bigPolygonWithTriangle(int n) {
    // The ring takes indices 0 to n - 1 and the added point becomes index n. The triangle lists 1
    // before 0, against the ring's direction along their common edge.
    std::vector<fixtures::Position> points = fixtures::ringPoints(n, 10.0);
    points.push_back({5.0, -20.0, 0.0});
    std::vector<standin::PointIndex> ring;
    for (int i = 0; i < n; ++i) ring.push_back(static_cast<standin::PointIndex>(i));
    return fixtures::meshOf(points, {ring, {1, 0, static_cast<standin::PointIndex>(n)}});
}

TEST(Activation, ListsSelectedPolygonsOfAtMost1024Points) {
    struct Row {
        int points;
        bool spun;
    };
    // The two sizes lie on either side of the limit, with everything else alike, so only the point
    // count can decide whether the pair is spun.
    for (const Row row : {Row{1024, true}, Row{1025, false}}) {
        SCOPED_TRACE(row.points);
        Host host(bigPolygonWithTriangle(row.points));
        const Mesh before = host.mesh();
        ASSERT_EQ(runCommand(host, true), 0);
        EXPECT_TRUE(host.faults().empty());
        // Both polygons must change or neither: with 1025 points the ring isn't listed, and the
        // triangle is left without a partner.
        EXPECT_EQ(host.mesh().polygons[0].points != before.polygons[0].points, row.spun);
        EXPECT_EQ(host.mesh().polygons[1].points != before.polygons[1].points, row.spun);
        // A spin changes which points a polygon has but not how many, so the ring of 1024 stays at
        // 1024.
        EXPECT_EQ(host.mesh().polygons[0].points.size(), before.polygons[0].points.size());
        if (row.spun) {
            EXPECT_EQ(standin::checkSpinEdit(before, host.mesh(), {{0, 1}},
                                             host.polPntsCallsPerPolygon()),
                      "");
        }
    }
    // An unselected polygon is never listed, whatever its partner.
    Mesh mesh = bigPolygonWithTriangle(8);
    mesh.polygons[0].selected = false;
    // The selected polygons are now a triangle and its copy on the same three points. The mesh
    // must come out unchanged, so neither this pair nor the unselected ring with a triangle may be
    // spun.
    mesh.polygons.push_back(mesh.polygons[1]);  // two selected, so the count check passes
    Host host(mesh);
    ASSERT_EQ(runCommand(host, true), 0);
    EXPECT_EQ(host.mesh(), mesh);
}

}  // namespace
