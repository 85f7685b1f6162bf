// The picture: the views, that exactly the spun edges are highlighted, the title, the warned
// polygons, the close-up of a small spun region, and, rendered by a real SVG renderer
// (rsvg-convert), that each shows in its colour where it is, for small objects drawn edge by
// edge and for large ones drawn as pixels.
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
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>

extern char **environ;

namespace tolvanex {
namespace {

using fixtures::meshOf;

// The report of a run of qrn_Tolvanex+ on an OBJ file, as the title reads it.
RunReport reportOn(const std::string &input) {
    RunReport report;
    report.input = input;
    report.form = "OBJ";
    report.command = "qrn_Tolvanex+";
    return report;
}

struct DrawnLine {
    double x1, y1, x2, y2;
};

// The <line> elements of a class, in the order drawn.
std::vector<DrawnLine> linesOf(const std::string &svg, const std::string &className) {
    std::vector<DrawnLine> lines;
    const std::string start = "<line class=\"" + className + "\" ";
    for (std::size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
        DrawnLine line{};
        if (std::sscanf(svg.c_str() + at + start.size(),
                        "x1=\"%lf\" y1=\"%lf\" x2=\"%lf\" y2=\"%lf\"", &line.x1, &line.y1, &line.x2,
                        &line.y2) == 4)
            lines.push_back(line);
    }
    return lines;
}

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

    const std::string changed = drawBeforeAfter(before, spun, reportOn("square.obj"));
    EXPECT_EQ(occurrences(changed, "class=\"spun\""), 1u);
    EXPECT_EQ(occurrences(changed, "class=\"removed\""), 1u);
    EXPECT_NE(changed.find(">before: 1 edge that goes away, dashed blue<"), std::string::npos);
    EXPECT_NE(changed.find(">after: 1 spun edge, red<"), std::string::npos);
    // The spun edge runs from point 1 to point 3: from the lower right to the upper left, on
    // the right-hand side of the picture.
    EXPECT_NE(changed.find("<line class=\"spun\" x1=\"1000.0\" y1=\"520.0\" x2=\"520.0\" "
                           "y2=\"40.0\"/>"),
              std::string::npos)
        << changed;

