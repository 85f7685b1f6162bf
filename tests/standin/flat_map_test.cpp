// The sorted array that holds a mesh's values: an edit's values merged into it in place give
// what assigning and erasing them one by one in a std::map gives.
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

}  // namespace
}  // namespace standin
