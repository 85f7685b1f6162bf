// The OBJ reader and writer: what an OBJ file becomes, that every line the edit does not change
// is written back as it was, that the module's edit survives the trip through the file, and that
// bad input is an error with its line.
#include "tool/forms/obj.h"
#include "tool/errors.h"
#include "tool/files/file_io.h"
#include "tool_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <sstream>

namespace tolvanex {
namespace {

using namespace tool_support;
using PerPolygon = standin::FlatMap<standin::PointInPolygon, UvValue>;

// Two triangles sharing the diagonal 1-3; point 1 has (0, 0) in the left face and (0.5, 0.5) in
// the right one. The .mtl it names does not exist.
const char *const SQUARE = R"(# a square
mtllib square.mtl
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
vt 0 0
vt 1 0
vt 1 1
vt 0 1
vt 0.5 0.5
vn 0 0 1
g left
usemtl Skin
f 1/1/1 2/2/1 3/3/1
g right
s 1
usemtl Dark skin
f 1/5/1 3/3/1 4/4/1
)";

// The same square as an exporter that names groups and objects writes it: a `g default` before
// the vertices, `o` and `g` before the faces and between them, comments among the vertices and
// after the faces, and `vt` lines after the first face.
const char *const NAMED_SQUARE = R"(# exported
g default
v 0 0 0
# the far corner
v 1 0 0
v 1 1 0
v 0 1 0
vt 0 0
vt 1 0
vt 1 1
o Obj1
g G1
usemtl Skin
f 1/1 2/2 3/3
vt 0 1
vt 0.5 0.5
o Obj2
s off
f 1/5 3/3 4/4
g G2
# end
)";

std::string readError(const std::string &text) {
    try {
        readObj(text);
    } catch (const FormatError &error) {
        return error.what();
    }
    return "(read without error)";
}

std::string withLineEnds(std::string text, const std::string &ending) {
    std::string out;
    for (char c : text) out += c == '\n' ? ending : std::string(1, c);
    return out;
}

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// A closed fan of `faces` triangles around vertex 1 whose every corner at the middle has a `vt`
// of its own, as a seam in every face: the middle point has as many values as faces.
std::string seamFan(std::size_t faces) {
    std::string text = "v 0 0 0\n";
    for (std::size_t k = 0; k < faces; ++k) {
        const double angle = 6.283185307179586 * double(k) / double(faces);
        text +=
            "v " + std::to_string(std::cos(angle)) + " " + std::to_string(std::sin(angle)) + " 0\n";
    }
    for (std::size_t k = 0; k < faces; ++k) text += "vt " + std::to_string(k) + " 1\n";
    for (std::size_t k = 0; k < faces; ++k) text += "vt " + std::to_string(k) + ".5 0\n";
    for (std::size_t k = 0; k < faces; ++k) {
        const std::size_t next = (k + 1) % faces;
        text += "f 1/" + std::to_string(faces + k + 1) + " " + std::to_string(k + 2) + "/" +
                std::to_string(k + 1) + " " + std::to_string(next + 2) + "/" +
                std::to_string(next + 1) + "\n";
    }
    return text;
}

// Each corner's UV value: its per-polygon value, or else its point's; which of the two holds it
// is not kept by the file, as the reader makes the most used value the per-point one.
std::vector<std::vector<std::optional<UvValue>>> cornerValues(const Mesh &mesh) {
    std::vector<std::vector<std::optional<UvValue>>> values;
    for (PolygonIndex p = 0; p < mesh.polygons.size(); ++p) {
        values.emplace_back();
        for (PointIndex point : mesh.polygons[p].points) {
            std::optional<UvValue> value;
            if (!mesh.uvMaps.empty()) {
                const UvMap &map = mesh.uvMaps.front();
                if (const auto own = map.perPolygon.find({point, p}); own != map.perPolygon.end()) {
                    value = own->second;
                } else if (const auto shared = map.perPoint.find(point);
                           shared != map.perPoint.end()) {
                    value = shared->second;
                }
            }
            values.back().push_back(value);
        }
    }
    return values;
}

void expectSameObject(const Mesh &read, const Mesh &expected) {
    EXPECT_TRUE(read.points == expected.points);
    EXPECT_EQ(read.polygons, expected.polygons);
    EXPECT_EQ(cornerValues(read), cornerValues(expected));
}

TEST(ObjRead, TurnsFacesMaterialsGroupsAndTextureCoordinatesIntoTheMesh) {
    const Mesh mesh = readObj(SQUARE).mesh;
    ASSERT_EQ(mesh.points.size(), 4u);
    EXPECT_EQ(mesh.points[2].position, (std::array<double, 3>{1, 1, 0}));
    ASSERT_EQ(mesh.polygons.size(), 2u);
    EXPECT_EQ(mesh.polygons[0].points, (std::vector<PointIndex>{0, 1, 2}));
    EXPECT_EQ(mesh.polygons[1].points, (std::vector<PointIndex>{0, 2, 3}));
    EXPECT_EQ(mesh.polygons[0].surface, "Skin");
    EXPECT_EQ(mesh.polygons[1].surface, "Dark skin");
    EXPECT_EQ(mesh.polygons[0].group, "left");
    EXPECT_EQ(mesh.polygons[1].part, "right");
    for (const Polygon &polygon : mesh.polygons) EXPECT_EQ(polygon.type, LWPOLTYPE_FACE);
    EXPECT_EQ(mesh.layer, 1);
    ASSERT_EQ(mesh.uvMaps.size(), 1u);
    EXPECT_EQ(mesh.uvMaps[0].name, OBJ_UV_MAP_NAME);
    const standin::FlatMap<PointIndex, UvValue> perPoint{
        {0, {0, 0}}, {1, {1, 0}}, {2, {1, 1}}, {3, {0, 1}}};
    EXPECT_EQ(mesh.uvMaps[0].perPoint, perPoint);
    EXPECT_EQ(mesh.uvMaps[0].perPolygon, (PerPolygon{{{0, 1}, {0.5f, 0.5f}}}));
}

