// The picture: the view axis, and that exactly the spun edges are highlighted.
#include "standin/tool/svg.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace standin::tool {
namespace {

using fixtures::meshOf;

std::size_t occurrences(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(Picture, LooksAlongTheAxisOfLeastExtent) {
    const struct {
        const char *name;
        std::vector<std::array<double, 3>> points;
        int axis;
    } cases[] = {
        {"flat in x", {{0, 0, 0}, {0, 2, 0}, {0, 0, 3}}, 0},
        {"flat in y", {{0, 0, 0}, {2, 0, 0}, {0, 0, 3}}, 1},
        {"flat in z", {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}}, 2},
        {"thin in x", {{0, 0, 0}, {0.5, 2, 0}, {0, 0, 3}}, 0},
        {"cube: z first", {{0, 0, 0}, {1, 1, 1}, {1, 0, 1}}, 2},
        {"equal x and y: y before x", {{0, 0, 0}, {1, 1, 3}, {0, 0, 3}}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(leastExtentAxis(meshOf(c.points, {{0, 1, 2}})), c.axis);
    }
    // Points that no polygon uses do not count.
    EXPECT_EQ(leastExtentAxis(meshOf({{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 99}}, {{0, 1, 2}})),
              2);
}

TEST(Picture, HighlightsTheEdgesThatChanged) {
    const std::vector<std::array<double, 3>> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const Mesh before = meshOf(square, {{0, 1, 2}, {0, 2, 3}});
    const Mesh spun = meshOf(square, {{1, 3, 0}, {1, 2, 3}});  // diagonal 0-2 became 1-3

    const std::string changed = drawBeforeAfter(before, spun, "spin <a&b>");
    EXPECT_EQ(occurrences(changed, "class=\"spun\""), 1u);
    EXPECT_EQ(occurrences(changed, "class=\"removed\""), 1u);
    EXPECT_NE(changed.find("spin &lt;a&amp;b&gt;"), std::string::npos);
    EXPECT_NE(changed.find(">before: 1 edge that goes away, dashed blue<"), std::string::npos);
    EXPECT_NE(changed.find(">after: 1 spun edge, red<"), std::string::npos);
    // The spun edge runs from point 1 to point 3: from the lower right to the upper left, on
    // the right-hand side of the picture.
    EXPECT_NE(changed.find("<line class=\"spun\" x1=\"1000.0\" y1=\"520.0\" x2=\"520.0\" "
                           "y2=\"40.0\"/>"),
              std::string::npos)
        << changed;

    const std::string unchanged = drawBeforeAfter(before, before, "none");
    EXPECT_EQ(occurrences(unchanged, "class=\"spun\""), 0u);
    EXPECT_EQ(occurrences(unchanged, "class=\"removed\""), 0u);
    EXPECT_NE(unchanged.find(">before: 0 edges that go away"), std::string::npos);
}

TEST(Picture, SkipsWhatCannotBeDrawn) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Mesh mesh = meshOf({{0, 0, 0}, {1, 0, 0}, {nan, 0, 0}}, {{0, 1, 2}, {}});
    const std::string svg = drawBeforeAfter(mesh, mesh, "nan");
    EXPECT_EQ(svg.find("nan\""), std::string::npos);
    EXPECT_EQ(svg.find("NaN"), std::string::npos);
    EXPECT_EQ(occurrences(svg, "M"), 2u);  // edge 0-1 on each side
}

}  // namespace
}  // namespace standin::tool
