// The picture: the view axis, that exactly the spun edges are highlighted, and, rendered by a
// real SVG renderer (rsvg-convert), that the spun edges show in their colour where they are, for
// small objects drawn edge by edge and for large ones drawn as pixels.
#include "tool/report/svg.h"
#include "tests/support/fixtures.h"
#include "tool_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

extern char **environ;

namespace tolvanex {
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

// ---- Rendered ------------------------------------------------------------------------------

// Runs a program found along PATH, its output and errors discarded; its exit code, -1 when it
// could not run.
int runQuietly(std::vector<std::string> words) {
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Colour {
    int r, g, b;
};

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;

    Colour at(int x, int y) const {
        const std::size_t k = 3 * (std::size_t(y) * std::size_t(width) + std::size_t(x));
        return {rgb[k], rgb[k + 1], rgb[k + 2]};
    }
    // The pixels in the rectangle [x1, x2) x [y1, y2) for which `is` holds.
    template <typename Test>
    int count(int x1, int y1, int x2, int y2, Test is) const {
        int found = 0;
        for (int y = y1; y < y2; ++y) {
            for (int x = x1; x < x2; ++x) found += is(at(x, y)) ? 1 : 0;
        }
        return found;
    }
};

// The stroke colours of the spun (#d1261f) and removed (#1f6fd1) edges, allowing for the
// renderer's smoothing of a stroke's edges.
bool redOfSpunEdges(Colour c) { return c.r > 150 && c.g < 110 && c.b < 110; }
bool blueOfRemovedEdges(Colour c) { return c.b > 150 && c.r < 110 && c.g < 160; }

// The picture as rsvg-convert renders it, one SVG unit a pixel; nothing when it does not render.
// Also checks that the file is well-formed XML, which the renderer does not insist on.
std::optional<Image> rendered(const std::string &svg, const std::string &name) {
    const std::string folder = tool_support::freshFolder("svg_" + name);
    const std::string svgPath = folder + "/picture.svg", pngPath = folder + "/picture.png";
    tool_support::writeFile(svgPath, svg);
    EXPECT_EQ(runQuietly({"xmllint", "--noout", svgPath}), 0) << "not well-formed XML: " << svg;
    if (runQuietly({"rsvg-convert", "-o", pngPath, svgPath}) != 0) return std::nullopt;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, pngPath.c_str())) return std::nullopt;
    png.format = PNG_FORMAT_RGB;
    Image image;
    image.width = int(png.width);
    image.height = int(png.height);
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) return std::nullopt;
    return image;
}

// A square of `side` by `side` cells in the plane z = 0, each cell two triangles split along
// the diagonal from its lower left to its upper right, or, in the cells of the lower left
// quarter when `spunLowerLeft`, along the other diagonal (as a spin of those cells leaves them).
Mesh triangleGrid(int side, bool spunLowerLeft) {
    std::vector<std::array<double, 3>> points;
    for (int row = 0; row <= side; ++row) {
        for (int column = 0; column <= side; ++column)
            points.push_back({double(column), double(row), 0});
    }
    const auto at = [&](int column, int row) { return PointIndex(row * (side + 1) + column); };
    std::vector<std::vector<PointIndex>> polygons;
    for (int row = 0; row < side; ++row) {
        for (int column = 0; column < side; ++column) {
            const PointIndex a = at(column, row), b = at(column + 1, row);
            const PointIndex c = at(column + 1, row + 1), d = at(column, row + 1);
            if (spunLowerLeft && 2 * row < side && 2 * column < side) {
                polygons.push_back({b, d, a});
                polygons.push_back({b, c, d});
            } else {
                polygons.push_back({a, b, c});
                polygons.push_back({a, c, d});
            }
        }
    }
    return meshOf(points, polygons);
}

// The panels as the picture lays them out: 480 units square, 40 from the top, the left one 20
// from the left edge, the right one 520.
constexpr int TOP = 40, LEFT_PANEL = 20, RIGHT_PANEL = 520, PANEL_SIDE = 480;