TEST(ObjRead, GroupsAndObjectsAreNamedApart) {
    const Mesh mesh = readObj(NAMED_SQUARE).mesh;
    ASSERT_EQ(mesh.polygons.size(), 2u);
    // An `o` leaves the group in force; a `g` the object.
    for (const Polygon &polygon : mesh.polygons) {
        EXPECT_EQ(polygon.group, "G1");
        EXPECT_EQ(polygon.part, "G1");
    }
    EXPECT_EQ(mesh.polygons[0].object, "Obj1");
    EXPECT_EQ(mesh.polygons[1].object, "Obj2");
    EXPECT_EQ(mesh.polygons[1].surface, "Skin");
    // Several group names are one list of them; a face before any `g` or `o` has neither.
    const Mesh several = readObj("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\ng a  b\tc\nf 1 2 3\n").mesh;
    EXPECT_EQ(several.polygons[0].group, "");
    EXPECT_EQ(several.polygons[0].object, "");
    EXPECT_EQ(several.polygons[1].group, "a b c");
    EXPECT_TRUE(several.partNameLists);
}

TEST(ObjRead, PerPointValueIsTheOneMostCornersUse) {
    const struct {
        const char *name;
        std::string faces;
        UvValue perPoint;
        PerPolygon perPolygon;
    } cases[] = {
        {"tie: the first", "f 1/1 2/1 3/1\nf 1/2 3/1 4/1\n", {0, 0}, {{{0, 1}, {1, 1}}}},
        {"majority", "f 1/1 2/1 3/1\nf 1/2 3/1 4/1\nf 1/2 4/1 2/1\n", {1, 1}, {{{0, 0}, {0, 0}}}},
        {"one value", "f 1/2 2/2 3/2\n", {1, 1}, {}},
        // (1, 1) is the first to reach two corners, (0, 0) the first met of the two.
        {"tie reached later: the first met",
         "f 1/1 2/1 3/1\nf 1/2 3/1 4/1\nf 1/2 4/1 2/1\nf 1/1 2/1 3/1\n",
         {0, 0},
         {{{0, 1}, {1, 1}}, {{0, 2}, {1, 1}}}},
        // Point 1 has (1, 1) at two corners, (0, 0) at one: point 0's three count for it only.
        {"a value of an earlier point",
         "f 1/1 2/2 3/1\nf 1/1 2/2 4/1\nf 1/1 2/1 3/1\n",
         {0, 0},
         {{{1, 2}, {0, 0}}}},
        // The third `vt` holds the first one's value: two corners of (0, 0) against one.
        {"equal values of two lines",
         "f 1/2 2/1 3/1\nf 1/1 3/1 4/1\nf 1/3 4/1 2/1\nvt 0 0\n",
         {0, 0},
         {{{0, 0}, {1, 1}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh mesh =
            readObj("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 1\n" + c.faces).mesh;
        ASSERT_EQ(mesh.uvMaps.size(), 1u);
        EXPECT_EQ(mesh.uvMaps[0].perPoint.at(0), c.perPoint);
        EXPECT_EQ(mesh.uvMaps[0].perPolygon, c.perPolygon);
    }
}

// A point in many faces, the middle of a fan: its corners' values are tallied whether they are
// few or many, the first met winning a tie.
TEST(ObjRead, PerPointValueOfAPointInManyFaces) {
    const auto repeated = [](const std::string &values, std::size_t times) {
        std::string out;
        for (std::size_t k = 0; k < times; ++k) out += values;
        return out;
    };
    const struct {
        const char *name;
        std::string values;  // of the middle corner of each face: a is (0, 0), b (1, 1), c (0, 1)
        char perPoint;
    } cases[] = {
        {"30 corners, tie: the first met", repeated("ab", 15), 'a'},
        {"40 corners, tie: the first met", repeated("ba", 20), 'b'},
        {"40 corners, the most used met last", repeated("a", 15) + repeated("b", 25), 'b'},
        {"40 corners, a tie reached later",
         repeated("b", 5) + repeated("a", 20) + repeated("b", 15), 'b'},
        {"42 corners of three values", repeated("abc", 10) + repeated("c", 2) + repeated("b", 10),
         'b'},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t faces = c.values.size();
        std::string text = "v 0 0 0\n";
        for (std::size_t k = 0; k < faces; ++k) text += "v " + std::to_string(k) + " 1 0\n";
        text += "vt 0 0\nvt 1 1\nvt 0 1\n";
        const auto texcoordOf = [](char value) { return std::to_string(value - 'a' + 1); };
        for (std::size_t k = 0; k < faces; ++k) {
            text += "f 1/" + texcoordOf(c.values[k]) + " " + std::to_string(k + 2) + "/1 " +
                    std::to_string((k + 1) % faces + 2) + "/1\n";
        }
        const UvValue valueOf[] = {{0, 0}, {1, 1}, {0, 1}};
        PerPolygon perPolygon;
        for (PolygonIndex p = 0; p < faces; ++p) {
            if (c.values[p] != c.perPoint) perPolygon[{0, p}] = valueOf[c.values[p] - 'a'];
        }
        const Mesh mesh = readObj(text).mesh;
        ASSERT_EQ(mesh.uvMaps.size(), 1u);
        EXPECT_EQ(mesh.uvMaps[0].perPoint.at(0), valueOf[c.perPoint - 'a']);
        EXPECT_EQ(mesh.uvMaps[0].perPolygon, perPolygon);
    }
}

TEST(ObjRead, LineEndsAndContinuationsDoNotChangeTheObject) {
    const Mesh unix = readObj(SQUARE).mesh;
    EXPECT_EQ(readObj(withLineEnds(SQUARE, "\r\n")).mesh, unix);
    EXPECT_EQ(readObj(withLineEnds(SQUARE, "\r")).mesh, unix);
    // The last line without its end, and a byte order mark before the first.
    std::string unended = SQUARE;
    unended.pop_back();
    EXPECT_EQ(readObj(unended).mesh, unix);
    EXPECT_EQ(readObj("\xEF\xBB\xBF" + std::string(SQUARE)).mesh, unix);

    // A `\` at a line's end goes on in the next line, in any statement but a comment.
    std::string continued = SQUARE;
    for (const auto &[from, to] :
         {std::pair{"v 1 1 0", "v 1 \\\n1 \\\n0"}, std::pair{"f 1/5/1 3/3/1", "f 1/5/1\\\n 3/3/1"},
          std::pair{"usemtl Dark skin", "usemtl Dark \\\nskin"},
          std::pair{"v 0 1 0", "# the last point \\\nv 0 1 0"}}) {
        continued.replace(continued.find(from), std::string(from).size(), to);
    }
    for (const char *ending : {"\n", "\r\n"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(ending)));
        EXPECT_EQ(readObj(withLineEnds(continued, ending)).mesh, unix);
    }
    // An error in a continued statement names its first line.
    EXPECT_EQ(readError("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 \\\n2 \\\n7\n"),
              "line 4: corner 3 refers to vertex 7, but the file has 3");
}

// The line a face begins on, as a message names it, with every kind of line end, continued
// statements before and in the face, and the text read in pieces from the object's own or a copy.
TEST(ObjRead, FaceLinesCountAsTheReaderCountsLines) {
    const std::string text = "v 0 0 0\nv 1 \\\n0 0\n\nv 0 1 0\nf 1 2 3\n# note\nf 3 \\\n2 1\nf 1 3 2\n";
    for (const char *ending : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(ending)));
        const std::string ended = withLineEnds(text, ending);
        const ObjObject object = readObj(ended);
        const InputCopy held(object.text());
        const std::vector<PolygonIndex> faces{2, 0, 1};
        EXPECT_EQ(faceLines(object, held, faces), (std::vector<std::size_t>{10, 6, 8}));
    }
}