    const std::string unchanged = drawBeforeAfter(before, before, reportOn("square.obj"));
    EXPECT_EQ(occurrences(unchanged, "class=\"spun\""), 0u);
    EXPECT_EQ(occurrences(unchanged, "class=\"removed\""), 0u);
    EXPECT_NE(unchanged.find(">before: 0 edges that go away"), std::string::npos);
}

TEST(Picture, SkipsWhatCannotBeDrawn) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Mesh mesh = meshOf({{0, 0, 0}, {1, 0, 0}, {nan, 0, 0}}, {{0, 1, 2}, {}});
    const std::string svg = drawBeforeAfter(mesh, mesh, reportOn("nan.obj"));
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
// the diagonal from its lower left to its upper right, or, in the cells for which `spun(column,
// row)` holds, along the other diagonal (as a spin of those cells leaves them).
using CellTest = std::function<bool(int, int)>;

Mesh triangleGrid(int side, const CellTest &spun = nullptr) {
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
            if (spun && spun(column, row)) {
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
    const std::optional<Image> image =
        rendered(drawBeforeAfter(before, spun, reportOn("square.obj")), "small");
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
    const Mesh before = triangleGrid(100);
    const Mesh after =
        triangleGrid(100, [](int column, int row) { return row < 50 && column < 50; });
    const std::string svg = drawBeforeAfter(before, after, reportOn("grid.obj"));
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
        rendered(drawBeforeAfter(fan(12000, false), fan(12000, true), reportOn("fan.obj")), "fan");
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

// The title names the input file, whose name may hold any byte but / and NUL, the layer, whose
// name may hold any byte, the command, symmetry and the pairs spun.
TEST(PictureRendered, TitleNamesFileLayerAndSymmetryWellFormedForAnyName) {
    const std::vector<std::array<double, 3>> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    const Mesh mesh = meshOf(square, {{0, 1, 2}});
    const auto lwo = [](std::string input, int layer, std::string name, bool symmetry,
                        std::size_t pairs) {
        RunReport report = reportOn(input);
        report.form = "LWO3";
        report.layerNumber = layer;
        report.layerName = name;
        report.symmetry = symmetry;
        report.pairsSpun = pairs;
        return report;
    };
    RunReport backward = reportOn("/objects/in.obj");
    backward.command = "qrn_Tolvanex-";
    backward.pairsSpun = 1;
    const struct {
        const char *name;
        RunReport report;
        std::string shown;  // how the title reads in the picture's text
    } cases[] = {
        {"a named layer, symmetry on", lwo("hull.lwo", 2, "Hull", true, 144),
         "qrn_Tolvanex+ on hull.lwo, layer 2 &quot;Hull&quot;, symmetry on: 144 pairs spun"},
        {"a layer without a name", lwo("/a/b/hull.lwo", 1, "", false, 0),
         "qrn_Tolvanex+ on hull.lwo, layer 1, symmetry off: 0 pairs spun"},
        {"OBJ, which has no layers, and the command backward", backward,
         "qrn_Tolvanex- on in.obj, symmetry off: 1 pair spun"},
        {"a layer name of markup and bytes that are no text",
         lwo("h.lwo", 3,
             "<a&b>\"\x01"
             "caf\xE9",
             false, 2),
         "qrn_Tolvanex+ on h.lwo, layer 3 &quot;&lt;a&amp;b&gt;&quot;caf\xEF\xBF\xBD&quot;, "
         "symmetry off: 2 pairs spun"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string svg = drawBeforeAfter(mesh, mesh, c.report);
        EXPECT_NE(svg.find(">" + c.shown + " (seen along z)</text>"), std::string::npos) << svg;
        EXPECT_TRUE(rendered(svg, "title")) << "rsvg-convert did not render the picture";
    }
    const struct {
        const char *name;
        std::string input;
        std::string shown;  // how the file's name reads in the title
    } names[] = {
        {"a tab", "in\tput.obj", "in\tput.obj"},
        {"control characters", "in\x01put\x1B.obj", "input.obj"},
        {"UTF-8", "caf\xC3\xA9.obj", "caf\xC3\xA9.obj"},
        {"Latin-1", "caf\xE9.obj", "caf\xEF\xBF\xBD.obj"},
        {"a cut sequence", "caf\xC3", "caf\xEF\xBF\xBD"},
        {"an overlong form", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"markup", "<a&b>\"", "&lt;a&amp;b&gt;&quot;"},
    };
    for (const auto &c : names) {
        SCOPED_TRACE(c.name);
        const std::string svg = drawBeforeAfter(mesh, mesh, reportOn("folder/" + c.input));
        EXPECT_NE(svg.find(">qrn_Tolvanex+ on " + c.shown +
                           ", symmetry off: 0 pairs spun (seen "
                           "along z)</text>"),
                  std::string::npos)
            << svg;
        EXPECT_TRUE(rendered(svg, "title")) << "rsvg-convert did not render the picture";
    }
}

// ---- Views ---------------------------------------------------------------------------------

// A quad bent across the box [0, 4] x [0, 2] x [0, 1], its diagonal 0-2 spun to 1-3, which runs
// from (4, 0, 0) to (0, 2, 1): each view puts it elsewhere, and a view from the wrong side of
// the object would mirror it.
TEST(PictureRendered, EachViewPutsTheSpunEdgeWhereItLooksFrom) {
    const std::vector<std::array<double, 3>> points{{0, 0, 0}, {4, 0, 0}, {4, 2, 1}, {0, 2, 1}};
    const Mesh before = meshOf(points, {{0, 1, 2}, {0, 2, 3}});
    const Mesh after = meshOf(points, {{1, 3, 0}, {1, 2, 3}});
    const struct {
        const char *name;
        View view;
        std::string seen;
        DrawnLine
            spun;  // from point 1 to point 3, on the right-hand panel (520 to 1000, 40 to 520)
    } cases[] = {
        // x across at 120 units to 1, y up, the object 240 high in the middle of the panel.
        {"default: along z, the least extent",
         View::LeastExtent,
         "seen along z",
         {1000, 400, 520, 160}},
        {"along z", View::AlongZ, "seen along z", {1000, 400, 520, 160}},
        // y across at 240 to 1, z up.
        {"along x", View::AlongX, "seen along x", {520, 400, 1000, 160}},
        // z across at 120 to 1, 120 wide in the middle, x up.
        {"along y", View::AlongY, "seen along y", {700, 40, 820, 520}},
        // From 37 degrees round from +z towards +x and 23 above: across (0.799, 0, -0.602), up
        // (-0.235, 0.921, -0.312); the object spans 3.80 across and 2.47 up, at 126.4 to 1.
        {"iso", View::Tilted, "tilted view from +x +y +z", {1000, 436.1, 520, 123.9}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string svg = drawBeforeAfter(before, after, reportOn("bent.obj"), c.view);
        EXPECT_NE(svg.find(" (" + c.seen + ")</text>"), std::string::npos);
        const std::vector<DrawnLine> spun = linesOf(svg, "spun");
        ASSERT_EQ(spun.size(), 1u) << svg;
        EXPECT_NEAR(spun[0].x1, c.spun.x1, 0.11);
        EXPECT_NEAR(spun[0].y1, c.spun.y1, 0.11);
        EXPECT_NEAR(spun[0].x2, c.spun.x2, 0.11);
        EXPECT_NEAR(spun[0].y2, c.spun.y2, 0.11);
        // And the renderer draws it there: red at its middle.
        const std::optional<Image> image = rendered(svg, "view");
        ASSERT_TRUE(image) << "rsvg-convert did not render the picture";
        const int x = int((c.spun.x1 + c.spun.x2) / 2), y = int((c.spun.y1 + c.spun.y2) / 2);
        EXPECT_GT(image->count(x - 2, y - 2, x + 3, y + 3, redOfSpunEdges), 0);
    }
}

// Whether two drawn lines lie on one another or end to end on one line, which a person sees as
// one line: about the same direction, and the middle of each near the other's line.
bool seenAsOne(const DrawnLine &a, const DrawnLine &b) {
    const auto onLineOf = [](const DrawnLine &line, const DrawnLine &other) {
        const double dx = line.x2 - line.x1, dy = line.y2 - line.y1;
        const double mx = (other.x1 + other.x2) / 2 - line.x1,
                     my = (other.y1 + other.y2) / 2 - line.y1;
        return std::abs(dx * my - dy * mx) / std::hypot(dx, dy) < 3;
    };
    const double angle =
        std::atan2(a.y2 - a.y1, a.x2 - a.x1) - std::atan2(b.y2 - b.y1, b.x2 - b.x1);
    const double apart = std::abs(std::remainder(angle, 3.141592653589793));
    return apart < 0.05 && onLineOf(a, b) && onLineOf(b, a);
}

// A cube of twelve triangles, every pair spun: its six face diagonals go away. Seen along an
// axis, the diagonals of opposite faces fall on each other; the tilted view keeps all six apart
// (the isometric direction would put two of them end to end on one line).
TEST(Picture, TiltedViewKeepsEdgesBehindEachOtherApart) {
    const Mesh cube = meshOf(
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
        {{0, 3, 2},
         {0, 2, 1},
         {4, 5, 6},
         {4, 6, 7},
         {0, 1, 5},
         {0, 5, 4},
         {1, 2, 6},
         {1, 6, 5},
         {2, 3, 7},
         {2, 7, 6},
         {3, 0, 4},
         {3, 4, 7}});
    const Mesh spun = tool_support::runModule(cube).mesh;
    for (View view : {View::AlongZ, View::Tilted}) {
        const bool tilted = view == View::Tilted;
        SCOPED_TRACE(tilted ? "tilted" : "along z");
        const std::string svg = drawBeforeAfter(cube, spun, reportOn("cube.obj"), view);
        for (const char *className : {"removed", "spun"}) {
            const std::vector<DrawnLine> lines = linesOf(svg, className);
            ASSERT_EQ(lines.size(), 6u) << className;
            int seenAsOneLine = 0;
            for (std::size_t a = 0; a < lines.size(); ++a) {
                for (std::size_t b = a + 1; b < lines.size(); ++b)
                    seenAsOneLine += seenAsOne(lines[a], lines[b]) ? 1 : 0;
            }
            EXPECT_EQ(seenAsOneLine > 0, !tilted) << className << ": " << seenAsOneLine;
        }
    }
}

// ---- Warned polygons -----------------------------------------------------------------------

// The fill of the polygons that the warnings concern, #f29e1f, alone or over white.
bool orangeOfWarned(Colour c) { return c.r > 200 && c.r > c.g + 30 && c.g > c.b + 40; }

// A fan of four triangles around one point, spun whole: two pairs spin into each other, leaving
// two triangles on the same points and an edge of all four.
TEST(PictureRendered, MarksThePolygonsThatTheWarningsConcern) {
    const Mesh fanOfFour = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}},
                                  {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}});
    const std::vector<std::array<double, 3>> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const Mesh twoTriangles = meshOf(square, {{0, 1, 2}, {0, 2, 3}});
    // A grid whose every polygon a report warns of: more than are drawn one by one.
    const Mesh grid = triangleGrid(40);
    RunReport allOfTheGrid = reportOn("grid.obj");
    allOfTheGrid.warnings.push_back({WarningKind::RepeatedPolygon, 0, {}, {}, {}});
    for (PolygonIndex p = 0; p < grid.polygons.size(); ++p)
        allOfTheGrid.warnings.back().polygons.push_back(p);
    allOfTheGrid.warnings.back().count = grid.polygons.size();

    const struct {
        const char *name;
        Mesh before;
        std::optional<RunReport> report;  // none: the warnings of the module's spin of all
        std::size_t polygonsDrawn;        // <polygon class="warned"> elements
        bool asPixels;                    // one <path class="warned">
        std::string legend;
    } cases[] = {
        {"the fan of four spun whole", fanOfFour, std::nullopt, 4, false,
         ">after, filled orange: 4 polygons that the warnings concern<"},
        {"a square's diagonal spun", twoTriangles, std::nullopt, 0, false, ""},
        {"3200 polygons warned of", grid, allOfTheGrid, 0, true,
         ">after, filled orange: 3200 polygons that the warnings concern<"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh after = c.report ? c.before : tool_support::runModule(c.before).mesh;
        RunReport report = reportOn("in.obj");
        report.warnings = warningsOf(outcomeOf(c.before, after), after);
        const std::string svg = drawBeforeAfter(c.before, after, c.report ? *c.report : report);
        EXPECT_EQ(occurrences(svg, "<polygon class=\"warned\""), c.polygonsDrawn);
        EXPECT_EQ(occurrences(svg, "<path class=\"warned\""), c.asPixels ? 1u : 0u);
        EXPECT_EQ(occurrences(svg, "class=\"warned\""), c.polygonsDrawn + (c.asPixels ? 1 : 0));
        EXPECT_NE(svg.find(c.legend.empty() ? "<style>" : c.legend), std::string::npos) << svg;
        EXPECT_EQ(svg.find("orange") != std::string::npos, !c.legend.empty());
        const std::optional<Image> image = rendered(svg, "warned");
        ASSERT_TRUE(image) << "rsvg-convert did not render the picture";
        const bool warned = c.polygonsDrawn > 0 || c.asPixels;
        // The after side's middle is orange where polygons are warned of; the before side never.
        const int middleY = TOP + PANEL_SIDE / 2, quarter = PANEL_SIDE / 4;
        const int orangeAfter =
            image->count(RIGHT_PANEL + quarter, middleY - quarter, RIGHT_PANEL + 3 * quarter,
                         middleY + quarter, orangeOfWarned);
        EXPECT_EQ(orangeAfter > quarter * quarter / 4, warned) << orangeAfter;
        EXPECT_EQ(orangeAfter > 0, warned) << orangeAfter;
        EXPECT_EQ(image->count(0, 0, RIGHT_PANEL - 10, image->height, orangeOfWarned), 0);
    }
}

// ---- Close-ups -----------------------------------------------------------------------------

// Each close-up (<g class="inset">), before then after: its text and the top left corner of its
// square, which the border drawn after it gives.
struct DrawnCloseUp {
    std::string text;
    double x = 0, y = 0;
};

std::vector<DrawnCloseUp> closeUpsOf(const std::string &svg) {
    std::vector<DrawnCloseUp> closeUps;
    const std::string start = "<g class=\"inset\"", border = "<rect class=\"inset-border\" ";
    for (std::size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
        const std::size_t end = svg.find("</g>", at);
        DrawnCloseUp closeUp{svg.substr(at, end - at)};
        const std::size_t square = svg.find(border, end);
        if (square == std::string::npos ||
            std::sscanf(svg.c_str() + square + border.size(), "x=\"%lf\" y=\"%lf\"", &closeUp.x,
                        &closeUp.y) != 2)
            ADD_FAILURE() << "a close-up without its border";
        closeUps.push_back(closeUp);
    }
    return closeUps;
}

TEST(PictureRendered, FramesASmallSpunRegionCloseUpEdgeByEdge) {
    const auto cells = [](int left, int bottom, int right, int top) -> CellTest {
        return [=](int column, int row) {
            return column >= left && column < right && row >= bottom && row < top;
        };
    };
    const struct {
        const char *name;
        int side;
        CellTest spun;
        bool closeUp;
        bool part;  // of the spun region only: it holds more edges than are drawn one by one
    } cases[] = {
        {"a few cells of a large object", 300, cells(200, 100, 204, 103), true, false},
        {"a few cells of a small object", 20, cells(2, 14, 4, 16), true, false},
        {"many cells of a large object", 300, cells(200, 100, 260, 160), true, true},
        // With a quarter of its size around it on every side, the region shown takes at most a
        // third of the object's width and height: 6 cells of 30 take 9, 10 cells 15.
        {"a fifth of the object", 30, cells(12, 12, 18, 18), true, false},
        {"a third of the object", 30, cells(10, 10, 20, 20), false, false},
        {"a quarter of the object", 100, cells(0, 0, 50, 50), false, false},
        {"most of the object", 20, cells(0, 1, 20, 20), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh before = triangleGrid(c.side), after = triangleGrid(c.side, c.spun);
        std::size_t spunCells = 0;
        for (int row = 0; row < c.side; ++row) {
            for (int column = 0; column < c.side; ++column) spunCells += c.spun(column, row);
        }
        const std::string svg = drawBeforeAfter(before, after, reportOn("grid.obj"));
        const std::vector<DrawnCloseUp> closeUps = closeUpsOf(svg);
        const bool asPixels = c.side > 100;
        if (!c.closeUp) {
            EXPECT_TRUE(closeUps.empty());
            EXPECT_EQ(occurrences(svg, "<rect class=\"inset-frame\""), 0u);
            EXPECT_EQ(svg.find("close up"), std::string::npos);
            continue;
        }
        ASSERT_EQ(closeUps.size(), 2u);
        EXPECT_EQ(occurrences(svg, "<rect class=\"inset-frame\""), 2u) << "a frame on each panel";
        EXPECT_EQ(svg.find("close up on a part") != std::string::npos, c.part);
        // The close-ups draw edges as lines, the spun and removed ones each a <line>: all of
        // them, or, of a part, some; the panels of a large object stay pixels.
        const std::size_t removedShown = occurrences(closeUps[0].text, "<line class=\"removed\"");
        const std::size_t spunShown = occurrences(closeUps[1].text, "<line class=\"spun\"");
        EXPECT_EQ(occurrences(closeUps[0].text, "<line class=\"spun\""), 0u);
        EXPECT_EQ(occurrences(closeUps[1].text, "<line class=\"removed\""), 0u);
        if (!c.part) {
            EXPECT_EQ(removedShown, spunCells);
            EXPECT_EQ(spunShown, spunCells);
        } else {
            EXPECT_GT(spunShown, 0u);
            EXPECT_LT(spunShown, spunCells);
            EXPECT_LE(
                occurrences(closeUps[0].text + closeUps[1].text, "M") + removedShown + spunShown,
                40000u);
        }
        if (asPixels) {
            EXPECT_EQ(occurrences(svg, "<line"), removedShown + spunShown);
        }
        // Rendered: the spun region lies in the middle of each close-up, red after, blue before.
        const std::optional<Image> image = rendered(svg, "close_up");
        ASSERT_TRUE(image) << "rsvg-convert did not render the picture";
        for (std::size_t k = 0; k < 2; ++k) {
            const int middleX = int(closeUps[k].x) + PANEL_SIDE / 2;
            const int middleY = int(closeUps[k].y) + PANEL_SIDE / 2;
            const int near = PANEL_SIDE / 8;
            const auto colourOfSide = k == 0 ? blueOfRemovedEdges : redOfSpunEdges;
            const auto colourOfOther = k == 0 ? redOfSpunEdges : blueOfRemovedEdges;
            EXPECT_GT(image->count(middleX - near, middleY - near, middleX + near, middleY + near,
                                   colourOfSide),
                      near);
            EXPECT_EQ(image->count(middleX - 2 * near, middleY - 2 * near, middleX + 2 * near,
                                   middleY + 2 * near, colourOfOther),
                      0);
        }
    }
}

// A square the size of the object, its diagonal unspun, and a spun square a millionth of its
// size in the middle: before and after.
std::pair<Mesh, Mesh> tinySpunSquare() {
    const double tiny = 1e-6;
    const std::vector<std::array<double, 3>> points{{0, 0, 0},
                                                    {1, 0, 0},
                                                    {1, 1, 0},
                                                    {0, 1, 0},
                                                    {0.5, 0.5, 0},
                                                    {0.5 + tiny, 0.5, 0},
                                                    {0.5 + tiny, 0.5 + tiny, 0},
                                                    {0.5, 0.5 + tiny, 0}};
    return {meshOf(points, {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}}),
            meshOf(points, {{0, 1, 2}, {0, 2, 3}, {5, 7, 4}, {5, 6, 7}})};
}

// A spun square a millionth of the object's size, on the diagonal of a square the size of the
// object: the close-up enlarges it no more than renderers that place points in fixed point (24.8
// bits, cairo's) can draw the diagonal across it, and shows it there.
TEST(PictureRendered, CloseUpOfATinyRegionStaysWithinWhatRenderersPlace) {
    const auto [before, after] = tinySpunSquare();
    const std::string svg = drawBeforeAfter(before, after, reportOn("tiny.obj"));
    EXPECT_NE(svg.find("close up, enlarged 10000 times<"), std::string::npos);
    double largest = 0;
    for (std::size_t at = svg.find_first_of("0123456789"); at != std::string::npos;
         at = svg.find_first_of("0123456789", at)) {
        std::size_t length = 0;
        largest = std::max(largest, std::abs(std::stod(svg.substr(at, 40), &length)));
        at += length;
    }
    EXPECT_LT(largest, 8388607.0);
    const std::vector<DrawnCloseUp> closeUps = closeUpsOf(svg);
    ASSERT_EQ(closeUps.size(), 2u);
    const std::optional<Image> image = rendered(svg, "tiny");
    ASSERT_TRUE(image) << "rsvg-convert did not render the picture";
    const int middleX = int(closeUps[1].x) + PANEL_SIDE / 2;
    const int middleY = int(closeUps[1].y) + PANEL_SIDE / 2;
    EXPECT_GT(image->count(middleX - 3, middleY - 3, middleX + 4, middleY + 4, redOfSpunEdges), 0);
}

// The frame on each panel shows where the close-up is: around the spun cells of a large object,
// whose panels are otherwise the grey of its edges.
TEST(PictureRendered, FrameOnThePanelsShowsWhereTheCloseUpIs) {
    const Mesh before = triangleGrid(300);
    const Mesh after = triangleGrid(300, [](int column, int row) {
        return column >= 200 && column < 204 && row >= 100 && row < 103;
    });
    const std::optional<Image> image =
        rendered(drawBeforeAfter(before, after, reportOn("grid.obj")), "frame");
    ASSERT_TRUE(image) << "rsvg-convert did not render the picture";
    const auto dark = [](Colour c) { return c.r < 90 && c.g < 90 && c.b < 90; };
    // The cells' middle, (202, 101.5) of 300, at 1.6 units to 1 from the panels' lower left.
    const int x = 202 * 16 / 10, y = TOP + PANEL_SIDE - 1015 * 16 / 100;
    for (int left : {LEFT_PANEL, RIGHT_PANEL}) {
        EXPECT_GT(image->count(left + x - 12, y - 12, left + x + 12, y + 12, dark), 8);
        EXPECT_EQ(image->count(left, TOP, left + x - 20, TOP + PANEL_SIDE, dark), 0);
        EXPECT_EQ(image->count(left + x + 20, TOP, left + PANEL_SIDE, TOP + PANEL_SIDE, dark), 0);
    }
}

// The frame on each panel is the close-up's square as the panels draw it, and no smaller than a
// few units when the close-up enlarges far: 6 cells of the 300 of a grid, 1.6 units each, and a
// square a millionth of the object's size.
TEST(Picture, FrameIsTheCloseUpsSquareAtLeastAFewUnitsWide) {
    const Mesh grid = triangleGrid(300);
    const Mesh gridSpun = triangleGrid(300, [](int column, int row) {
        return column >= 200 && column < 204 && row >= 100 && row < 103;
    });
    const auto [tinyBefore, tinyAfter] = tinySpunSquare();
    const struct {
        const char *name;
        const Mesh &before, &after;
        const char *width;
    } cases[] = {{"4 by 3 cells of 300", grid, gridSpun, "9.6"},
                 {"a millionth of the object", tinyBefore, tinyAfter, "6.0"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string svg = drawBeforeAfter(c.before, c.after, reportOn("frame.obj"));
        const std::string start = "<rect class=\"inset-frame\" ";
        std::size_t frames = 0;
        for (std::size_t at = svg.find(start); at != std::string::npos;
             at = svg.find(start, at + 1), ++frames) {
            const std::size_t width = svg.find("width=\"", at) + 7;
            EXPECT_EQ(svg.substr(width, svg.find('"', width) - width), c.width);
        }
        EXPECT_EQ(frames, 2u);
    }
}

// Up to the most edges drawn one by one, both sides together, the panels draw lines; one edge
// more on each side, pixels. Each side here: a pair of triangles (5 edges), then a triangle and
// 4998 quads apart, or 4999 quads apart.
TEST(Picture, DrawsPixelsPastTheMostEdgesDrawnOneByOne) {
    for (const bool past : {false, true}) {
        SCOPED_TRACE(past ? "40002 edges" : "40000 edges");
        std::vector<std::array<double, 3>> points{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        std::vector<std::vector<PointIndex>> before{{0, 1, 2}, {0, 2, 3}};
        std::vector<std::vector<PointIndex>> after{{0, 1, 3}, {1, 2, 3}};
        const auto add = [&](std::size_t corners) {
            const auto first = PointIndex(points.size());
            const double x = 2.0 * double(points.size() / 4 % 100);
            const double y = 2.0 * double(points.size() / 400);
            for (const auto &[dx, dy] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}})
                points.push_back({x + dx, y + dy, 0});
            std::vector<PointIndex> polygon;
            for (std::size_t k = 0; k < corners; ++k) polygon.push_back(first + PointIndex(k));
            before.push_back(polygon);
            after.push_back(polygon);
        };
        if (!past) add(3);
        for (int quad = 0; quad < (past ? 4999 : 4998); ++quad) add(4);
        const std::string svg =
            drawBeforeAfter(meshOf(points, before), meshOf(points, after), reportOn("many.obj"));
        EXPECT_EQ(svg.find("<path class=\"edge-pixels\"") != std::string::npos, past);
    }
}

}  // namespace
}  // namespace tolvanex