TEST(PictureRendered, SmallObjectShowsTheSpunEdgeWhereItIs) {
    const std::vector<std::array<double, 3>> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const Mesh before = meshOf(square, {{0, 1, 2}, {0, 2, 3}});
    const Mesh spun = meshOf(square, {{1, 3, 0}, {1, 2, 3}});  // diagonal 0-2 became 1-3
    const std::optional<Image> image = rendered(drawBeforeAfter(before, spun, "square"), "small");
    ASSERT_TRUE(image) << "rsvg-convert did not render the picture";
    // The spun edge runs across the right panel from its lower right to its upper left corner;
    // its middle is the panel's centre.
    const int middleX = RIGHT_PANEL + PANEL_SIDE / 2, middleY = TOP + PANEL_SIDE / 2;
    EXPECT_GT(image->count(middleX - 3, middleY - 3, middleX + 4, middleY + 4, redOfSpunEdges), 0);
    // Off the spun edge, and on the left, nothing is red; the removed diagonal (dashed, lower
    // left to upper right) is blue on the left.
    EXPECT_EQ(image->count(middleX + 40, middleY - 3, middleX + 60, middleY + 4, redOfSpunEdges),
              0);
    EXPECT_EQ(image->count(0, 0, RIGHT_PANEL - 10, image->height, redOfSpunEdges), 0);
    const int leftMiddle = LEFT_PANEL + PANEL_SIDE / 2;
    EXPECT_GT(image->count(leftMiddle - 20, middleY - 20, leftMiddle + 20, middleY + 20,
                           blueOfRemovedEdges),
              0);
}

TEST(PictureRendered, LargeObjectShowsTheSpunEdgesAsPixelsWhereTheyAre) {
    // 20,000 triangles: more edges than the picture draws one by one.
    const Mesh before = triangleGrid(100, false);
    const Mesh after = triangleGrid(100, true);
    const std::string svg = drawBeforeAfter(before, after, "grid");
    EXPECT_EQ(svg.find("<line"), std::string::npos) << "drawn edge by edge";
    EXPECT_NE(svg.find("drawn as the pixels they cross"), std::string::npos)
        << "the caption says what the picture shows";
    const std::optional<Image> image = rendered(svg, "large");
    ASSERT_TRUE(image) << "rsvg-convert did not render the picture";
    const int half = PANEL_SIDE / 2, quarter = PANEL_SIDE / 4;
    // The spun cells are the lower left quarter of the grid: the lower left of each panel, red
    // on the right and blue on the left (a diagonal crosses about one in five of a cell's
    // pixels); the upper right quarters have neither.
    const int lowerTop = TOP + half + 10, upperBottom = TOP + half - 10;
    const int someOfTheQuarter = (half - 20) * quarter / 10;
    EXPECT_GT(image->count(RIGHT_PANEL + 10, lowerTop, RIGHT_PANEL + half - 10, lowerTop + quarter,
                           redOfSpunEdges),
              someOfTheQuarter);
    EXPECT_GT(image->count(LEFT_PANEL + 10, lowerTop, LEFT_PANEL + half - 10, lowerTop + quarter,
                           blueOfRemovedEdges),
              someOfTheQuarter);
    EXPECT_EQ(image->count(RIGHT_PANEL + half + 10, TOP, RIGHT_PANEL + PANEL_SIDE, upperBottom,
                           redOfSpunEdges),
              0);
    EXPECT_EQ(image->count(0, 0, RIGHT_PANEL - 10, image->height, redOfSpunEdges), 0);
    EXPECT_EQ(image->count(LEFT_PANEL + half + 10, TOP, LEFT_PANEL + PANEL_SIDE, upperBottom,
                           blueOfRemovedEdges),
              0);
}