// A `\` joined to nothing, or to blank lines only, leaves no statement: the file reads as if
// those lines were blank, and is written back as it was.
TEST(ObjRead, ContinuationOfNothingIsNoStatement) {
    EXPECT_EQ(readError(fileText(foundPath("obj_backslash.obj"))),
              "no faces (f lines): the object has no polygons to spin");
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"a `\\` before the first statement", "\\\n" + triangle},
        {"a `\\` and blank lines", "\\\n \\\n\t\n" + triangle},
        {"a `\\` after a blank, last, no line end", triangle + "  \\"},
    };
    const Mesh plain = readObj(triangle).mesh;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ObjObject object = readObj(c.text);
        EXPECT_EQ(object.mesh, plain);
        EXPECT_TRUE(object.warnings.empty());
        EXPECT_EQ(writeObj(object, object.mesh), c.text);
    }
}

TEST(ObjRead, BadInputIsAnErrorNamingItsLine) {
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n";
    std::string manyCorners = "f";
    for (int k = 0; k < 256; ++k) manyCorners += " 1";
    const struct {
        const char *name;
        std::string lastLine;
        const char *error;
    } cases[] = {
        // Indices.
        {"index zero", "f 0 1 2",
         "line 5: corner 1 refers to vertex 0, but OBJ counts them from 1"},
        {"relative index before the first vertex", "f 1 2 -5",
         "line 5: corner 3 refers to vertex -5, but only 3 precede it"},
        {"index past the last vertex", "f 1 2 9",
         "line 5: corner 3 refers to vertex 9, but the file has 3"},
        {"index one past the last vertex", "f 1 2 4",
         "line 5: corner 3 refers to vertex 4, but the file has 3"},
        {"relative index zero", "f 1 2 -0",
         "line 5: corner 3 refers to vertex 0, but OBJ counts them from 1"},
        // -3 names the first of the 3 vertices before the face: the fault is corner 3's.
        {"relative index of the first vertex beside a bad one", "f -3 2 9",
         "line 5: corner 3 refers to vertex 9, but the file has 3"},
        {"index 2^32 + 2, which wraps to vertex 2", "f 1 2 4294967298",
         "line 5: corner 3 refers to vertex 4294967298, but the file has 3"},
        {"index 2^64 + 2, of 20 digits", "f 1 2 18446744073709551618",
         "line 5: corner 3 refers to vertex 18446744073709551618, but the file has 3"},
        {"relative index of 20 digits", "f 1 2 -18446744073709551618",
         "line 5: corner 3 refers to vertex -18446744073709551618, but only 3 precede it"},
        {"index that is no number", "f 1 2 x", "line 5: corner 3: `x` is not a vertex index"},
        {"index with a sign and a fraction", "f 1 +2 3.0",
         "line 5: corner 2: `+2` is not a vertex index"},
        {"texture coordinate past the last", "f 1/1 2/7 3/1",
         "line 5: corner 2 refers to texture coordinate 7, but the file has 1"},
        {"texture coordinate zero", "f 1/1 2/0 3/1",
         "line 5: corner 2 refers to texture coordinate 0, but OBJ counts them from 1"},
        {"normal of none", "f 1//1 2//1 3//1",
         "line 5: corner 1 refers to normal 1, but the file has 0"},
        {"corner of four parts", "f 1/1/1/1 2 3",
         "line 5: corner 1 `1/1/1/1` is not v, v/vt, v//vn or v/vt/vn"},
        {"corner with an empty part", "f 1/ 2 3",
         "line 5: corner 1 `1/` is not v, v/vt, v//vn or v/vt/vn"},
        {"texture coordinates on some corners", "f 1/1 2/1 3",
         "line 5: some corners have texture coordinates and some have none"},
        // Faces and elements.
        {"face with no corners", "f", "line 5: a face needs at least 3 corners; this one has 0"},
        {"face with two corners", "f 1 2",
         "line 5: a face needs at least 3 corners; this one has 2"},
        {"line element", "l 1 2", "line 5: line elements (l) are not carried; only faces are"},
        {"point element", "p 1", "line 5: point elements (p) are not carried; only faces are"},
        // Numbers.
        {"vertex of words", "v 2x 1 zero", "line 5: `2x` is not a number"},
        {"vertex of one number", "v 1", "line 5: a vertex (v) needs three numbers; this one has 1"},
        {"vertex of none", "v", "line 5: a vertex (v) needs three numbers; this one has 0"},
        {"vertex past the doubles", "v 1 1e999 0", "line 5: `1e999` is too large a number"},
        {"texture coordinate past the floats", "vt 0 -1e39",
         "line 5: `-1e39` is too large a number"},
        {"vertex at infinity", "v 0 inf 1", "line 5: `inf` is not a finite number"},
        {"texture coordinate of no number", "vt -nan 0", "line 5: `-nan` is not a finite number"},
        {"vertex with a comma", "v 0,5 1 2", "line 5: `0,5` is not a number"},
        {"texture coordinate of none", "vt",
         "line 5: a texture coordinate (vt) needs a number; this one has 0"},
        {"texture coordinate no number", "vt 0.5 half", "line 5: `half` is not a number"},
        {"normal of two numbers", "vn 0 1",
         "line 5: a normal (vn) needs three numbers; this one has 2"},
        // Two signs where one number belongs.
        {"vertex of two signs", "v +-1 0 0", "line 5: `+-1` is not a number"},
        {"texture coordinate of two signs", "vt 0 +-1", "line 5: `+-1` is not a number"},
        {"vertex index of two signs", "f 1/1 +-1/1 3/1",
         "line 5: corner 2: `+-1` is not a vertex index"},
        {"relative index of two signs", "f 1/1 2/1 -+1/1",
         "line 5: corner 3: `-+1` is not a vertex index"},
        {"texture coordinate index of two signs", "f 1/+-1 2/1 3/1",
         "line 5: corner 1: `+-1` is not a texture coordinate index"},
        // Whole files.
        {"bytes that are no text", "\x8f\x03\xfe junk",
         "line 5: not a statement of text (byte 0x8F in its first word); is this an OBJ file?"},
        {"no faces", "# only vertices", "no faces (f lines): the object has no polygons to spin"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readError(triangle + c.lastLine + "\n"), c.error);
        EXPECT_EQ(readError(withLineEnds(triangle + c.lastLine + "\n", "\r\n")), c.error);
    }
    // What is good: forward and relative indices, faces of any size, `+` and exponents,
    // a vertex's weight or colour, a one-number `vt`, numbers too small to hold.
    const ObjObject good =
        readObj(triangle + "f 1 -2 3\n" + manyCorners +
                "\nv +1e1 -.5 5. 1\nv 1 2 3 0.5 0.5 0.5\nvt 1\nvt 1e-50 -1e-400\nf 4/2 5/2 1/1\n");
    ASSERT_EQ(good.mesh.polygons.size(), 3u);
    EXPECT_EQ(good.mesh.polygons[0].points, (std::vector<PointIndex>{0, 1, 2}));
    EXPECT_EQ(good.mesh.polygons[1].points.size(), 256u);
    EXPECT_EQ(good.mesh.points[3].position, (std::array<double, 3>{10, -0.5, 5}));
    EXPECT_EQ(good.texcoords[1], (UvValue{1, 0}));
    EXPECT_EQ(good.texcoords[2], (UvValue{0, -0.0f}));
}

