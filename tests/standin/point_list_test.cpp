// A polygon's point list keeps its points however it is built, grown, copied or moved, on either
// side of the points it holds without the heap.
#include "standin/mesh.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace standin {
namespace {

std::vector<PointIndex> countingList(std::size_t size) {
    std::vector<PointIndex> points(size);
    std::iota(points.begin(), points.end(), PointIndex{100});
    return points;
}

TEST(PointList, KeepsItsPointsHoweverBuilt) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{5},
                                   std::size_t{9}, std::size_t{40}}) {
        SCOPED_TRACE(std::to_string(size) + " points");
        const std::vector<PointIndex> expected = countingList(size);

        PointList pushed;
        for (PointIndex point : expected) pushed.push_back(point);
        EXPECT_EQ(std::vector<PointIndex>(pushed), expected) << "grown one point at a time";
        EXPECT_EQ(PointList(expected), pushed) << "built from a vector";

        PointList copied(pushed);
        EXPECT_EQ(copied, pushed) << "copied";
        PointList moved(std::move(copied));
        EXPECT_EQ(moved, pushed) << "moved";
        EXPECT_TRUE(copied.empty()) << "moved from";

        PointList assigned{1, 2};
        assigned = pushed;
        EXPECT_EQ(assigned, pushed) << "copy-assigned over a short list";
        PointList moveAssigned = countingList(7);
        moveAssigned = std::move(assigned);
        EXPECT_EQ(moveAssigned, pushed) << "move-assigned over a long list";

        PointList resized = pushed;
        resized.resize(size + 6, 7);
        std::vector<PointIndex> longer = expected;
        longer.resize(size + 6, 7);
        EXPECT_EQ(resized, longer) << "resized";
        resized.resize(size);
        EXPECT_EQ(resized, pushed) << "resized back";
    }
}

// Assigning a list from its own points, as a rotation does, keeps them.
TEST(PointList, AssignsFromItsOwnPoints) {
    PointList points = countingList(6);
    points.assign(points.begin() + 2, points.end());
    EXPECT_EQ(points, (PointList{102, 103, 104, 105}));
}

}  // namespace
}  // namespace standin
