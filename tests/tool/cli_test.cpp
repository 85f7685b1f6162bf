// The tolvanex program as a user runs it: what it prints, its exit codes, and that it writes the
// edited object only when the command ran, never a part of a file, and never the input unless
// asked to.
#include "standin/tool/lwo2.h"
#include "standin/tool/obj.h"
#include "tool_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>

extern char **environ;

namespace standin::tool {
namespace {

using namespace tool_support;
namespace fs = std::filesystem;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the program with `arguments`, its output and errors caught in files beside `folder`; in
// `workingFolder` when one is given.
Outcome runProgram(const std::vector<std::string> &arguments, const std::string &folder,
                   const std::string &workingFolder = "") {
    const std::string outPath = folder + "/../stdout.txt";
    const std::string errPath = folder + "/../stderr.txt";
    std::vector<std::string> words{TOLVANEX_TOOL_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (!workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    }
    pid_t pid = 0;
    Outcome outcome;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    outcome.out = fileText(outPath);
    outcome.err = fileText(errPath);
    return outcome;
}

std::set<std::string> filesIn(const std::string &folder) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A folder holding a copy of an example, or of bytes, named `name`.
std::string folderWith(const std::string &test, const std::string &name, const Bytes &bytes) {
    const std::string folder = freshFolder("cli_" + test) + "/work";
    fs::create_directories(folder);
    writeFile(folder + "/" + name, bytes);
    return folder;
}

TEST(Cli, HelpAndVersion) {
    const std::string folder = freshFolder("cli_help") + "/work";
    fs::create_directories(folder);
    const Outcome help = runProgram({"--help"}, folder);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: tolvanex [OPTIONS] INPUT OUTPUT"), std::string::npos);
    EXPECT_NE(help.out.find("Exit codes:"), std::string::npos);
    EXPECT_NE(help.out.find("object:NAME"), std::string::npos);
    const Outcome version = runProgram({"--version"}, folder);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "tolvanex " TOLVANEX_VERSION "\n");
}

TEST(Cli, RunsTheCommandAsModelerWouldAndSaysWhatHappened) {
    const Bytes earth = fileBytes(examplePath("earth_uv_cylindrical_y.lwo"));
    const Lwo2Object object = readLwo2(earth);
    const struct {
        std::vector<std::string> flags;
        bool forward;
        bool symmetry;
    } cases[] = {
        {{}, true, false},
        {{"--backward"}, false, false},
        {{"--symmetry", "--backward"}, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.flags));
        const std::string folder = folderWith("run", "earth.lwo", earth);
        std::vector<std::string> arguments{folder + "/earth.lwo", folder + "/spun.lwo", "--svg",
                                           folder + "/spun.svg"};
        arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
        const Outcome outcome = runProgram(arguments, folder);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;

        const ModuleRun expected = runModule(object.mesh, c.forward, c.symmetry);
        const std::size_t rewritten =
            std::size_t(std::count_if(expected.polPntsCalls.begin(), expected.polPntsCalls.end(),
                                      [](std::uint32_t calls) { return calls > 0; }));
        ASSERT_GT(rewritten, 0u);
        const std::string command = c.forward ? "qrn_Tolvanex+" : "qrn_Tolvanex-";
        EXPECT_EQ(outcome.out, command + " on " + folder + "/earth.lwo (LWO2, layer 0): 288 of " +
                                   "288 polygons selected, 288 listed, " +
                                   std::to_string(rewritten / 2) + " pairs spun, " +
                                   std::to_string(288 - rewritten) +
                                   " listed polygons unpaired\nwrote " + folder +
                                   "/spun.lwo\nwrote " + folder + "/spun.svg\n");
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(readLwo2(fileBytes(folder + "/spun.lwo")).mesh, unselected(expected.mesh));
        EXPECT_TRUE(fileText(folder + "/spun.svg").starts_with("<?xml"));
        EXPECT_TRUE(fileBytes(folder + "/earth.lwo") == earth);
        EXPECT_EQ(filesIn(folder), (std::set<std::string>{"earth.lwo", "spun.lwo", "spun.svg"}));
    }
}

TEST(Cli, CarriesAnObjThrough) {
    const std::string text = fileText(examplePath("spider.obj"));
    const std::string folder = folderWith("obj", "spider.obj", Bytes(text.begin(), text.end()));
    const Outcome outcome = runProgram({folder + "/spider.obj", "--select", "group:OK",
                                        folder + "/spun.obj", "--select", "group:Kopf"},
                                       folder);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(outcome.out.starts_with("qrn_Tolvanex+ on " + folder + "/spider.obj (OBJ): "))
        << outcome.out;

    Mesh selected = readObj(text).mesh;
    for (Polygon &polygon : selected.polygons) {
        polygon.selected = polygon.group == "OK" || polygon.group == "Kopf";
    }
    const ModuleRun expected = runModuleOnSelection(selected);
    ASSERT_NE(expected.mesh.polygons, selected.polygons);
    EXPECT_EQ(readObj(fileText(folder + "/spun.obj")).mesh.polygons,
              unselected(expected.mesh).polygons);
}

// Two triangles that share one point only, so that no pair qualifies, with a statement the tool
// does not read and CRLF line ends: the output is the input, and the warning names the line.
TEST(Cli, ObjRunThatSpinsNothingWritesTheFileItRead) {
    const std::string text =
        "# two triangles\r\ng default\r\nv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nv 2 0 0\r\n"
        "v 2 1 0\r\nvp 0.5\r\no Wings\r\ng Left\r\nf 1 2 3\r\ng Right\r\nf 2 4 5\r\n";
    const std::string folder = folderWith("obj_unspun", "in.obj", Bytes(text.begin(), text.end()));
    const Outcome outcome =
        runProgram({folder + "/in.obj", folder + "/out.obj", "--select", "object:Wings"}, folder);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "tolvanex: warning: " + folder +
                               "/in.obj: line 8: `vp` is a statement the tool does not read; the "
                               "line is written back as it is\n");
    EXPECT_TRUE(outcome.out.starts_with("qrn_Tolvanex+ on " + folder +
                                        "/in.obj (OBJ): 2 of 2 polygons selected, 2 listed, 0 "))
        << outcome.out;
    EXPECT_EQ(fileText(folder + "/out.obj"), text);
}