// Faces are checked whole once the file is read, since an index may name a vertex further on;
// of several faults the reader names the one it meets first, statements before faces.
TEST(ObjRead, OfSeveralFaultsTheFirstIsNamed) {
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n";
    const struct {
        const char *name;
        std::string lines;
        const char *error;
    } cases[] = {
        {"an index past the last vertex, then a corner of four parts", "f 1 2 9\nf 1/1/1/1 2 3",
         "line 5: corner 3 refers to vertex 9, but the file has 3"},
        {"a corner of four parts, then an index past the last vertex", "f 1/1/1/1 2 3\nf 1 2 9",
         "line 5: corner 1 `1/1/1/1` is not v, v/vt, v//vn or v/vt/vn"},
        {"a normal of none, then corners with and without texture coordinates",
         "f 1//1 2//1 3//1\nf 1/1 2/1 3",
         "line 5: corner 1 refers to normal 1, but the file has 0"},
        {"corners with and without texture coordinates, then a texture coordinate past the last",
         "f 1/1 2/1 3\nf 1/1 2/1 3/4",
         "line 5: some corners have texture coordinates and some have none"},
        {"a relative index before the first vertex, then an index past the last",
         "f 1 2 -5\nf 1 2 9", "line 5: corner 3 refers to vertex -5, but only 3 precede it"},
        {"an index past the last vertex on a continued line", "f 1 2 \\\n  9",
         "line 5: corner 3 refers to vertex 9, but the file has 3"},
        {"a wrong face, then a vertex of words", "f 1 2 x\nv 2x 1 0",
         "line 6: `2x` is not a number"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readError(triangle + c.lines + "\n"), c.error);
    }
    // An index may name a vertex or texture coordinate that comes after the face.
    const Mesh forward = readObj(triangle + "f 1/2 2/1 4/1\nv 1 1 0\nvt 1 1\n").mesh;
    EXPECT_EQ(forward.polygons.at(0).points, (std::vector<PointIndex>{0, 1, 3}));
    EXPECT_EQ(forward.uvMaps.at(0).perPoint.at(0), (UvValue{1, 1}));
}

