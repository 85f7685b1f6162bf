// The OBJ reader and writer: what an OBJ file becomes, that the module's edit survives the trip
// through the file, and that what cannot be carried is an error with its line.
#include "standin/tool/obj.h"
#include "standin/tool/errors.h"
#include "tool_support.h"

#include <gtest/gtest.h>

#include <optional>

namespace standin::tool {
namespace {

using namespace tool_support;
using PerPolygon = std::map<std::pair<PointIndex, PolygonIndex>, UvValue>;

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
    const std::map<PointIndex, UvValue> perPoint{
        {0, {0, 0}}, {1, {1, 0}}, {2, {1, 1}}, {3, {0, 1}}};
    EXPECT_EQ(mesh.uvMaps[0].perPoint, perPoint);
    EXPECT_EQ(mesh.uvMaps[0].perPolygon, (PerPolygon{{{0, 1}, {0.5f, 0.5f}}}));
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

TEST(ObjRead, LineEndsDoNotMatter) {
    const Mesh unix = readObj(SQUARE).mesh;
    EXPECT_EQ(readObj(withLineEnds(SQUARE, "\r\n")).mesh, unix);
    EXPECT_EQ(readObj(withLineEnds(SQUARE, "\r")).mesh, unix);
    // The last line without its end.
    std::string unended = SQUARE;
    unended.pop_back();
    EXPECT_EQ(readObj(unended).mesh, unix);
}

TEST(ObjRead, KeepsTheReadersCountOfVertices) {
    // "v" with a blank after it is a vertex at the origin, "v" alone is no vertex.
    const ObjObject object = readObj("v \nv\n  v 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ASSERT_EQ(object.mesh.points.size(), 3u);
    EXPECT_EQ(object.mesh.points[0].position, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(readObj(writeObj(object, object.mesh)).mesh, object.mesh);
}

TEST(ObjRead, WhatCannotBeCarriedIsAnErrorWithItsLine) {
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n";
    std::string manyCorners = "f";
    for (int k = 0; k < 256; ++k) manyCorners += " 1";
    const struct {
        const char *name;
        std::string lastLine;
        const char *error;
    } cases[] = {
        {"relative index before the first vertex", "f 1 2 -5",
         "line 5: corner 3 refers to vertex -5, but only 3 precede it"},
        {"index past the last vertex", "f 1 2 9",
         "line 5: corner 3 refers to vertex 9, but the file has 3"},
        {"texture coordinate past the last", "f 1/1 2/7 3/1",
         "line 5: corner 2 refers to texture coordinate 7, but the file has 1"},
        {"index zero", "f 0 1 2",
         "the OBJ reader refused it: Failed parse `f' line(e.g. zero value for face index. line "
         "5.)"},
        {"face with no corners", "f", "line 5: a face with 0 corners; a face needs at least 3"},
        {"face with no corners, blank after f", "f  ",
         "line 5: a face with 0 corners; a face needs at least 3"},
        {"face with two corners", "f 1 2",
         "line 5: a face with 2 corners; a face needs at least 3"},
        {"face of 256 corners", manyCorners,
         "line 5: a face with 256 corners; the OBJ reader holds faces of at most 255"},
        {"line element", "l 1 2", "line 5: line elements (l) are not carried; only faces are"},
        {"point element", "p 1", "line 5: point elements (p) are not carried; only faces are"},
        {"texture coordinates on some corners", "f 1/1 2/1 3",
         "line 5: some corners have texture coordinates and some have none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readError(triangle + c.lastLine + "\n"), c.error);
        EXPECT_EQ(readError(withLineEnds(triangle + c.lastLine + "\n", "\r\n")), c.error);
    }
}

TEST(ObjWrite, ModuleEditSurvivesTheFile) {
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"square", SQUARE},
        {"spider", fileText(examplePath("spider.obj"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.text.empty());
        const ObjObject object = readObj(c.text);
        const ObjObject unchanged = readObj(writeObj(object, object.mesh));
        EXPECT_EQ(unchanged.mesh, object.mesh);
        // Positions keep their digits; groups, materials and smoothing groups their lines.
        EXPECT_EQ(unchanged.vertexLines, object.vertexLines);
        EXPECT_EQ(unchanged.statementLines, object.statementLines);
        EXPECT_EQ(unchanged.libraryLines, object.libraryLines);

        for (bool forward : {true, false}) {
            const ModuleRun run = runModule(object.mesh, forward);
            ASSERT_NE(run.mesh.polygons, object.mesh.polygons) << "nothing was spun";
            expectSameObject(readObj(writeObj(object, run.mesh)).mesh, unselected(run.mesh));
        }
    }
}

TEST(ObjWrite, RefusesCornersItCannotWrite) {
    // A textured face, an untextured one, and a point that no textured corner uses.
    const ObjObject object =
        readObj("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 5 5 5\nvt 0 0\nf 1/1 2/1 3/1\nf 1 3 4\n");
    const struct {
        const char *name;
        void (*edit)(Mesh &);
        const char *error;
    } cases[] = {
        {"textured face takes a point without a value",
         [](Mesh &m) {
             m.polygons[0].points = {0, 1, 4};
         },
         "polygon 0 has point 4 without a UV value among points that have one; an OBJ face "
         "cannot hold that"},
        {"untextured face takes a value",
         [](Mesh &m) {
             m.uvMaps[0].perPolygon[{0, 1}] = {1, 1};
         },
         "polygon 1 has no texture coordinates in the file but received a UV value"},
        {"moved point", [](Mesh &m) { m.points[0].position[2] = 1; },
         "the edited mesh differs from the object read in more than point lists and per-polygon "
         "UV values"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Mesh edited = object.mesh;
        c.edit(edited);
        try {
            writeObj(object, edited);
            ADD_FAILURE() << "written";
        } catch (const FormatError &error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
    }
}

}  // namespace
}  // namespace standin::tool