TEST(Cli, BareModuleNameIsAFileInTheWorkingFolder) {
    const std::string folder = folderWith("bare_module", "square.lwo", squareOfTwoTriangles());
    fs::copy_file(TOLVANEX_MODULE_PATH, folder + "/module.so");
    const Outcome outcome =
        runProgram({"square.lwo", "spun.lwo", "--plugin", "module.so", "--quiet"}, folder, folder);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"module.so", "spun.lwo", "square.lwo"}));
}

TEST(Cli, OutputMayReplaceTheInputAndKeepsItsPermissions) {
    const std::string folder = folderWith("replace", "square.lwo", squareOfTwoTriangles());
    const std::string path = folder + "/square.lwo";
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const Outcome outcome = runProgram({path, path, "--quiet"}, folder);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(readLwo2(fileBytes(path)).mesh,
              unselected(runModule(readLwo2(squareOfTwoTriangles()).mesh).mesh));
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"square.lwo"}));
}

TEST(Cli, FailuresWriteNothingAndSayWhy) {
    const Bytes square = squareOfTwoTriangles();
    Bytes lwob = square;
    lwob[10] = 'O';
    lwob[11] = 'B';
    const Bytes truncated(square.begin(), square.end() - 10);
    const struct {
        const char *name;
        Bytes input;  // written as in.lwo (in.obj when `obj`)
        bool obj;
        std::vector<std::string> arguments;  // after INPUT; DIR stands for the folder
        int exitCode;
        std::string err;  // how the error output starts; IN and DIR as in the arguments
    } cases[] = {
        {"point selection mode",
         square,
         false,
         {"DIR/out.lwo", "--point-mode"},
         4,
         "qrn_Tolvanex+: Must be in poly select mode\n"
         "tolvanex: qrn_Tolvanex+ showed a message and changed nothing; nothing written\n"},
        {"one polygon selected",
         square,
         false,
         {"DIR/out.lwo", "--select", "part:Arm", "--backward"},
         4,
         "qrn_Tolvanex-: Select polygon pairs.\n"
         "tolvanex: qrn_Tolvanex- showed a message and changed nothing; nothing written\n"},
        {"no module file",
         square,
         false,
         {"DIR/out.lwo", "--plugin", "DIR/none.so"},
         3,
         "tolvanex: DIR/none.so: cannot load the module: "},
        {"module file that is no library",
         square,
         false,
         {"DIR/out.lwo", "--plugin", "IN"},
         3,
         "tolvanex: IN: cannot load the module: "},
        {"truncated object",
         truncated,
         false,
         {"DIR/out.lwo"},
         2,
         "tolvanex: IN: byte 4: the FORM claims 382 bytes, but the file has 372 (truncated "
         "file?)\n"},
        {"empty object", {}, false, {"DIR/out.lwo"}, 2, "tolvanex: IN: empty file\n"},
        {"LWOB object",
         lwob,
         false,
         {"DIR/out.lwo"},
         2,
         "tolvanex: IN: byte 8: an LWOB object (the older object format); only LWO2 objects "
         "are read\n"},
        {"bad OBJ",
         Bytes{'f', ' ', '1', '\n'},
         true,
         {"DIR/out.obj"},
         2,
         "tolvanex: IN: line 1: a face needs at least 3 corners; this one has 1\n"},
        {"OBJ of random bytes",
         Bytes{0x9d, 0x17, 0xf3, 0x00, 0x42, 0xc8, '\n', 0x5e, 0x01},
         true,
         {"DIR/out.obj"},
         2,
         "tolvanex: IN: line 1: not a statement of text (byte 0x9D in its first word); is this "
         "an OBJ file?\n"},
        {"OBJ without faces",
         Bytes{'v', ' ', '0', ' ', '0', ' ', '0', '\n', 'h', 'i', '\n'},
         true,
         {"DIR/out.obj"},
         2,
         "tolvanex: IN: no faces (f lines): the object has no polygons to spin; of the "
         "statements not read, the first is `hi` at line 2\n"},
        {"no such layer",
         square,
         false,
         {"DIR/out.lwo", "--layer", "9"},
         2,
         "tolvanex: IN: no layer 9; the object's layers are 1, 2\n"},
        {"no such surface",
         square,
         false,
         {"DIR/out.lwo", "--select", "surface:Bone"},
         1,
         "tolvanex: --select surface:Bone: no polygon has that surface; the surface names are "
         "\"Skin\"\n"},
        {"output in another format",
         square,
         false,
         {"DIR/out.obj", "--svg", "DIR/x.svg"},
         1,
         "tolvanex: DIR/out.obj: the output is written in the input's format (LWO2); name it "
         "accordingly\n"},
        {"picture over the input",
         square,
         false,
         {"DIR/out.lwo", "--svg", "IN"},
         1,
         "tolvanex: --svg IN: names the input object; give the picture a file of its own\n"},
        {"picture over the output",
         square,
         false,
         {"DIR/out.lwo", "--svg", "DIR/../work/out.lwo"},
         1,
         "tolvanex: --svg DIR/../work/out.lwo: names the output object"},
        {"missing output", square, false, {}, 1, "tolvanex: OUTPUT is required\n"},
        {"layer of an OBJ",
         Bytes{'v', ' ', '0', ' ', '0', ' ', '0', '\n'},
         true,
         {"DIR/out.obj", "--layer", "1"},
         1,
         "tolvanex: --layer: IN is an OBJ file, which has no layers\n"},
        {"unknown option",
         square,
         false,
         {"DIR/out.lwo", "--frobnicate"},
         1,
         "tolvanex: The following argument was not expected: --frobnicate\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.obj ? "in.obj" : "in.lwo";
        const std::string folder = folderWith("failures", name, c.input);
        const std::string input = folder + "/" + name;
        std::vector<std::string> arguments{input};
        for (std::string argument : c.arguments) {
            if (argument == "IN") argument = input;
            if (argument.starts_with("DIR/")) argument = folder + argument.substr(3);
            arguments.push_back(argument);
        }
        const Outcome outcome = runProgram(arguments, folder);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
        std::string expectedErr = c.err;
        for (const auto &[token, text] : {std::pair{"IN", input}, std::pair{"DIR", folder}}) {
            for (auto at = expectedErr.find(token); at != std::string::npos;
                 at = expectedErr.find(token, at + text.size())) {
                expectedErr.replace(at, std::string(token).size(), text);
            }
        }
        EXPECT_TRUE(outcome.err.starts_with(expectedErr)) << outcome.err;
        EXPECT_EQ(filesIn(folder), (std::set<std::string>{name}));
        EXPECT_TRUE(fileBytes(input) == c.input);
    }
}

TEST(Cli, UnwritableOutputLeavesNoPartOfAFile) {
    const std::string folder = folderWith("unwritable", "square.lwo", squareOfTwoTriangles());
    const std::string closed = folder + "/closed";
    fs::create_directories(closed);
    const std::string input = folder + "/square.lwo";
    const struct {
        const char *name;
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {"missing folder",
         {input, folder + "/missing/out.lwo"},
         "tolvanex: " + folder +
             "/missing/out.lwo: cannot create a file in its folder: No such "
             "file or directory\n"},
        {"output is a folder", {input, closed}, "tolvanex: " + closed + ": cannot write: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = runProgram(c.arguments, folder);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_TRUE(outcome.err.starts_with(c.err)) << outcome.err;
        EXPECT_EQ(filesIn(folder), (std::set<std::string>{"closed", "square.lwo"}));
        EXPECT_TRUE(fs::is_empty(closed));
    }
}

// `file` with a chunk inserted at byte `at` (a chunk boundary), the FORM size made to agree.
Bytes withChunk(Bytes file, std::size_t at, const char (&id)[5], const ChunkData &data) {
    FormBuilder chunk;
    chunk.chunk(id, data);
    const Bytes form = chunk.form();
    file.insert(file.begin() + std::ptrdiff_t(at), form.begin() + 12, form.end());
    const auto size = std::uint32_t(file.size() - 8);
    for (int b = 0; b < 4; ++b) file[4 + std::size_t(b)] = std::uint8_t(size >> (24 - 8 * b));
    return file;
}

TEST(Cli, ColourSeamsOfARealObjectFollowTheSpunCorners) {
    // The earth example with a painted colour map: a colour per point, and a colour of its own
    // at every corner of every polygon, as a colour seam around every polygon.
    const Bytes earth = fileBytes(examplePath("earth_uv_cylindrical_y.lwo"));
    const Lwo2Object original = readLwo2(earth);
    const Mesh &before = original.mesh;
    auto colourAt = [](std::size_t point, std::size_t polygon) {
        return MapValue{float(point) / 1024.0f, float(polygon) / 1024.0f, 0.5f, 1.0f / 3.0f};
    };
    ChunkData perPoint;
    perPoint.id("RGBA").u2(4).s0("paint");
    for (std::uint32_t point = 0; point < before.points.size(); ++point) {
        perPoint.vx(point).f4(1).f4(1).f4(1).f4(1);
    }
    ChunkData perCorner;
    perCorner.id("RGBA").u2(4).s0("paint");
    for (std::uint32_t polygon = 0; polygon < before.polygons.size(); ++polygon) {
        for (PointIndex point : before.polygons[polygon].points) {
            perCorner.vx(point).vx(polygon);
            for (float component : colourAt(point, polygon)) perCorner.f4(component);
        }
    }
    ASSERT_EQ(original.polygonChunks.size(), 1u);
    const auto chunkEnd = [&](std::size_t k) {
        const Lwo2Chunk &chunk = original.chunks[k];
        return chunk.offset + 8 + chunk.size + (chunk.size & 1);
    };
    // The corners' colours after the layer's UV VMAD, the points' before its POLS chunk.
    const std::size_t polygons = original.polygonChunks[0].chunk;
    Bytes painted = withChunk(earth, chunkEnd(original.mapChunks.back().chunk), "VMAD", perCorner);
    painted = withChunk(painted, original.chunks[polygons].offset, "VMAP", perPoint);

    const std::string folder = folderWith("colours", "earth.lwo", painted);
    const Outcome outcome = runProgram({folder + "/earth.lwo", folder + "/spun.lwo"}, folder);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const Mesh after = readLwo2(fileBytes(folder + "/spun.lwo")).mesh;
    ASSERT_EQ(after.otherMaps.size(), 1u);
    ASSERT_EQ(after.polygons.size(), before.polygons.size());

    // The reference, from the rule of a spin: polygon P gave up one point of the edge it shared
    // with its partner Q and took the corner v of Q beyond that edge; v keeps, in P, the colour
    // it had in Q, and every other corner of P keeps its own.
    auto onlyIn = [](const std::vector<PointIndex> &a, const std::vector<PointIndex> &b) {
        std::vector<PointIndex> points;
        for (PointIndex p : a) {
            if (std::find(b.begin(), b.end(), p) == b.end()) points.push_back(p);
        }
        return points;
    };
    std::map<std::pair<PointIndex, PolygonIndex>, MapValue> reference;
    std::size_t spun = 0;
    for (PolygonIndex p = 0; p < after.polygons.size(); ++p) {
        const auto &now = after.polygons[p].points;
        const auto &old = before.polygons[p].points;
        for (PointIndex point : now) reference[{point, p}] = colourAt(point, p);
        if (now == old) continue;
        ++spun;
        const auto gained = onlyIn(now, old);
        const auto lost = onlyIn(old, now);
        ASSERT_EQ(gained.size(), 1u);
        ASSERT_EQ(lost.size(), 1u);
        std::vector<PolygonIndex> partners;
        for (PolygonIndex q = 0; q < after.polygons.size(); ++q) {
            const auto &qOld = before.polygons[q].points;
            const auto qGained = onlyIn(after.polygons[q].points, qOld);
            const auto qLost = onlyIn(qOld, after.polygons[q].points);
            if (q == p || qGained.size() != 1 || qLost.size() != 1) continue;
            const auto shared = onlyIn(old, onlyIn(old, qOld));
            const bool pair = std::find(qOld.begin(), qOld.end(), gained[0]) != qOld.end() &&
                              std::find(old.begin(), old.end(), qGained[0]) != old.end() &&
                              shared.size() == 2 &&
                              std::set<PointIndex>(shared.begin(), shared.end()) ==
                                  std::set<PointIndex>{lost[0], qLost[0]};
            if (pair) partners.push_back(q);
        }
        ASSERT_EQ(partners.size(), 1u) << "polygon " << p;
        reference[{gained[0], p}] = colourAt(gained[0], partners[0]);
    }
    ASSERT_GT(spun, 100u);

    const auto &colours = after.otherMaps[0].perPolygon;
    EXPECT_EQ(colours.size(), reference.size());
    std::size_t checked = 0;
    for (const auto &[key, expected] : reference) {
        const auto found = colours.find(key);
        ASSERT_NE(found, colours.end()) << "no colour for point " << key.first << " in polygon " << key.second;
        EXPECT_EQ(std::memcmp(found->second.data(), expected.data(), sizeof(float) * 4), 0)
            << "point " << key.first << " in polygon " << key.second;
        ++checked;
    }
    EXPECT_EQ(checked, colours.size()) << "no colour of a point outside its polygon";
    EXPECT_EQ(after.otherMaps[0].perPoint, readLwo2(painted).mesh.otherMaps[0].perPoint);
}

}  // namespace
}  // namespace standin::tool