TEST(ObjRead, StatementsNotReadAreWarnedAndWrittenBack) {
    const std::string text =
        std::string(SQUARE) + "vp 0.5\ncstype bezier\nvp 0.25 0.5\nt crease 2/1/0 1 2 1.0\n";
    const ObjObject object = readObj(text);
    EXPECT_EQ(object.warnings,
              (std::vector<std::string>{
                  "line 20: `vp` is a statement the tool does not read; its 2 lines are written "
                  "back as they are",
                  "line 21: `cstype` is a statement the tool does not read; the line is written "
                  "back as it is",
                  "line 23: `t` is a statement the tool does not read; the line is written back "
                  "as it is"}));
    EXPECT_EQ(writeObj(object, object.mesh), text);
    EXPECT_TRUE(readObj(SQUARE).warnings.empty());

    std::string manyKinds = SQUARE;
    for (char k = 'a'; k < 'a' + 12; ++k) manyKinds += std::string("x") + k + " 1\n";
    const std::vector<std::string> warnings = readObj(manyKinds).warnings;
    ASSERT_EQ(warnings.size(), 11u);
    EXPECT_EQ(warnings.back(),
              "2 more kinds of statement the tool does not read, written back as they are");
}

TEST(ObjWrite, NothingSpunWritesTheFileItRead) {
    std::string unended = NAMED_SQUARE;
    unended.pop_back();
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"square", SQUARE},
        {"named square", NAMED_SQUARE},
        {"named square, CRLF", withLineEnds(NAMED_SQUARE, "\r\n")},
        {"named square, CR", withLineEnds(NAMED_SQUARE, "\r")},
        {"mixed line ends, blanks, tabs, no last line end", withLineEnds(unended, "\r\n") +
                                                                "\n  v 2 2 2 \t\n\tf -1 1 2\n\n"
                                                                "f 1/1 2/2 \\\r\n3/3"},
        {"byte order mark", "\xEF\xBB\xBF" + std::string(SQUARE)},
        {"relative indices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf -3/-1 -2/-1 -1/-1\n"},
        {"spider", fileText(examplePath("spider.obj"))},
        {"a face naming a vertex at two corners of different values",
         fileText(foundPath("obj_dupcorner.obj"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ObjObject object = readObj(c.text);
        EXPECT_EQ(writeObj(object, object.mesh), c.text);
    }
}

// The square read anew after the module spun its diagonal: every line but the faces is in its
// place, with its line end.
TEST(ObjWrite, SpunFacesAreTheOnlyLinesThatChange) {
    for (const char *ending : {"\n", "\r\n"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(ending)));
        const std::string text = withLineEnds(NAMED_SQUARE, ending);
        const ObjObject object = readObj(text);
        const ModuleRun run = runModule(object.mesh);
        ASSERT_NE(run.mesh.polygons, object.mesh.polygons);
        const std::string written = writeObj(object, run.mesh);

        const std::vector<std::string> before = linesOf(text);
        const std::vector<std::string> after = linesOf(written);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t n = 0; n < before.size(); ++n) {
            if (before[n].starts_with("f ")) {
                EXPECT_TRUE(after[n].starts_with("f ")) << "line " << n + 1 << ": " << after[n];
                EXPECT_NE(after[n], before[n]) << "line " << n + 1;
            } else {
                EXPECT_EQ(after[n], before[n]) << "line " << n + 1;
            }
        }
        // Every line ends as the file's lines do.
        std::size_t ends = 0;
        for (std::size_t at = written.find(ending); at != std::string::npos;
             at = written.find(ending, at + 1)) {
            ++ends;
        }
        EXPECT_EQ(ends, before.size());
        EXPECT_EQ(std::count(written.begin(), written.end(), '\r'),
                  std::string(ending) == "\r\n" ? std::ptrdiff_t(before.size()) : 0);
        const Mesh reread = readObj(written).mesh;
        expectSameObject(reread, unselected(run.mesh));
        EXPECT_EQ(reread.polygons[0].object, "Obj1");
        EXPECT_EQ(reread.polygons[1].group, "G1");
    }
}

// Where a face's statement spans lines, its replacement takes their place and the rest stays.
TEST(ObjWrite, SpunFaceReplacesAllItsLines) {
    const std::string text =
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 \\\n3\n# between\nf 1 \\\n3 4\n# after\n";
    const ObjObject object = readObj(text);
    const ModuleRun run = runModule(object.mesh);
    const std::string written = writeObj(object, run.mesh);
    const std::vector<std::string> lines = linesOf(written);
    ASSERT_EQ(lines.size(), 8u) << written;
    EXPECT_EQ(lines[2], "v 1 1 0");
    EXPECT_EQ(lines[5], "# between");
    EXPECT_EQ(lines[7], "# after");
    expectSameObject(readObj(written).mesh, unselected(run.mesh));
}

// The value a corner of a spun polygon must have: a point that was in the polygon keeps its own
// value, and a point that came from the partner brings the value it had there. The partner is
// a spun polygon that shared an edge with this one and held the point; where that names several
// polygons of different values, nothing is expected.
std::optional<std::optional<UvValue>> expectedCornerValue(
    const Mesh &before, const Mesh &after,
    const std::vector<std::vector<std::optional<UvValue>>> &valuesBefore, PolygonIndex polygon,
    PointIndex point) {
    const auto valueIn = [&](PolygonIndex p) -> std::optional<std::optional<UvValue>> {
        const auto &points = before.polygons[p].points;
        const auto at = std::find(points.begin(), points.end(), point);
        if (at == points.end()) return std::nullopt;
        return valuesBefore[p][std::size_t(at - points.begin())];
    };
    if (const auto own = valueIn(polygon)) return own;
    const std::set<PointIndex> was(before.polygons[polygon].points.begin(),
                                   before.polygons[polygon].points.end());
    std::set<std::optional<UvValue>> candidates;
    for (PolygonIndex partner = 0; partner < before.polygons.size(); ++partner) {
        if (partner == polygon || after.polygons[partner] == before.polygons[partner]) continue;
        std::size_t shared = 0;
        for (PointIndex p : before.polygons[partner].points) shared += was.count(p);
        if (shared != 2) continue;
        if (const auto value = valueIn(partner)) candidates.insert(*value);
    }
    EXPECT_FALSE(candidates.empty()) << "no partner found for polygon " << polygon;
    if (candidates.size() != 1) return std::nullopt;
    return *candidates.begin();
}

