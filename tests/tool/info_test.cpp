// tolvanex info: what it tells of each layer of an object (read back from its JSON), that the
// numbers and names it gives are those a run takes, its table for people, and that a damaged
// file is told as a run tells it while the other files are still told of.
#include "tool/commands/info.h"
#include "tool/forms/object_file.h"
#include "tool/report/info_json.h"
#include "tool/report/info_text.h"
#include "tool_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>


namespace tolvanex {
namespace {

using namespace tool_support;
using nlohmann::json;

// runInfo in this process.
Outcome runInfoOn(const std::vector<std::string> &files, bool asJson) {
    // The two streams are captured apart, so a test can compare the table or the JSON without the
    // warnings and errors that go beside it.
    std::ostringstream out, err;
    const ExitCode code = runInfo({files, asJson}, out, err);
    return {int(code), out.str(), err.str()};
}

// Each line of `text`, parsed.
std::vector<json> jsonLines(const std::string &text) {
    // std::getline drops the newline and gives no extra line after the last one, so text that ends
    // in a newline yields just its JSON lines, and empty text yields none. A line that is no JSON
    // makes json::parse throw, which fails the test.
    std::vector<json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
}

// The one JSON line of info on one file.
json infoOf(const std::string &path) {
    const Outcome outcome = runInfoOn({path}, true);
    // The checks here are EXPECT and not ASSERT because an ASSERT can only stand in a function
    // that returns void.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::vector<json> lines = jsonLines(outcome.out);
    EXPECT_EQ(lines.size(), 1u);
    // With no line to take, front() would be undefined, so a null value goes back, and the
    // caller's comparisons fail instead of the test program.
    return lines.empty() ? json() : lines.front();
}

// The fields in the order LWO gives them: number, flags, the three floats of the pivot, name. The
// parent field comes last and may be absent, so it is left to the caller to append: layrChunk(1,
// "Arm").u2(0) puts Arm under LAYR 0. The number counts from 0 here, while info and --layer count
// from 1.
ChunkData layrChunk(std::uint32_t number, const std::string &name) {
    return ChunkData().u2(number).u2(0).f4(0).f4(0).f4(0).s0(name);
}

// An LWO3 object of four layers in a hierarchy: "Body" (LAYR 0, no parent field) holds faces
// and curves with surfaces, parts and maps of three types, per point and per polygon; "Arm"
// (LAYR 1, under Body) subpatches and bones and a selection set of dimension 0; "Hand" (LAYR 5,
// under Arm) a bone; "Loose" (LAYR 2, parent -1) nothing at all.
Bytes layeredLwo3Object() {
    ChunkData uv;
    uv.id("TXUV").u2(2).s0("UV");
    // One entry a point: its index, then as many floats as the dimension, here 2. U runs 0, 0.25,
    // 0.5, 0.75 over the four points and V stays 0.
    for (std::uint32_t point = 0; point < 4; ++point) uv.vx(point).f4(0.25f * float(point)).f4(0);
    FormBuilder form;
    // Order carries meaning here. A PTAG names a tag by its place in TAGS (Skin 0, Bone 1, Arm 2),
    // and PTAG and VMAD count polygons from the start of the POLS before them, so polygon 0 is a
    // face after the first POLS and a curve after the CURV one. Only curve 0 gets a surface, and
    // neither curve gets a part. A VMAD entry is a point, then a polygon that has it as a corner:
    // point 0 in face 1 of the UV map, point 1 in curve 0 and point 2 in curve 1 of Paint.
    form.chunk("TAGS", ChunkData().s0("Skin").s0("Bone").s0("Arm"))
        .chunk("FORM", lwo3Surface())
        .chunk("LAYR", layrChunk(0, "Body"))
        .chunk("PNTS", pointsChunk({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}))
        .chunk("VMAP", uv)
        .chunk("VMAP", ChunkData().id("WGHT").u2(1).s0("Weight").vx(0).f4(1).vx(1).f4(0.5f))
        .chunk("POLS", facesChunk({{0, 1, 2}, {0, 2, 3}}))
        .chunk("PTAG", ChunkData().id("SURF").vx(0).u2(0).vx(1).u2(0))
        .chunk("PTAG", ChunkData().id("PART").vx(0).u2(2).vx(1).u2(2))
        .chunk("VMAD", ChunkData().id("TXUV").u2(2).s0("UV").vx(0).vx(1).f4(0.5f).f4(0.5f))
        .chunk("POLS", facesChunk({{0, 1}, {1, 2}}, "CURV"))
        .chunk("PTAG", ChunkData().id("SURF").vx(0).u2(1))
        .chunk("VMAD", ChunkData()
                           .id("RGB ")
                           .u2(3)
                           .s0("Paint")
                           .vx(1)
                           .vx(0)
                           .f4(1)
                           .f4(0)
                           .f4(0)
                           .vx(2)
                           .vx(1)
                           .f4(0)
                           .f4(1)
                           .f4(0))
        .chunk("LAYR", layrChunk(1, "Arm").u2(0))
        .chunk("PNTS", pointsChunk({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}))
        .chunk("POLS", facesChunk({{0, 1, 2}}, "SUBD"))
        .chunk("VMAP", ChunkData().id("PICK").u2(0).s0("Set").vx(0).vx(2))
        .chunk("POLS", facesChunk({{0, 1}}, "BONE"))
        .chunk("LAYR", layrChunk(5, "Hand").u2(1))
        .chunk("PNTS", pointsChunk({{0, 0, 0}, {0, 0, 1}}))
        .chunk("POLS", facesChunk({{0, 1}}, "BONE"))
        .chunk("LAYR", layrChunk(2, "Loose").u2(0xFFFF));
    return form.form("LWO3");
}

// One entry of "maps" as info should give it. A braced list whose elements are all pairs that
// start with a string becomes a JSON object. The two counts are of entries, not of floats: Paint
// has 2 entries of 3 floats and counts 2 per polygon.
json map(const char *type, const char *name, int dimension, int perPoint, int perPolygon) {
    return {{"type", type},
            {"name", name},
            {"dimension", dimension},
            {"per_point", perPoint},
            {"per_polygon", perPolygon}};
}

// The layers are expected in the order of the file, 1, 2, 6, 3, and not sorted by number. Each
// number and parent is one above what LAYR stores: Hand is stored as 5 under 1 and told as 6 under
// 2. A missing parent field and a stored 0xFFFF both come out as null.
TEST(Info, TellsEveryLayerOfALayeredLwo3ObjectWithItsParentPolygonsAndMaps) {
    const std::string folder = freshFolder("info_layered");
    writeFile(folder + "/layered.lwo", layeredLwo3Object());
    const json info = infoOf(folder + "/layered.lwo");
    // The counts under "surfaces" and under "parts" each add up to the layer's polygons, since one
    // without a tag is counted under the empty name: Body has 2 Skin, 1 Bone and 1 unnamed, which
    // makes 4. PICK has dimension 0, so its 2 per point are points that are listed without a
    // value. Empty lists are written as json::array() or json::object(), because bare braces would
    // not tell which is meant.
    const json expected = {
        {"version", 1},
        {"file", folder + "/layered.lwo"},
        {"form", "LWO3"},
        {"layers", json::array({{{"number", 1},
                                 {"name", "Body"},
                                 {"parent", nullptr},
                                 {"points", 4},
                                 {"polygons", {{"FACE", 2}, {"CURV", 2}}},
                                 {"surfaces", {{"Skin", 2}, {"Bone", 1}, {"", 1}}},
                                 {"parts", {{"Arm", 2}, {"", 2}}},
                                 {"maps", json::array({map("TXUV", "UV", 2, 4, 1),
                                                       map("WGHT", "Weight", 1, 2, 0),
                                                       map("RGB ", "Paint", 3, 0, 2)})}},
                                {{"number", 2},
                                 {"name", "Arm"},
                                 {"parent", 1},
                                 {"points", 3},
                                 {"polygons", {{"SUBD", 1}, {"BONE", 1}}},
                                 {"surfaces", {{"", 2}}},
                                 {"parts", {{"", 2}}},
                                 {"maps", json::array({map("PICK", "Set", 0, 2, 0)})}},
                                {{"number", 6},
                                 {"name", "Hand"},
                                 {"parent", 2},
                                 {"points", 2},
                                 {"polygons", {{"BONE", 1}}},
                                 {"surfaces", {{"", 1}}},
                                 {"parts", {{"", 1}}},
                                 {"maps", json::array()}},
                                {{"number", 3},
                                 {"name", "Loose"},
                                 {"parent", nullptr},
                                 {"points", 0},
                                 {"polygons", json::object()},
                                 {"surfaces", json::object()},
                                 {"parts", json::object()},
                                 {"maps", json::array()}}})},
        {"warnings", json::array()},
        {"error", nullptr},
        {"exit", 0}};
    EXPECT_EQ(info, expected) << info.dump(2);
}

// A chair and a table: materials, groups (one line naming two) and objects, and a `vt` seam (point 3 takes another
// value in the table's face), beside statements the reader does not read.
const std::string FURNITURE_OBJ =
    "mtllib furniture.mtl\n"
    "o Chair\n"
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.5\n"
    "g seat\n"
    "usemtl Wood\n"
    "f 1/1 2/2 3/3\n"
    "f 1/1 3/3 4/4\n"
    "g legs frame\n"
    "usemtl Metal\n"
    "f 2/2 5/4 6/3\n"
    "o Table\n"
    "g top\n"
    "usemtl Wood\n"
    "s 1\n"
    "f 4/4 3/5 6/3\n"
    "vp 0.5\n";

TEST(Info, TellsAnObjFilesMaterialsGroupsObjectsAndUvMapAsOneLayer) {
    const std::string folder = freshFolder("info_obj");
    writeFile(folder + "/furniture.obj", FURNITURE_OBJ);
    // infoOf also expects exit code 0, so the `vp` line that info warns of below must not count as
    // a failure.
    const json info = infoOf(folder + "/furniture.obj");
    // `g legs frame` puts its face in both groups.
    const json names = {{"frame", 1}, {"legs", 1}, {"seat", 2}, {"top", 1}};
    // Worked out by hand from the text. Three faces use Wood and one Metal; three come under Chair
    // and one under Table. The group counts add up to 5 for 4 faces, because one face is in two
    // groups. Each of the 6 points has a UV value of its own, and the last face gives point 3 `vt`
    // 5 where the earlier faces gave it 3, which is the one value per polygon.
    const json layer = {{"number", 1},
                        {"name", ""},
                        {"parent", nullptr},
                        {"points", 6},
                        {"polygons", {{"FACE", 4}}},
                        {"surfaces", {{"Metal", 1}, {"Wood", 3}}},
                        {"parts", names},
                        {"groups", names},
                        {"objects", {{"Chair", 3}, {"Table", 1}}},
                        {"maps", json::array({map("TXUV", "Texture", 2, 6, 1)})}};
    EXPECT_EQ(info["form"], "OBJ");
    EXPECT_EQ(info["layers"], json::array({layer})) << info.dump(2);
    // Warned of as a run warns of it, and listed.
    const std::string warning = folder +
                                "/furniture.obj: line 26: `vp` is a statement the tool does not "
                                "read; the line is written back as it is";
    // The `vp` statement is the last of the 26 lines. The array must hold this warning alone, so
    // `mtllib` and `s 1` raise none.
    EXPECT_EQ(info["warnings"], json::array({warning}));
    // Without JSON the same text goes to the error stream, with the program's name before it and a
    // newline after it.
    EXPECT_EQ(runInfoOn({folder + "/furniture.obj"}, false).err,
              "tolvanex: warning: " + warning + "\n");
}

// Objects the tests did not build: each layer as a run reads it when --layer names its number.
TEST(Info, AgreesWithWhatARunReadsOfEachLayerOfTheExamples) {
    // `numbers` and `parents` run side by side in the order of the file. A parent is given by its
    // number and not by its position: in hierarchy.lwo layer 4 is under 5, layer 5 under none, 3
    // under 4, and 2 under 5.
    const struct {
        std::string path;
        std::string form;
        std::vector<int> numbers;
        std::vector<json> parents;
    } cases[] = {
        {examplePath("hierarchy.lwo"), "LWO2", {4, 5, 3, 2}, {5, nullptr, 4, 5}},
        {examplePath("Subdivision.lwo"), "LWO2", {1}, {nullptr}},
        {examplePath("box_2uv_1unused.lwo"), "LWO2", {1}, {nullptr}},
        {testDataPath("lwo3/box3-uv-layers.lwo"), "LWO3", {1, 2, 10}, {nullptr, nullptr, nullptr}},
        {testDataPath("lwo3/box1-uv.lwo"), "LWO3", {1}, {nullptr}},
        {examplePath("spider.obj"), "OBJ", {1}, {nullptr}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const json info = infoOf(c.path);
        EXPECT_EQ(info["form"], c.form);
        // The loop below indexes both lists by the same `l`, so a wrong count has to end the test
        // here.
        ASSERT_EQ(info["layers"].size(), c.numbers.size());
        for (std::size_t l = 0; l < c.numbers.size(); ++l) {
            const json &layer = info["layers"][l];
            const int number = layer["number"];
            SCOPED_TRACE("layer " + std::to_string(number));
            EXPECT_EQ(number, c.numbers[l]);
            EXPECT_EQ(layer["parent"], c.parents[l]);
            // The number goes in as the text a user would give to --layer, which checks that
            // info's number is one that the reader accepts. An OBJ has no layers to choose from,
            // so it gets no number.
            const ObjectFile file = readObjectFile(
                c.path, c.form == "OBJ" ? std::nullopt
                                        : std::optional<std::string>(std::to_string(number)));
            const Mesh &mesh = file.mesh();
            EXPECT_EQ(layer["name"], file.layerName());
            EXPECT_EQ(layer["points"], mesh.points.size());
            // Counted afresh from the polygons that the reader returns. Each polygon adds one to
            // each of the three maps, and one without a surface or part counts under the empty
            // name, as info is expected to count it.
            std::map<std::string, std::size_t> types, surfaces, parts;
            for (const Polygon &polygon : mesh.polygons) {
                ++types[idText(polygon.type)];
                ++surfaces[polygon.surface];
                ++parts[polygon.part];
            }
            // A std::map with string keys turns into a JSON object, and an empty one into an empty
            // object, so the order in which names were met plays no part.
            EXPECT_EQ(layer["polygons"], json(types));
            EXPECT_EQ(layer["surfaces"], json(surfaces));
            EXPECT_EQ(layer["parts"], json(parts));
            // This list does keep its order: the UV maps come first, then the other maps, and info
            // has to list them the same way. A UvMap is given the type TXUV and the dimension 2
            // here, while the other maps bring their own.
            std::vector<json> maps;
            for (const UvMap &uv : mesh.uvMaps) {
                maps.push_back(map("TXUV", uv.name.c_str(), 2, int(uv.perPoint.size()),
                                   int(uv.perPolygon.size())));
            }
            for (const VertexMap &other : mesh.otherMaps) {
                // The text from idText lives until the end of this statement. That is long enough,
                // because the JSON value keeps its own copy of the string.
                maps.push_back(map(idText(other.type).c_str(), other.name.c_str(), other.dimension,
                                   int(other.perPoint.size()), int(other.perPolygon.size())));
            }
            EXPECT_EQ(layer["maps"], json(maps));
        }
    }
}

// The layer's number and a surface or object name from info --json, given to a run, select
// the polygons that info counted under that name.
TEST(Info, NumbersAndNamesItGivesSelectInARun) {
    const std::string folder = freshFolder("info_select");
    writeFile(folder + "/layered.lwo", layeredLwo3Object());
    writeFile(folder + "/furniture.obj", FURNITURE_OBJ);
    // `kind` is the key in info's JSON and `select` the word that --select takes for it:
    // "surfaces" against "surface". `described` is how the run names the file and layer in its
    // report.
    const struct {
        std::string file;
        std::size_t layer;   // index in "layers"
        std::string kind;    // of the names
        std::string select;  // the --select kind
        std::string name;
        std::string described;
    } cases[] = {
        {"layered.lwo", 0, "surfaces", "surface", "Skin", "LWO3, layer 1 \"Body\""},
        {"layered.lwo", 0, "parts", "part", "Arm", "LWO3, layer 1 \"Body\""},
        {"furniture.obj", 0, "objects", "object", "Chair", "OBJ"},
        {"furniture.obj", 0, "groups", "group", "seat", "OBJ"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file + " " + c.select + ":" + c.name);
        const std::string path = folder + "/" + c.file;
        const json layer = infoOf(path)["layers"][c.layer];
        // The total is summed over the types because a polygon has exactly one. Groups would not
        // do: those of furniture.obj add up to 5 for its 4 polygons.
        std::size_t polygons = 0;
        for (const auto &[type, count] : layer["polygons"].items()) polygons += count.get<int>();
        const std::size_t named = layer[c.kind][c.name];
        // The output takes the input's extension, dot included, so layered.lwo is written to
        // out.lwo and furniture.obj to out.obj.
        std::vector<std::string> arguments{path, folder + "/out" + c.file.substr(c.file.find('.')),
                                           "--select", c.select + ":" + c.name};
        // `c.layer` is a position in "layers", while --layer wants a number, so the number is read
        // back from info's own answer. An OBJ run gets no --layer.
        if (c.file.ends_with(".lwo")) {
            arguments.insert(arguments.end(),
                             {"--layer", std::to_string(layer["number"].get<int>())});
        }
        const Outcome outcome = runProgram(arguments, folder);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        // For the first case the run has to print, after the path, `(LWO3, layer 1 "Body"): 2 of 4
        // polygons selected`. Both numbers come from info's JSON, so the test fails if the two
        // commands count differently.
        EXPECT_NE(outcome.out.find(path + " (" + c.described + "): " + std::to_string(named) +
                                   " of " + std::to_string(polygons) + " polygons selected"),
                  std::string::npos)
            << outcome.out;
    }
}

TEST(Info, TellsPeopleEachLayerAsATableWithNamesToCopy) {
    const std::string folder = freshFolder("info_text");
    writeFile(folder + "/furniture.obj", FURNITURE_OBJ);
    writeFile(folder + "/layered.lwo", layeredLwo3Object());
    // Two files in one call, to see the blank line that parts their tables, and to see that only
    // the one with several layers gets the hint about --layer.
    const Outcome outcome = runInfoOn({folder + "/furniture.obj", folder + "/layered.lwo"}, false);
    EXPECT_EQ(outcome.exitCode, 0);
    // Within a section the names are sorted, with the empty name first, while layers and vertex
    // maps keep the order of the file. The JSON test cannot see the sorting, since it compares
    // objects by key. Other forms to keep are "1 polygon" against "2 polygons", the parent named
    // only where there is one, "vertex maps: none", and the polygon headings that stay even when
    // Loose has nothing to put under them.
    EXPECT_EQ(outcome.out, folder +
                               "/furniture.obj: OBJ, 1 layer\n"
                               "\n"
                               "layer 1 \"\": 6 points, 4 polygons\n"
                               "  polygons by type\n"
                               "       4  FACE\n"
                               "  polygons by surface (--select surface:NAME)\n"
                               "       1  \"Metal\"\n"
                               "       3  \"Wood\"\n"
                               "  polygons by part (--select part:NAME or group:NAME)\n"
                               "       1  \"frame\"\n"
                               "       1  \"legs\"\n"
                               "       2  \"seat\"\n"
                               "       1  \"top\"\n"
                               "  polygons by object (--select object:NAME)\n"
                               "       3  \"Chair\"\n"
                               "       1  \"Table\"\n"
                               "  vertex maps\n"
                               "    type  dimension  per point  per polygon  name\n"
                               "    TXUV          2          6            1  \"Texture\"\n"
                               "\n" +
                               folder +
                               "/layered.lwo: LWO3, 4 layers; a run edits layer 1 unless --layer "
                               "names another\n"
                               "\n"
                               "layer 1 \"Body\": 4 points, 4 polygons\n"
                               "  polygons by type\n"
                               "       2  CURV\n"
                               "       2  FACE\n"
                               "  polygons by surface (--select surface:NAME)\n"
                               "       1  \"\"\n"
                               "       1  \"Bone\"\n"
                               "       2  \"Skin\"\n"
                               "  polygons by part (--select part:NAME or group:NAME)\n"
                               "       2  \"\"\n"
                               "       2  \"Arm\"\n"
                               "  vertex maps\n"
                               "    type  dimension  per point  per polygon  name\n"
                               "    TXUV          2          4            1  \"UV\"\n"
                               "    WGHT          1          2            0  \"Weight\"\n"
                               "    RGB           3          0            2  \"Paint\"\n"
                               "\n"
                               "layer 2 \"Arm\" (parent: layer 1): 3 points, 2 polygons\n"
                               "  polygons by type\n"
                               "       1  BONE\n"
                               "       1  SUBD\n"
                               "  polygons by surface (--select surface:NAME)\n"
                               "       2  \"\"\n"
                               "  polygons by part (--select part:NAME or group:NAME)\n"
                               "       2  \"\"\n"
                               "  vertex maps\n"
                               "    type  dimension  per point  per polygon  name\n"
                               "    PICK          0          2            0  \"Set\"\n"
                               "\n"
                               "layer 6 \"Hand\" (parent: layer 2): 2 points, 1 polygon\n"
                               "  polygons by type\n"
                               "       1  BONE\n"
                               "  polygons by surface (--select surface:NAME)\n"
                               "       1  \"\"\n"
                               "  polygons by part (--select part:NAME or group:NAME)\n"
                               "       1  \"\"\n"
                               "  vertex maps: none\n"
                               "\n"
                               "layer 3 \"Loose\": 0 points, 0 polygons\n"
                               "  polygons by type\n"
                               "  polygons by surface (--select surface:NAME)\n"
                               "  polygons by part (--select part:NAME or group:NAME)\n"
                               "  vertex maps: none\n");

    // An object of one layer has no other layer for --layer to name.
    FormBuilder oneLayer;
    // A single triangle in one layer is enough, as only the heading is compared.
    oneLayer.chunk("LAYR", layerChunk(0))
        .chunk("PNTS", pointsChunk({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}))
        .chunk("POLS", facesChunk({{0, 1, 2}}));
    writeFile(folder + "/triangle.lwo", oneLayer.form());
    const Outcome single = runInfoOn({folder + "/triangle.lwo"}, false);
    // The text up to the first newline. The line has to end after "1 layer", with no hint behind
    // it.
    EXPECT_EQ(single.out.substr(0, single.out.find('\n')), folder + "/triangle.lwo: LWO2, 1 layer");
}

// A name as the table quotes it is the name again when a shell reads it; a control character,
// which would reach the terminal, is shown escaped instead.
TEST(Info, QuotesNamesAsAShellReadsThem) {
    // Inside double quotes a shell still acts on `$`, the backquote, the double quote and the
    // backslash, so each of these gets a backslash before it. Spaces, the apostrophe and `*` are
    // plain there and stay as they are, as do the two UTF-8 bytes of the last name. The empty name
    // still needs its pair of quotes, or the shell would see no argument at all.
    const struct {
        std::string name;
        std::string quoted;
    } cases[] = {
        {"Skin", "\"Skin\""},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"$HOME `id` \\n", "\"\\$HOME \\`id\\` \\\\n\""},
        {"it's *.lwo", "\"it's *.lwo\""},
        {"Kopf\xc3\xa4", "\"Kopf\xc3\xa4\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shellQuoted(c.name), c.quoted);
        const std::string folder = freshFolder("info_quote");
        const std::string script = folder + "/echo.sh";
        // A real shell reads the quoted name back. printf with '%s' adds no newline and leaves
        // backslashes in its argument alone, so the file holds exactly the bytes that the shell
        // made of the name.
        writeFile(script, "printf '%s' " + shellQuoted(c.name) + " > " + folder + "/name.txt\n");
        // If the script did not run, there is no name to read back, so the test stops here.
        ASSERT_EQ(std::system(("sh " + script).c_str()), 0);
        EXPECT_EQ(fileText(folder + "/name.txt"), c.name);
    }
    // Kept out of the loop above because this form does not come back: inside double quotes a
    // shell leaves `\x1b` as four characters. Each control byte becomes two lowercase hex digits,
    // so the newline is `\x0a`, and 0x7F is escaped too although it lies above the printable
    // characters.
    EXPECT_EQ(shellQuoted("a\x1b[2Jb\n\x7f"), "\"a\\x1b[2Jb\\x0a\\x7f\"");
}

TEST(Info, NamesThatAreNotUtf8StayValidJson) {
    // The summary is filled in by hand, so the odd bytes reach infoJsonLine without a file or a
    // reader between.
    ObjectSummary summary;
    summary.file = "odd.lwo";
    summary.form = "LWO2";
    summary.lwo = true;
    LayerSummary layer;
    layer.name = "Ebene\xe4";  // Latin-1, as an old object may hold it
    // A name is also used as a key of a JSON object, and keys have to be valid UTF-8 just as
    // values do.
    layer.surfaces["Haut\xff"] = 3;
    summary.layers.push_back(layer);
    std::string line;
    // By default nlohmann's dump throws on bytes that are not UTF-8. ASSERT ends the test in that
    // case, because `line` would be empty and could not be parsed.
    ASSERT_NO_THROW(line = infoJsonLine(summary));
    const json parsed = json::parse(line);
    // 0xE4 would open a sequence of three bytes, but the name ends there, and 0xFF occurs nowhere
    // in UTF-8. Each is replaced by U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(parsed["layers"][0]["name"], "Ebene\xef\xbf\xbd");
    // The parentheses round the JSON value keep the macro from splitting it at the comma inside
    // the braces.
    EXPECT_EQ(parsed["layers"][0]["surfaces"], (json{{"Haut\xef\xbf\xbd", 3}}));
}

// A damaged file: the run's error and exit code, on the error stream; the files around it are
// still told of, in their order, and the exit code is that of the first that failed.
TEST(Info, ADamagedFileIsTheErrorOfARunAndTheOthersAreStillTold) {
    const std::string folder = freshFolder("info_damaged");
    const Bytes good = layeredLwo3Object();
    // A polygon corner of the Body layer that names point 9 of 4.
    Bytes damaged = good;
    // The undamaged object is read only to learn where its chunks start, which saves the test from
    // a fixed offset that would shift with any change to layeredLwo3Object.
    const LwoObject read = readLwo(good);
    const IffChunk &polygons = read.chunks[read.polygonChunks.front().chunk];
    // The chunk's data starts with a 4-byte type, then the first polygon's 2-byte corner count,
    // then its first corner as a 2-byte index. Byte 4 + 2 + 1 = 7 is the low byte of that index,
    // so corner 0 becomes 9 and every size in the file still holds.
    damaged[polygons.dataStart() + 4 + 2 + 1] = 9;
    writeFile(folder + "/good.lwo", good);
    writeFile(folder + "/damaged.lwo", damaged);
    writeFile(folder + "/bad.obj", "v 0 0 0\nf 1 2 3\n");
    const std::string missing = folder + "/missing.obj";

    // One file damaged inside, one OBJ whose face names points 2 and 3 of 1, and one that does not
    // exist: three kinds of failure that a run and info must tell alike.
    const std::vector<std::string> inputs{folder + "/damaged.lwo", folder + "/bad.obj", missing};
    std::vector<std::string> errors;
    for (const std::string &input : inputs) {
        // Each input gets a run of its own first, and what that prints is the text that info is
        // held to below.
        const Outcome run = runProgram({input, folder + "/out.lwo"}, folder);
        EXPECT_EQ(run.exitCode, 2);
        errors.push_back(run.err);
    }
    // Makes sure that the changed byte causes the error it was meant to cause, and not some
    // complaint about the chunk itself.
    EXPECT_NE(errors[0].find("a polygon corner names point 9, but the layer has 4 points"),
              std::string::npos)
        << errors[0];

    // The good file stands first and again between the failures, so info has to go on after an
    // error. The failing files are at positions 1, 2 and 4.
    const std::vector<std::string> files{folder + "/good.lwo", inputs[0], inputs[1],
                                         folder + "/good.lwo", inputs[2]};
    for (bool asJson : {false, true}) {
        SCOPED_TRACE(asJson ? "--json" : "text");
        std::vector<std::string> arguments{"info"};
        if (asJson) arguments.push_back("--json");
        arguments.insert(arguments.end(), files.begin(), files.end());
        const Outcome outcome = runProgram(arguments, folder);
        // The good files do not bring the exit code back to 0.
        EXPECT_EQ(outcome.exitCode, 2);
        // The errors come in the order of the files and are the same in both modes: with --json
        // they are still written to the error stream as well as into the JSON.
        EXPECT_EQ(outcome.err, errors[0] + errors[1] + errors[2]);
        if (!asJson) {
            // The text output is the two good tables with one blank line between them. A failed
            // file leaves nothing here, not even a second blank line.
            const std::string told = runInfoOn({folder + "/good.lwo"}, false).out;
            EXPECT_EQ(outcome.out, told + "\n" + told);
            continue;
        }
        const std::vector<json> lines = jsonLines(outcome.out);
        // With --json a failed file does get a line of its own, so line `f` belongs to file `f`.
        // The loops below rely on that.
        ASSERT_EQ(lines.size(), files.size());
        for (std::size_t f = 0; f < files.size(); ++f) {
            EXPECT_EQ(lines[f]["file"], files[f]);
            EXPECT_EQ(lines[f]["version"], 1);
        }
        // The same path is asked for alone, so the "file" field matches too and the whole line can
        // be compared.
        EXPECT_EQ(lines[0], infoOf(folder + "/good.lwo"));
        EXPECT_EQ(lines[3], lines[0]);
        for (std::size_t f : {1, 2, 4}) {
            EXPECT_EQ(lines[f]["exit"], 2);
            EXPECT_EQ(lines[f]["form"], nullptr);
            EXPECT_EQ(lines[f]["layers"], json::array());
            // Maps a position in `files` to its run in `errors`: 1 to 0, 2 to 1, and 4 to 2, since
            // the good file at position 3 has no error.
            const std::size_t run = f == 4 ? 2 : f - 1;
            // The JSON holds the bare message. The program's name in front and the newline behind
            // belong to the error stream only.
            EXPECT_EQ("tolvanex: " + lines[f]["error"].get<std::string>() + "\n", errors[run]);
        }
    }
}

// A run reads only the layer it edits; info reads them all, so a damaged later layer is an
// error of info while a run on the first still works.
TEST(Info, ReadsEveryLayerSoADamagedLaterLayerIsAnError) {
    const std::string folder = freshFolder("info_later_layer");
    Bytes damaged = layeredLwo3Object();
    // Reading with "2" selects Arm, so front() is its first polygon chunk, the SUBD one. The
    // chunk's offset counts from the start of the file, so it can be used on `damaged` directly.
    const LwoObject arm = readLwo(damaged, "2");
    const IffChunk &polygons = arm.chunks[arm.polygonChunks.front().chunk];
    damaged[polygons.dataStart() + 4 + 2 + 1] = 7;  // Arm's SUBD names point 7 of 3
    writeFile(folder + "/in.lwo", damaged);
    // Without --layer the run edits layer 1, Body, and so never meets the bad corner in Arm.
    EXPECT_EQ(runProgram({folder + "/in.lwo", folder + "/out.lwo"}, folder).exitCode, 0);
    const Outcome layerRun =
        runProgram({folder + "/in.lwo", folder + "/out.lwo", "--layer", "2"}, folder);
    EXPECT_EQ(layerRun.exitCode, 2);
    const Outcome info = runProgram({"info", folder + "/in.lwo"}, folder);
    EXPECT_EQ(info.exitCode, 2);
    // info has to give the very error that a run gives when it is pointed at the damaged layer.
    EXPECT_EQ(info.err, layerRun.err);
    // Body comes before the damage and could be told, yet nothing of it is printed: a file that
    // fails gets no partial table.
    EXPECT_EQ(info.out, "");
}

// info is the subcommand as the first word only: a run's OUTPUT may be a file named info.
TEST(Info, IsInTheHelpAndLeavesRunsAsTheyWere) {
    const std::string folder = freshFolder("info_cli");
    const Outcome help = runProgram({"--help"}, folder);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("tolvanex info FILE... [--json]"), std::string::npos) << help.out;
    const Outcome infoHelp = runProgram({"info", "--help"}, folder);
    EXPECT_EQ(infoHelp.exitCode, 0);
    EXPECT_NE(infoHelp.out.find("Usage: tolvanex info [OPTIONS] FILE..."), std::string::npos);

    // A missing argument ends with 1, unlike the 2 that an unreadable or damaged file gives, and
    // the message points to the help of info rather than to that of a run.
    const Outcome none = runProgram({"info"}, folder);
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, "tolvanex: FILE is required\ntolvanex info --help lists its options\n");

    writeFile(folder + "/square.lwo", squareOfTwoTriangles());
    // `info` is the second word here and so the OUTPUT of a run. Both names are relative and are
    // looked up in the folder passed as the last argument.
    const Outcome run = runProgram({"square.lwo", "info"}, folder, folder);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The run has to write a file called exactly `info`, without an extension, which shows that
    // the word was not taken for the subcommand.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/info"));
}

}  // namespace
}  // namespace tolvanex