// A fan of `spokes` triangles around point 0 on the unit circle in the plane z = 0; with
// `spunRight`, each pair of neighbouring triangles wholly right of the middle spun as a spin
// leaves them, its middle spoke gone and a short edge along the rim in its place.
Mesh fan(int spokes, bool spunRight) {
    std::vector<std::array<double, 3>> points{{0, 0, 0}};
    for (int k = 0; k < spokes; ++k) {
        const double angle = 2 * 3.141592653589793 * k / spokes;
        points.push_back({std::cos(angle), std::sin(angle), 0});
    }
    const auto rim = [&](int k) { return PointIndex(1 + k % spokes); };
    const auto right = [&](int k) { return points[rim(k)][0] > 0.1; };
    std::vector<std::vector<PointIndex>> polygons;
    for (int k = 0; k < spokes; ++k) {
        if (spunRight && k % 2 == 0 && right(k) && right(k + 1) && right(k + 2)) {
            polygons.push_back({0, rim(k), rim(k + 2)});
            polygons.push_back({rim(k), rim(k + 1), rim(k + 2)});
            ++k;
            continue;
        }
        polygons.push_back({0, rim(k), rim(k + 1)});
    }
    return meshOf(points, polygons);
}

// Long edges that end within the same pixels are drawn once, which must neither leave out a
// pixel that the others cross nor let a plain edge stand for a removed one.
TEST(PictureRendered, FanOfManyLongSpokesShowsEverySpokeInItsColour) {
    // 12,000 spokes: many end within one pixel of the rim, and removed spokes lie between kept
    // ones on the right.
    const std::optional<Image> image =
        rendered(drawBeforeAfter(fan(12000, false), fan(12000, true), "fan"), "fan");
    ASSERT_TRUE(image) << "rsvg-convert did not render the picture";
    const int middleX = LEFT_PANEL + PANEL_SIDE / 2, middleY = TOP + PANEL_SIDE / 2;
    const auto background = [](Colour c) { return c.r > 240 && c.g > 240 && c.b > 240; };
    const auto notBlue = [](Colour c) { return !blueOfRemovedEdges(c); };
    int unpainted = 0, greyOnTheRight = 0, blueOnTheLeft = 0;
    constexpr int RADIUS = 200, OFF_THE_MIDDLE = 30;
    for (int y = middleY - RADIUS; y < middleY + RADIUS; ++y) {
        for (int x = middleX - RADIUS; x < middleX + RADIUS; ++x) {
            const int dx = x - middleX, dy = y - middleY;
            if (dx * dx + dy * dy > RADIUS * RADIUS) continue;
            unpainted += image->count(x, y, x + 1, y + 1, background);
            if (dx > OFF_THE_MIDDLE) greyOnTheRight += image->count(x, y, x + 1, y + 1, notBlue);
            if (dx < -OFF_THE_MIDDLE) {
                blueOnTheLeft += image->count(x, y, x + 1, y + 1, blueOfRemovedEdges);
            }
        }
    }
    EXPECT_EQ(unpainted, 0) << "pixels of the disk that no spoke crosses";
    EXPECT_EQ(greyOnTheRight, 0) << "pixels of removed spokes drawn as kept ones";
    EXPECT_EQ(blueOnTheLeft, 0);
}

// The title names the input file, whose name may hold any byte but / and NUL.
TEST(PictureRendered, TitleOfAnyFileNameIsWellFormed) {
    const std::vector<std::array<double, 3>> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    const Mesh mesh = meshOf(square, {{0, 1, 2}});
    const struct {
        const char *name;
        std::string title;
        std::string shown;  // how the title reads in the picture's text
    } cases[] = {
        {"a tab", "in\tput.obj", "in\tput.obj"},
        {"control characters", "in\x01put\x1B.obj", "input.obj"},
        {"UTF-8", "caf\xC3\xA9.obj", "caf\xC3\xA9.obj"},
        {"Latin-1", "caf\xE9.obj", "caf\xEF\xBF\xBD.obj"},
        {"a cut sequence", "caf\xC3", "caf\xEF\xBF\xBD"},
        {"an overlong form", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"markup", "<a&b>\"", "&lt;a&amp;b&gt;&quot;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string svg = drawBeforeAfter(mesh, mesh, c.title);
        EXPECT_NE(svg.find(">" + c.shown + " (seen along z)<"), std::string::npos) << svg;
        EXPECT_TRUE(rendered(svg, "title")) << "rsvg-convert did not render the picture";
    }
}

}  // namespace
}  // namespace tolvanex