TEST(ObjWrite, CornerValuesFollowTheirPoints) {
    // Every corner its own `vt`, so that every value is per polygon where two faces meet.
    const std::string seams =
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.1 0.1\nvt 0.9 0.9\n"
        "f 1/1 2/2 3/3\nf 1/5 3/6 4/4\n";
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"seams everywhere", seams},
        {"square", SQUARE},
        {"spider", fileText(examplePath("spider.obj"))},
        {"seam fan", seamFan(40)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ObjObject object = readObj(c.text);
        const auto valuesBefore = cornerValues(object.mesh);
        for (bool forward : {true, false}) {
            SCOPED_TRACE(forward ? "forward" : "backward");
            const ModuleRun run = runModule(object.mesh, forward);
            // The module leaves the value a point had in the polygon it left; that value must
            // not reach any corner.
            std::size_t leftBehind = 0;
            for (const auto &[key, value] : run.mesh.uvMaps[0].perPolygon) {
                const auto &points = run.mesh.polygons[key.second].points;
                leftBehind += std::count(points.begin(), points.end(), key.first) == 0;
            }
            if (std::string(c.name) != "square") {
                EXPECT_GT(leftBehind, 0u);
            }
            const Mesh written = readObj(writeObj(object, run.mesh)).mesh;
            const auto valuesAfter = cornerValues(written);
            std::size_t checked = 0;
            for (PolygonIndex p = 0; p < written.polygons.size(); ++p) {
                if (run.mesh.polygons[p].points == object.mesh.polygons[p].points) continue;
                for (std::size_t k = 0; k < written.polygons[p].points.size(); ++k) {
                    const PointIndex point = written.polygons[p].points[k];
                    const auto expected =
                        expectedCornerValue(object.mesh, run.mesh, valuesBefore, p, point);
                    if (!expected) continue;
                    EXPECT_EQ(valuesAfter[p][k], *expected)
                        << "polygon " << p << " point " << point;
                    ++checked;
                }
            }
            EXPECT_GT(checked, 0u);
            if (std::string(c.name) == "spider") {
                EXPECT_GT(checked, 3000u);
            }
        }
    }
}

TEST(ObjWrite, ModuleEditSurvivesTheFile) {
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"square", SQUARE},
        {"named square", NAMED_SQUARE},
        {"spider", fileText(examplePath("spider.obj"))},
        {"seam fan", seamFan(40)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.text.empty());
        const ObjObject object = readObj(c.text);
        for (bool forward : {true, false}) {
            const ModuleRun run = runModule(object.mesh, forward);
            ASSERT_NE(run.mesh.polygons, object.mesh.polygons) << "nothing was spun";
            expectSameObject(readObj(writeObj(object, run.mesh)).mesh, unselected(run.mesh));
        }
    }
}

// Normals are no map the command carries: a spun face keeps them where every point has one
// normal throughout the file, and has none where a point's normal differs from face to face.
TEST(ObjWrite, SpunFacesKeepNormalsOnlyWherePointsHaveOne) {
    const std::string points =
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 2 0\nvn 0 0 1\nvn 0 1 0\nvn 1 0 0\n";
    const struct {
        const char *name;
        std::string faces;
        std::vector<std::string> spun;
    } cases[] = {
        {"one normal per point",
         "f 1//1 2//1 3//2\nf 1//1 3//2 4//2\n",
         {"f 4//2 2//1 3//2", "f 1//1 2//1 4//2"}},
        // The points that change face, 2 and 4, have another normal in a face that is not
        // spun (it shares one point with each).
        {"a normal per face",
         "f 1//1 2//1 3//1\nf 1//2 3//2 4//2\nf 2//2 4//1 5//2\n",
         {"f 4 2 3", "f 1 2 4", "f 2//2 4//1 5//2"}},
        {"points with a normal each, faces without",
         "f 1 2 3\nf 1 3 4\nf 2//2 4//2 5//2\n",
         {"f 4 2 3", "f 1 2 4", "f 2//2 4//2 5//2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ObjObject object = readObj(points + c.faces);
        const ModuleRun run = runModule(object.mesh);
        std::vector<std::string> lines = linesOf(writeObj(object, run.mesh));
        ASSERT_EQ(lines.size(), 8 + c.spun.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 8, lines.end()), c.spun);
    }
}

TEST(ObjWrite, ValuesTheFileLacksGetNewTextureCoordinates) {
    const std::string text = withLineEnds(SQUARE, "\r\n");
    const ObjObject object = readObj(text);
    Mesh edited = object.mesh;
    edited.uvMaps[0].perPolygon[{3, 1}] = {0.25f, 0.75f};
    const std::string written = writeObj(object, edited);
    const std::vector<std::string> lines = linesOf(written);
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[11], "vt 0.25 0.75\r");
    EXPECT_EQ(lines[19], "f 1/5/1 3/3/1 4/6/1\r");
    EXPECT_EQ(cornerValues(readObj(written).mesh), cornerValues(edited));
}

