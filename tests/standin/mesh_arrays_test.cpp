// The arrays that hold a mesh's values and points: an edit's values merged into a map in place
// give what assigning and erasing them one by one in a std::map gives, and a copy of a mesh
// shares its points until one of the two changes them.
#include "standin/mesh.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace standin {
namespace {

using Values = FlatMap<int, std::vector<float>>;

TEST(FlatMap, UpdateGivesWhatAssignmentsAndRemovalsInAStdMapGive) {
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Small keys, so that the map, the values set and the keys removed often meet; a round
        // of every shape: an empty map, nothing set, nothing removed, everything set anew.
        const int keys = 1 + round % 23;
        std::map<int, std::vector<float>> expected;
        std::vector<std::pair<int, std::vector<float>>> entries;
        for (int key = 0; key < keys; ++key) {
            if (random() % 3 == 0) continue;
            expected[key] = {float(key), float(round)};
            entries.emplace_back(key, expected[key]);
        }
        Values map = Values::fromAssignments(entries);
        std::vector<std::pair<int, std::vector<float>>> assigned;
        std::vector<int> removed;
        for (int key = 0; key < keys + 3; ++key) {
            const unsigned fate = random() % 4;
            if (fate == 0) assigned.emplace_back(key, std::vector<float>{float(-key)});
            if (fate == 1 || (fate == 0 && random() % 2)) removed.push_back(key);
        }
        // A key both set and removed is set.
        for (int key : removed) expected.erase(key);
        for (const auto &[key, value] : assigned) expected[key] = value;

        map.update(assigned, removed);
        EXPECT_EQ(
            std::vector(map.begin(), map.end()),
            (std::vector<std::pair<int, std::vector<float>>>(expected.begin(), expected.end())));
    }
}

TEST(PointArray, ACopySharesThePointsUntilOneOfTheTwoChangesThem) {
    Mesh mesh;
    for (int k = 0; k < 5; ++k) mesh.points.push_back({{double(k), 0, 0}});
    const Mesh copy = mesh;
    EXPECT_EQ(copy.points.data(), mesh.points.data()) << "copied, not shared";
    EXPECT_EQ(copy, mesh);

    mesh.points.edit()[2].position[1] = 7;
    EXPECT_NE(copy.points.data(), mesh.points.data());
    EXPECT_EQ(copy.points[2].position[1], 0) << "the copy changed with the mesh";
    EXPECT_EQ(mesh.points[2].position[1], 7);
    EXPECT_FALSE(copy == mesh);

    // Changed again, the mesh's own points are changed in place, not copied once more.
    mesh.points.reserve(100);
    const Point *own = mesh.points.data();
    mesh.points.push_back({{5, 0, 0}});
    mesh.points.edit()[0].position[2] = 1;
    EXPECT_EQ(mesh.points.data(), own) << "copied while not shared";
    EXPECT_EQ(mesh.points.size(), 6u);
    EXPECT_EQ(copy.points.size(), 5u);
}

}  // namespace
}  // namespace standin