// A face naming vertex 1 at two corners of different values: the mesh holds one value for the
// point in the polygon, so each corner keeps the file's `vt` while the face and that value stay.
TEST(ObjWrite, FaceNamingAPointTwiceKeepsEachCornersValue) {
    const std::string found = fileText(foundPath("obj_dupcorner.obj"));
    std::string agreeing = found;
    agreeing.replace(agreeing.find("1/2\n"), 3, "1/1");
    // Two points named twice, each at corners of two values: the error names the lower one.
    std::string twoTwice = found;
    twoTwice.replace(twoTwice.find("f 1/1 2/2 3/3 1/2"), 17, "f 2/1 1/1 2/2 1/2");
    const struct {
        const char *name;
        const std::string &text;
        void (*edit)(Mesh &);
        const char *face;  // the face's line as written, or the error
    } cases[] = {
        {"another corner's value changed", found,
         [](Mesh &m) {
             m.uvMaps[0].perPolygon[{1, 0}] = {1, 1};
         },
         "f 1/1 2/3 3/3 1/2"},
        {"the twice named point's value changed", found,
         [](Mesh &m) {
             m.uvMaps[0].perPolygon[{0, 0}] = {1, 1};
         },
         "f 1/3 2/2 3/3 1/3"},
        {"spun", found,
         [](Mesh &m) {
             m.polygons[0].points = {1, 2, 0, 0};
         },
         "line 10: face 1 names vertex 1 at two corners of different texture coordinates; "
         "spun, an OBJ face cannot keep both"},
        {"two points spun", twoTwice,
         [](Mesh &m) {
             m.polygons[0].points = {0, 1, 0, 1};
         },
         "line 10: face 1 names vertex 1 at two corners of different texture coordinates; "
         "spun, an OBJ face cannot keep both"},
        {"spun, both corners of one value", agreeing,
         [](Mesh &m) {
             m.polygons[0].points = {1, 2, 0, 0};
         },
         "f 2/2 3/3 1/1 1/1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ObjObject object = readObj(c.text);
        Mesh edited = object.mesh;
        c.edit(edited);
        std::string face;
        try {
            face = linesOf(writeObj(object, edited)).at(9);
        } catch (const FormatError &error) {
            face = error.what();
        }
        EXPECT_EQ(face, c.face);
    }
}

// The value a face that names a point twice holds for it is its first corner's, whatever other
// faces make the point's most used value: a spin elsewhere changes that tally, and the face read
// again must give the value it gave before.
TEST(ObjRead, PointNamedTwiceInAFaceTakesItsFirstCornersValue) {
    const std::string face =
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\n"
        "f 1/1 2/2 3/3 1/2\n";
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"the first corner's value most used", face + "f 1/1 3/3 2/2\nf 1/1 2/2 3/3\n"},
        {"the second corner's value most used", face + "f 1/2 3/3 2/2\nf 1/2 2/2 3/3\n"},
        {"alone", face},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ObjObject object = readObj(c.text);
        const UvMap &map = object.mesh.uvMaps.at(0);
        const auto own = map.perPolygon.find({0, 0});
        const UvValue value = own != map.perPolygon.end() ? own->second : map.perPoint.at(0);
        EXPECT_EQ(value, (UvValue{0, 0}));
    }
}

// Objects whose text ends or turns where the writer must add or change lines: a last line
// without its line end, new `vt` lines just before a face that changes.
std::string squarePoints() { return "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"; }
std::string squareTexcoords() { return "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1"; }
std::string lastTexcoordUnended() {
    return squarePoints() + "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n" + squareTexcoords();
}
std::string lastFaceUnended() {
    return squarePoints() + squareTexcoords() + "\nf 1/1 2/2 3/3\nf 1/1 3/3 4/4";
}
std::string lastFaceContinuedUnended() { return squarePoints() + "f 1 2 3\nf 1 \\\n3 4"; }
// A face before the last `vt` line and one after it.
std::string texcoordBetweenFaces() {
    return squarePoints() + "vt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3\nvt 0 1\nf 1/1 3/3 4/4\n";
}
// The faces first, on the line that a byte order mark begins.
std::string firstFaceAfterByteOrderMark() {
    return std::string("\xEF\xBB\xBF") + "f 1 2 3\nf 1 3 4\n" + squarePoints();
}

// The module's spin of the square's diagonal, and a value the file lacks at a corner.
void spinSquare(Mesh &mesh) {
    mesh.polygons[0].points = {3, 1, 2};
    mesh.polygons[1].points = {0, 1, 3};
}
void newValueInSecondFace(Mesh &mesh) { mesh.uvMaps[0].perPolygon[{3, 1}] = {0.25f, 0.75f}; }
void spinWithNewValue(Mesh &mesh) {
    spinSquare(mesh);
    mesh.uvMaps[0].perPolygon[{3, 0}] = {0.25f, 0.75f};
}
void spinWithNewValueInSecondFace(Mesh &mesh) {
    spinSquare(mesh);
    mesh.uvMaps[0].perPolygon[{3, 1}] = {0.25f, 0.75f};
}

TEST(ObjWrite, LayoutsAtTheTextsEdges) {
    const struct {
        const char *name;
        std::string (*fixture)();
        void (*edit)(Mesh &);
        std::string written;  // the text written, or the error
    } cases[] = {
        {"new `vt` after the last line, a `vt` without line end", lastTexcoordUnended,
         newValueInSecondFace,
         squarePoints() + "f 1/1 2/2 3/3\nf 1/1 3/3 4/5\n" + squareTexcoords() +
             "\nvt 0.25 0.75\n"},
        {"spun last face without line end", lastFaceUnended, spinSquare,
         squarePoints() + squareTexcoords() + "\nf 4/4 2/2 3/3\nf 1/1 2/2 4/4"},
        {"new `vt` just before a spun face", lastFaceUnended, spinWithNewValue,
         squarePoints() + squareTexcoords() + "\nvt 0.25 0.75\nf 4/5 2/2 3/3\nf 1/1 2/2 4/4"},
        {"new `vt` that only a later spun face uses, before the first", lastFaceUnended,
         spinWithNewValueInSecondFace,
         squarePoints() + squareTexcoords() + "\nvt 0.25 0.75\nf 4/4 2/2 3/3\nf 1/1 2/2 4/5"},
        {"new `vt` after the last one, between a spun face that uses it and a later one",
         texcoordBetweenFaces, spinWithNewValue,
         squarePoints() +
             "vt 0 0\nvt 1 0\nvt 1 1\nf 4/5 2/2 3/3\nvt 0 1\nvt 0.25 0.75\nf 1/1 2/2 4/4\n"},
        {"spun last face continued, without line end", lastFaceContinuedUnended, spinSquare,
         squarePoints() + "f 4 2 3\nf 1 2 4"},
        {"spun first face after a byte order mark", firstFaceAfterByteOrderMark, spinSquare,
         std::string("\xEF\xBB\xBF") + "f 4 2 3\nf 1 2 4\n" + squarePoints()},
    };
    for (const auto &c : cases) {
        for (const char *ending : {"\n", "\r\n", "\r"}) {
            SCOPED_TRACE(std::string(c.name) + ", line ends " +
                         ::testing::PrintToString(std::string(ending)));
            std::string written;
            try {
                const ObjObject object = readObj(withLineEnds(c.fixture(), ending));
                Mesh edited = object.mesh;
                c.edit(edited);
                written = writeObj(object, edited);
            } catch (const FormatError &error) {
                written = error.what();
            }
            EXPECT_EQ(written, c.edit ? withLineEnds(c.written, ending) : c.written);
        }
    }
}

// An output handed on in blocks as they fill is the text kept whole, whatever the block
// boundaries cut: faces written anew, copied lines and new `vt` lines between them.
TEST(ObjWrite, OutputInSmallBlocksIsTheTextKeptWhole) {
    const ObjObject object = readObj(texcoordBetweenFaces());
    Mesh edited = object.mesh;
    spinWithNewValue(edited);
    const std::string kept = writeObj(object, edited);
    ASSERT_NE(kept.find("vt 0.25 0.75"), std::string::npos);
    std::string handedOn;
    OutputStream out([&](std::string_view block) { handedOn.append(block); }, 7);
    writeObj(object, edited, out);
    out.finish();
    EXPECT_EQ(handedOn, kept);
}

// A face after faces without texture coordinates or normals keeps its own when it changes.
TEST(ObjWrite, FaceAfterFacesWithoutIndicesKeepsItsOwn) {
    const struct {
        const char *name;
        std::string text;
        const char *written;  // the second face, its corners turned by one
    } cases[] = {
        {"normals", squarePoints() + "vn 0 0 1\nvn 0 1 0\nf 1 2 3\nf 1//1 3//2 4//1\n",
         "f 3//2 4//1 1//1"},
        {"texture coordinates", squarePoints() + "vt 0 0\nvt 1 0\nvt 1 1\nf 1 2 3\nf 1/1 3/2 4/3\n",
         "f 3/2 4/3 1/1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ObjObject object = readObj(c.text);
        Mesh edited = object.mesh;
        edited.polygons[1].points = {2, 3, 0};
        const std::vector<std::string> lines = linesOf(writeObj(object, edited));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.written);
    }
}

// A point that moves into a face takes a `vt` it has at another corner, the first met, rather
// than another line of the same value: `vt 4` and `vt 5` both hold (0, 1), and point 4 has 5
// first, then 4 in a face that stays.
TEST(ObjWrite, MovedCornerTakesATextureCoordinateItsPointHas) {
    const std::string text = squarePoints() + "v 2 2 0\n" + squareTexcoords() +
                             "\nvt 0 1\nf 1/1 2/2 3/3\nf 1/1 3/3 4/5\nf 3/3 4/4 5/1\n";
    const ObjObject object = readObj(text);
    Mesh edited = object.mesh;
    spinSquare(edited);
    const std::vector<std::string> lines = linesOf(writeObj(object, edited));
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 10, lines.end()),
              (std::vector<std::string>{"f 4/5 2/2 3/3", "f 1/1 2/2 4/5", "f 3/3 4/4 5/1"}));
}

// The refusals name the face as the file has it: its line, and faces and vertices counted from 1.
TEST(ObjWrite, RefusesCornersItCannotWrite) {
    // A textured face, an untextured one (after a blank line, a continued line and a comment,
    // so that its line is neither its place nor the number of line ends before it), and a
    // point that no textured corner uses.
    const ObjObject object = readObj(
        "v 0 0 0\nv 1 0 0\nv 1 1 0\r\nv 0 1 0\nv 5 5 5\nvt 0 0\nf 1/1 2/1 \\\n3/1\n\n# x\r"
        "f 1 3 4\n");
    const struct {
        const char *name;
        void (*edit)(Mesh &);
        const char *error;
    } cases[] = {
        {"textured face takes a point without a value",
         [](Mesh &m) {
             m.polygons[0].points = {0, 1, 4};
         },
         "line 7: face 1 has vertex 5 without a UV value among points that have one; an OBJ "
         "face cannot hold that"},
        {"untextured face takes a value",
         [](Mesh &m) {
             m.uvMaps[0].perPolygon[{0, 1}] = {1, 1};
         },
         "line 11: face 2 has no texture coordinates in the file but received a UV value"},
        {"untextured face takes a value after a face that changes",
         [](Mesh &m) {
             m.polygons[0].points = {1, 2, 0};
             m.uvMaps[0].perPolygon[{0, 1}] = {1, 1};
         },
         "line 11: face 2 has no texture coordinates in the file but received a UV value"},
        {"too few points",
         [](Mesh &m) {
             m.polygons[1].points = {0, 2};
         },
         "line 11: face 2 has 2 points; an OBJ face needs at least 3"},
        {"a point the file lacks",
         [](Mesh &m) {
             m.polygons[1].points = {0, 2, 5};
         },
         "line 11: face 2 names vertex 6, which the file does not have"},
        {"moved point", [](Mesh &m) { m.points.edit()[0].position[2] = 1; },
         "the edited mesh differs from the object read in more than point lists and per-polygon "
         "UV values"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Mesh edited = object.mesh;
        c.edit(edited);
        // Refused before anything is written: an output file gets no part of a face.
        OutputStream out([](std::string_view) {}, 1);
        try {
            writeObj(object, edited, out);
            ADD_FAILURE() << "written";
        } catch (const FormatError &error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
        EXPECT_EQ(out.size(), 0u);
    }
}

}  // namespace
}  // namespace tolvanex
