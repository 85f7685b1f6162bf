// The tolvanex program as a user runs it: what it prints, its exit codes, and that it writes the
// edited object only when the command ran, never a part of a file, and never the input unless
// asked to.
#include "tool/forms/lwo.h"
#include "tool/forms/obj.h"
#include "tool_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <sys/sysmacros.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>


namespace tolvanex {
namespace {

using namespace tool_support;
namespace fs = std::filesystem;

// Names only, of files and folders alike, without looking into subfolders. A set makes the
// comparison independent of the order in which the folder lists them, and a temporary file left
// behind shows as one name too many.
std::set<std::string> filesIn(const std::string &folder) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A folder holding a copy of an example, or of bytes, named `name`.
std::string folderWith(const std::string &test, const std::string &name, const Bytes &bytes) {
    // The level "/work" gives tests a place beside the folder that filesIn(folder) does not see,
    // such as folder + "/../fifo", and a second spelling of a path in it, such as folder +
    // "/../work/out.lwo".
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
    EXPECT_NE(help.out.find("Usage: tolvanex [OPTIONS] INPUT [OUTPUT...]"), std::string::npos);
    EXPECT_NE(help.out.find("Exit codes:"), std::string::npos);
    EXPECT_NE(help.out.find("object:NAME"), std::string::npos);
    EXPECT_NE(help.out.find("Files: LWO3 and LWO2 (.lwo) and OBJ (.obj)"), std::string::npos);
    EXPECT_NE(help.out.find("--view x|y|z|iso"), std::string::npos);
    EXPECT_NE(help.out.find("Picture: --svg draws"), std::string::npos);
    const Outcome version = runProgram({"--version"}, folder);
    EXPECT_EQ(version.exitCode, 0);
    // The version is joined to the text at compile time, so TOLVANEX_VERSION has to be a string
    // literal. This output is compared whole, while the help is searched for a few phrases.
    EXPECT_EQ(version.out, "tolvanex " TOLVANEX_VERSION "\n");
}

TEST(Cli, RunsTheCommandAsModelerWouldAndSaysWhatHappened) {
    const Bytes earth = fileBytes(examplePath("earth_uv_cylindrical_y.lwo"));
    const LwoObject object = readLwo(earth);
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

        // What the program should do is taken from running the module directly on the same mesh,
        // in the same direction and with the same symmetry. The numbers in the summary and the
        // mesh in the output file are both derived from this run.
        const ModuleRun expected = runModule(object.mesh, c.forward, c.symmetry);
        // Counts the polygons whose points the command set at least once, however many calls each
        // took. Two such polygons make a pair: if 280 of the 288 were rewritten, the summary would
        // have to say 140 pairs and 8 unpaired.
        const std::size_t rewritten =
            std::size_t(std::count_if(expected.polPntsCalls.begin(), expected.polPntsCalls.end(),
                                      [](std::uint32_t calls) { return calls > 0; }));
        // Without a spin, the checks below would also hold for a program that copies its input.
        ASSERT_GT(rewritten, 0u);
        const std::string command = c.forward ? "qrn_Tolvanex+" : "qrn_Tolvanex-";
        // On the sphere each pair replaces its own shared edge by a spun edge no polygon had.
        const std::string pairs = std::to_string(rewritten / 2);
        EXPECT_EQ(outcome.out, command + " on " + folder + "/earth.lwo (LWO2, layer 1): 288 of " +
                                   "288 polygons selected, 288 listed, " + pairs + " pairs spun, " +
                                   std::to_string(288 - rewritten) + " listed polygons unpaired; " +
                                   pairs + " edges went away, " + pairs +
                                   " spun edges took their place\nwrote " + folder +
                                   "/spun.lwo\nwrote " + folder + "/spun.svg\n");
        EXPECT_EQ(outcome.err, "");
        // The expected mesh is compared with its selection taken off, as the selection is not part
        // of what comes back from the file.
        EXPECT_EQ(readLwo(fileBytes(folder + "/spun.lwo")).mesh, unselected(expected.mesh));
        EXPECT_TRUE(fileText(folder + "/spun.svg").starts_with("<?xml"));
        EXPECT_TRUE(fileBytes(folder + "/earth.lwo") == earth);
        EXPECT_EQ(filesIn(folder), (std::set<std::string>{"earth.lwo", "spun.lwo", "spun.svg"}));
    }
}

TEST(Cli, CarriesAnObjThrough) {
    const std::string text = fileText(examplePath("spider.obj"));
    const std::string folder = folderWith("obj", "spider.obj", Bytes(text.begin(), text.end()));
    // The two --select options stand on either side of OUTPUT: they add up, and the path between
    // them is still taken as the output.
    const Outcome outcome = runProgram({folder + "/spider.obj", "--select", "group:OK",
                                        folder + "/spun.obj", "--select", "group:Kopf"},
                                       folder);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(outcome.out.starts_with("qrn_Tolvanex+ on " + folder + "/spider.obj (OBJ): "))
        << outcome.out;

    Mesh selected = readObj(text).mesh;
    // The same selection made by hand: a polygon of either group is selected, not one that would
    // have to be in both.
    for (Polygon &polygon : selected.polygons) {
        polygon.selected = polygon.group == "OK" || polygon.group == "Kopf";
    }
    const ModuleRun expected = runModuleOnSelection(selected);
    // Makes sure that these two groups contain a pair that spins; otherwise an unchanged copy
    // would pass the check below.
    ASSERT_NE(expected.mesh.polygons, selected.polygons);
    EXPECT_EQ(readObj(fileText(folder + "/spun.obj")).mesh.polygons,
              unselected(expected.mesh).polygons);
}

TEST(Cli, SaysWhatTheSpinLeftBehind) {
    // Four triangles around point 1: the two pairs spin into the same new edge 2-4.
    const std::string fan =
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv -1 0 0\nv 0 -1 0\nf 1 2 3\nf 1 3 4\nf 1 4 5\nf 1 5 2\n";
    const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n";
    const std::string hint =
        "tolvanex: pairs that meet around a point, or disagree on their winding, spin into each "
        "other; select fewer pairs there, or keep the input (user guide: \"When a spin leaves a "
        "mess\")\n";
    const struct {
        const char *name;
        std::string object;
        std::string summary;  // after "qrn_Tolvanex+ on IN (OBJ): "
        std::string legend;   // the picture's title and its two captions
        std::string err;
    } cases[] = {
        {"fan of four triangles", fan,
         "4 of 4 polygons selected, 4 listed, 2 pairs spun, 0 listed polygons unpaired; 2 edges "
         "went away, 1 spun edge took their place",
         "in.obj, symmetry off: 2 pairs spun|before: 2 edges that go away|after: 1 spun edge|"
         "after, filled orange: 4 polygons that the warnings concern",
         "tolvanex: warning: 1 polygon now repeats the points of another polygon: polygon 1 "
         "(line 7) at (0, 0, 0), polygon 3 (line 9) at (0, 0, 0)\n"
         "tolvanex: warning: 1 edge is now an edge of more than two polygons: polygon 0 (line 6) "
         "at (0, 0.333333, 0), polygon 1 (line 7) at (0, 0, 0), polygon 2 (line 8) at (0, "
         "-0.333333, 0), polygon 3 (line 9) at (0, 0, 0)\n" +
             hint},
        {"square of two triangles", square,
         "2 of 2 polygons selected, 2 listed, 1 pair spun, 0 listed polygons unpaired; 1 edge "
         "went away, 1 spun edge took its place",
         "in.obj, symmetry off: 1 pair spun|before: 1 edge that goes away|after: 1 spun edge", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder =
            folderWith("left_behind", "in.obj", Bytes(c.object.begin(), c.object.end()));
        const std::string input = folder + "/in.obj";
        // --quiet takes away the summary on standard output and nothing else: the warnings have to
        // be the same in both runs.
        for (bool quiet : {false, true}) {
            std::vector<std::string> arguments{input, folder + "/out.obj", "--svg",
                                               folder + "/out.svg"};
            if (quiet) arguments.push_back("--quiet");
            const Outcome outcome = runProgram(arguments, folder);
            EXPECT_EQ(outcome.exitCode, 0);
            EXPECT_EQ(outcome.out, quiet ? ""
                                         : "qrn_Tolvanex+ on " + input + " (OBJ): " + c.summary +
                                               "\nwrote " + folder + "/out.obj\nwrote " + folder +
                                               "/out.svg\n");
            EXPECT_EQ(outcome.err, c.err) << "warnings are shown also when quiet";
        }
        const std::string picture = fileText(folder + "/out.svg");
        // Takes the legend apart at each '|'. Starting `bar` at 0 lets the loop begin. At the last
        // part find gives npos, substr then runs to the end of the text, and the condition ends
        // the loop before the wrapped `at` is used.
        for (std::size_t at = 0, bar = 0; bar != std::string::npos; at = bar + 1) {
            bar = c.legend.find('|', at);
            const std::string part = c.legend.substr(at, bar - at);
            EXPECT_NE(picture.find(part), std::string::npos) << part;
        }
    }
}

TEST(Cli, PicksALayerByItsNumberAsModelerShowsItOrByItsName) {
    const Bytes hierarchy = fileBytes(examplePath("hierarchy.lwo"));
    const std::string folder = folderWith("layers", "h.lwo", hierarchy);
    const std::string input = folder + "/h.lwo";
    // The same layer by its number and by its name. Both runs have to print the same heading, with
    // number and name together, whichever was asked for.
    for (const char *layer : {"5", "RootOfHierarchy"}) {
        SCOPED_TRACE(layer);
        const Outcome outcome =
            runProgram({input, folder + "/out.lwo", "--layer", layer, "--symmetry"}, folder);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_TRUE(outcome.out.starts_with("qrn_Tolvanex+ on " + input +
                                            " (LWO2, layer 5 \"RootOfHierarchy\"): 288 of 288 "))
            << outcome.out;
        const LwoObject object = readLwo(hierarchy, "5");
        // The file counts layers from 0 and the user from 1: what is asked for and shown as layer
        // 5 is stored as number 4.
        EXPECT_EQ(object.layer, (LwoLayer{4, "RootOfHierarchy"}));
        EXPECT_EQ(readLwo(fileBytes(folder + "/out.lwo"), "5").mesh,
                  unselected(runModule(object.mesh, true, true).mesh));
    }
}

// The picture's title names the layer and symmetry as the run had them, and --view the view.
TEST(Cli, PictureNamesTheLayerAndSymmetryAndIsSeenFromTheViewAsked) {
    const std::string folder =
        folderWith("picture_title", "h.lwo", fileBytes(examplePath("hierarchy.lwo")));
    const struct {
        std::vector<std::string> view;
        std::string seen;
    } cases[] = {{{}, "seen along z"},
                 {{"--view", "x"}, "seen along x"},
                 {{"--view", "iso"}, "tilted view from +x +y +z"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seen);
        std::vector<std::string> arguments{folder + "/h.lwo", folder + "/out.lwo", "--layer",
                                           "RootOfHierarchy", "--symmetry",        "--backward",
                                           "--svg",           folder + "/out.svg", "--quiet"};
        arguments.insert(arguments.end(), c.view.begin(), c.view.end());
        const Outcome outcome = runProgram(arguments, folder);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        // The title is XML text, so the quotes around the layer name appear as &quot;. The ">"
        // before it and the "</text>" after it pin down the whole title, from the file name
        // without its folder to the view. With 288 polygons in the layer, 144 pairs means that
        // none stayed unpaired.
        EXPECT_NE(fileText(folder + "/out.svg")
                      .find(">qrn_Tolvanex- on h.lwo, layer 5 &quot;RootOfHierarchy&quot;, "
                            "symmetry on: 144 pairs spun (" +
                            c.seen + ")</text>"),
                  std::string::npos);
    }
}

// Two triangles that share one point only, so that no pair qualifies, with a statement the tool
// does not read and CRLF line ends: the output is the input, and the warning names the line.
TEST(Cli, ObjRunThatSpinsNothingWritesTheFileItRead) {
    const std::string text =
        "# two triangles\r\ng default\r\nv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nv 2 0 0\r\n"
        "v 2 1 0\r\nvp 0.5\r\no Wings\r\ng Left\r\nf 1 2 3\r\ng Right\r\nf 2 4 5\r\n";
    const std::string folder = folderWith("obj_unspun", "in.obj", Bytes(text.begin(), text.end()));
    // Both groups, Left and Right, lie in the object Wings, so selecting the object takes both
    // faces. They have point 2 in common but no edge, which is why two are listed and none is
    // spun.
    const Outcome outcome =
        runProgram({folder + "/in.obj", folder + "/out.obj", "--select", "object:Wings"}, folder);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "tolvanex: warning: " + folder +
                               "/in.obj: line 8: `vp` is a statement the tool does not read; the "
                               "line is written back as it is\n");
    EXPECT_TRUE(outcome.out.starts_with("qrn_Tolvanex+ on " + folder +
                                        "/in.obj (OBJ): 2 of 2 polygons selected, 2 listed, 0 "))
        << outcome.out;
    // The whole text is compared, so the CRLF line ends, the comment and the `vp` line have to
    // come back as they were.
    EXPECT_EQ(fileText(folder + "/out.obj"), text);

    // A face that names a vertex at two corners of different texture coordinates.
    const Bytes twice = fileBytes(foundPath("obj_dupcorner.obj"));
    const std::string twiceFolder = folderWith("obj_unspun_twice", "in.obj", twice);
    ASSERT_EQ(runProgram({twiceFolder + "/in.obj", twiceFolder + "/out.obj"}, twiceFolder).exitCode,
              0);
    EXPECT_TRUE(fileBytes(twiceFolder + "/out.obj") == twice);
}

TEST(Cli, BareModuleNameIsAFileInTheWorkingFolder) {
    const std::string folder = folderWith("bare_module", "square.lwo", squareOfTwoTriangles());
    fs::copy_file(TOLVANEX_MODULE_PATH, folder + "/module.so");
    // A loader such as dlopen looks for a name without a slash among the system's library folders,
    // not in the working folder. The run succeeds because the bare name is taken as a path here.
    // The last argument makes `folder` the working folder, so the two object names are relative as
    // well.
    const Outcome outcome =
        runProgram({"square.lwo", "spun.lwo", "--plugin", "module.so", "--quiet"}, folder, folder);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"module.so", "spun.lwo", "square.lwo"}));
}

TEST(Cli, OutputMayReplaceTheInputAndKeepsItsPermissionsAndOwner) {
    const std::string folder = folderWith("replace", "square.lwo", squareOfTwoTriangles());
    const std::string path = folder + "/square.lwo";
    // Giving a file to another owner needs root, so ownership is checked in a run as root and left
    // out otherwise. The permissions are checked in both.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 4242, 4343), 0);
    }
    // Mode 0640, which a newly made file would not have under the usual umask of 022 (that gives
    // 0644). Finding it afterwards shows that the mode was carried over to the new contents.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const Outcome outcome = runProgram({path, path, "--quiet"}, folder);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    // The file at `path` now holds the result, so the expected mesh starts from a newly built
    // square and not from the file.
    EXPECT_EQ(readLwo(fileBytes(path)).mesh,
              unselected(runModule(readLwo(squareOfTwoTriangles()).mesh).mesh));
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    struct stat after {};
    ::stat(path.c_str(), &after);
    if (root) {
        EXPECT_EQ(after.st_uid, 4242u);
        EXPECT_EQ(after.st_gid, 4343u);
    }
    // One name in the folder: whatever was written on the way to replacing the object is gone.
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"square.lwo"}));
}

// Runs the tool with a path that `make` prepared as OUTPUT and then as the picture, the other
// one a good path, and checks the exit code 2, the error `message` after the path's name, and
// that nothing in the folder changed.
void expectBadPathRefused(const std::string &test,
                          const std::function<void(const std::string &)> &make,
                          const std::string &message) {
    for (bool asPicture : {false, true}) {
        SCOPED_TRACE(asPicture ? "as the picture" : "as the output");
        const std::string folder = folderWith(test, "in.lwo", squareOfTwoTriangles());
        const std::string bad = folder + (asPicture ? "/bad.svg" : "/bad.lwo");
        // The bad path is prepared before the snapshot, so it belongs to the state that has to
        // survive, including its kind and contents as far as the snapshot records them.
        make(bad);
        const auto before = snapshot(folder);
        // The other path is a good one that does not exist yet. When the picture is the bad path,
        // out.lwo must not appear either, so both paths have to be checked before the object is
        // written.
        const std::string output = asPicture ? folder + "/out.lwo" : bad;
        const std::string picture = asPicture ? bad : folder + "/out.svg";
        const Outcome outcome = runProgram({folder + "/in.lwo", output, "--svg", picture}, folder);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_EQ(outcome.err, "tolvanex: " + bad + ": " + message + "\n");
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(snapshot(folder), before);
    }
}

TEST(Cli, RefusesOutputPathsItWouldHarm) {
    // The FIFO would be no place for a complete file, and the link leads to a name "none" in the
    // same folder that does not exist. Each case gives the text after the path, which the helper
    // puts in front.
    const struct {
        const char *name;
        std::function<void(const std::string &)> make;
        std::string message;
    } cases[] = {
        {"fifo", [](const std::string &p) { ::mkfifo(p.c_str(), 0644); },
         "is a FIFO" + NOT_REGULAR},
        {"link_to_nothing", [](const std::string &p) { fs::create_symlink("none", p); },
         "is a symbolic link to none, which does not exist; not writing through it"},
        {"read_only",
         [](const std::string &p) {
             writeFile(p, std::string("keep me"));
             // Mode 0440. The system does not hold root to these bits, so in a run as root the
             // refusal has to come from a look at the mode and has words of its own. Other users
             // get the system's "Permission denied".
             fs::permissions(p, fs::perms::owner_read | fs::perms::group_read);
         },
         ::geteuid() == 0 ? "cannot write: the file is read-only (mode 0440)"
                          : "cannot write: Permission denied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectBadPathRefused(std::string("bad_") + c.name, c.make, c.message);
    }
}

TEST(Cli, RefusesACharacterDevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a device with mknod needs root";
    expectBadPathRefused(
        "bad_device",
        [](const std::string &p) {
            // A fatal assertion leaves the function it stands in, here the lambda. The helper that
            // called it goes on, and the test is marked as failed.
            ASSERT_EQ(::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);  // as /dev/null
        },
        "is a character device" + NOT_REGULAR);
}

TEST(Cli, WritesThroughSymlinksAndKeepsThem) {
    const Bytes square = squareOfTwoTriangles();
    const std::string folder = folderWith("symlinks", "square.lwo", square);
    fs::create_directories(folder + "/links");
    // OUTPUT names the input through a link; the picture goes through a link to a new name.
    fs::create_symlink("../square.lwo", folder + "/links/out.lwo");
    writeFile(folder + "/old.svg", std::string("old picture"));
    fs::create_symlink("../old.svg", folder + "/links/out.svg");
    const Outcome outcome = runProgram({folder + "/square.lwo", folder + "/links/out.lwo", "--svg",
                                        folder + "/links/out.svg", "--quiet"},
                                       folder);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // A new file renamed onto the link itself would have replaced it, and read_symlink would
    // throw. The link has to keep its target while the file it points to gets the new contents.
    EXPECT_EQ(fs::read_symlink(folder + "/links/out.lwo"), "../square.lwo");
    EXPECT_EQ(fs::read_symlink(folder + "/links/out.svg"), "../old.svg");
    EXPECT_EQ(readLwo(fileBytes(folder + "/square.lwo")).mesh,
              unselected(runModule(readLwo(square).mesh).mesh));
    EXPECT_TRUE(fileText(folder + "/old.svg").starts_with("<?xml"));
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"links", "old.svg", "square.lwo"}));
    EXPECT_EQ(filesIn(folder + "/links"), (std::set<std::string>{"out.lwo", "out.svg"}));
}

TEST(Cli, DashWritesTheObjectToStandardOutput) {
    const Bytes square = squareOfTwoTriangles();
    const std::string folder = folderWith("stdout", "in.lwo", square);
    const std::string input = folder + "/in.lwo";
    // The same run to a file, as the reference for the bytes that have to arrive on standard
    // output.
    const Outcome toFile = runProgram({input, folder + "/out.lwo", "--quiet"}, folder);
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err;

    const Outcome toStandardOutput = runProgram({input, "-", "--svg", folder + "/out.svg"}, folder);
    ASSERT_EQ(toStandardOutput.exitCode, 0) << toStandardOutput.err;
    // Equality of the whole stream also shows that no line of the summary got in among the
    // object's bytes.
    EXPECT_TRUE(toStandardOutput.out == fileText(folder + "/out.lwo"));
    // The summary goes to the error stream, out of the object's way.
    EXPECT_TRUE(toStandardOutput.err.starts_with("qrn_Tolvanex+ on " + input))
        << toStandardOutput.err;
    EXPECT_TRUE(toStandardOutput.err.ends_with("\nwrote the object to standard output\nwrote " +
                                               folder + "/out.svg\n"))
        << toStandardOutput.err;
    EXPECT_TRUE(fileText(folder + "/out.svg").starts_with("<?xml"));

    // Standard output that cannot take the object: the picture is not written either.
    fs::remove(folder + "/out.svg");
    // Opening /dev/full works and each write to it fails with "No space left on device", so the
    // failure comes only when the object is being written, after the run has done its work.
    const Outcome full =
        runProgram({input, "-", "--svg", folder + "/out.svg"}, folder, "", "/dev/full");
    EXPECT_EQ(full.exitCode, 2);
    EXPECT_EQ(full.err, "tolvanex: standard output: cannot write: No space left on device\n");
    // out.lwo is left from the first run of this test. The picture is what must be missing.
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"in.lwo", "out.lwo"}));

    // A reader that went away ends the run as it ends any program that writes to a pipe, but
    // only after the picture's temporary file is gone.
    int pipeEnds[2];
    // The reading end is closed before the program starts, so nobody can read the pipe and a write
    // to it raises SIGPIPE.
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output becomes the writing end of the pipe, and the error stream is thrown away, as
    // the summary written there is of no interest here.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words{TOLVANEX_TOOL_PATH, input, "-", "--svg", folder + "/out.svg"};
    // The pointers lead into the strings of `words`, which must therefore stay unchanged until the
    // program is started. The null pointer marks the end of the list, as exec requires.
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // SIGPIPE as a shell leaves it, whatever the test runner does with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // A signal that is ignored stays ignored in a program started from there. If the test runner
    // ignored SIGPIPE, the write would fail with an error and the program would not be killed, so
    // the signal is set back to its default. The flag below is needed for this set to take effect.
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, 0 on success, and does not report through -1
    // and errno.
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeEnds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    // The status has to say that a signal ended the program. An exit code of 128 + 13, as a shell
    // would show it, would not pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"in.lwo", "out.lwo"}));
}

// An LWO2 object whose only layer has points but no polygons.
Bytes layerWithoutPolygons() {
    // There is no POLS chunk at all, so the object reads well and leaves nothing to select. The
    // cases that use it tell "all", which reaches the command and is refused there with 4, from a
    // part name, which is an error of the request with 1.
    FormBuilder form;
    form.chunk("LAYR", layerChunk(0)).chunk("PNTS", pointsChunk({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    return form.form();
}

TEST(Cli, FailuresWriteNothingAndSayWhy) {
    const Bytes square = squareOfTwoTriangles();
    const Bytes noPolygons = layerWithoutPolygons();
    // Bytes 8 to 11 hold the type of the FORM. Changing the last two letters of "LWO2" to "OB"
    // makes it "LWOB" and leaves the chunks as they were.
    Bytes lwob = square;
    lwob[10] = 'O';
    lwob[11] = 'B';
    // The size in the header stays as it was: it claims 382 bytes while 372 are left, which is
    // what the error has to say.
    const Bytes truncated(square.begin(), square.end() - 10);
    const struct {
        const char *name;
        Bytes input;  // written as in.lwo (in.obj when `obj`)
        bool obj;
        std::vector<std::string> arguments;  // after INPUT; DIR stands for the folder
        // In this table 1 stands for a request that cannot be met (options, names, paths that
        // clash), 2 for an object or file that cannot be read or written, 3 for a module that
        // cannot be loaded, and 4 for a command that refused or went wrong.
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
        // Modules that go wrong as the real one does not: whatever the way, exit 4 and no file.
        {"module that refuses to run",
         square,
         false,
         {"DIR/out.lwo", "--plugin", "STRAY/stray_module_1.so"},
         4,
         "tolvanex: qrn_Tolvanex+ refused to run (result 1: it does not support interface level "
         "6); nothing written\n"},
        {"module that gives up its edit",
         square,
         false,
         {"DIR/out.lwo", "--plugin", "STRAY/stray_module_2.so"},
         4,
         "tolvanex: qrn_Tolvanex+ did not end its edit normally; nothing written\n"},
        {"module that ends its edit twice",
         square,
         false,
         {"DIR/out.lwo", "--plugin", "STRAY/stray_module_3.so"},
         4,
         "tolvanex: qrn_Tolvanex+ misused the host (second done of an edit, 1 faults in all); "
         "nothing written\n"},
        {"module that gives up a second edit after ending the first",
         square,
         false,
         {"DIR/out.lwo", "--plugin", "STRAY/stray_module_4.so"},
         4,
         "tolvanex: qrn_Tolvanex+ did not end its edit normally; nothing written\n"},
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
         "tolvanex: IN: byte 8: an LWOB object, the older form of Modeler 5 and earlier, which "
         "the tool does not read; Modeler opens it and saves it in a newer form (LWO2 or "
         "LWO3)\n"},
        {"text file named .lwo",
         Bytes{'v', ' ', '0', ' ', '0', ' ', '0', '\n'},
         false,
         {"DIR/out.lwo"},
         2,
         "tolvanex: IN: byte 0: not an LWO object: it starts with v 0 , not FORM; it reads as "
         "text, not as the chunks of an object\n"},
        {"text of three bytes named .lwo",
         Bytes{'h', 'i', '\n'},
         false,
         {"DIR/out.lwo"},
         2,
         "tolvanex: IN: byte 0: not an LWO object: its 3 bytes hold no FORM header; it reads as "
         "text, not as the chunks of an object\n"},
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
        {"OBJ of one `\\`",
         fileBytes(foundPath("obj_backslash.obj")),
         true,
         {"DIR/out.obj"},
         2,
         "tolvanex: IN: no faces (f lines): the object has no polygons to spin\n"},
        // The spin gives the textured face a point that only the untextured one uses.
        {"OBJ face that a spin would give corners with and without texture coordinates",
         fileBytes(foundPath("obj_mixed_textured_refusal.obj")),
         true,
         {"DIR/out.obj"},
         2,
         "tolvanex: cannot write the edited object: IN: line 8: face 1 has vertex 4 without a "
         "UV value among points that have one; an OBJ face cannot hold that\n"},
        // Every name or number the object lacks is the same kind of error.
        {"no such layer",
         square,
         false,
         {"DIR/out.lwo", "--layer", "1"},
         1,
         "tolvanex: --layer 1: no layer has that number or name; the layers are 2 \"layer\", "
         "3 \"layer\"\n"},
        {"no layer of that name",
         square,
         false,
         {"DIR/out.lwo", "--layer", "Legs"},
         1,
         "tolvanex: --layer Legs: no layer has that number or name; the layers are 2 \"layer\", "
         "3 \"layer\"\n"},
        {"no such part",
         square,
         false,
         {"DIR/out.lwo", "--select", "part:Tail"},
         1,
         "tolvanex: --select part:Tail: no polygon has that part; the part names are \"Arm\", "
         "\"Leg\"\n"},
        {"no such surface",
         square,
         false,
         {"DIR/out.lwo", "--select", "surface:Bone"},
         1,
         "tolvanex: --select surface:Bone: no polygon has that surface; the surface names are "
         "\"Skin\"\n"},
        // No polygon is selected: the command says so, as it would in Modeler.
        {"all of a layer without polygons",
         noPolygons,
         false,
         {"DIR/out.lwo", "--select", "all"},
         4,
         "qrn_Tolvanex+: Select polygon pairs.\n"
         "tolvanex: qrn_Tolvanex+ showed a message and changed nothing; nothing written\n"},
        {"a part of a layer without polygons",
         noPolygons,
         false,
         {"DIR/out.lwo", "--select", "part:Arm"},
         1,
         "tolvanex: --select part:Arm: no polygon has that part; the part names are none (the "
         "layer has no polygons)\n"},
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
        {"missing output",
         square,
         false,
         {},
         1,
         "tolvanex: OUTPUT is required, unless --dry-run asks to write no object\n"},
        {"picture to standard output",
         square,
         false,
         {"-", "--svg", "-"},
         1,
         "tolvanex: --svg -: the picture needs a file; only the object can go to standard "
         "output\n"},
        // The object was complete when the picture failed: neither is written.
        {"picture in a missing folder",
         square,
         false,
         {"DIR/out.lwo", "--svg", "DIR/none/x.svg"},
         2,
         "tolvanex: DIR/none/x.svg: cannot create a file in its folder: No such file or "
         "directory\n"},
        // The 3-D page is a picture as the SVG is: refused over the objects and the SVG, and
        // written with them or not at all.
        {"page over the input",
         square,
         false,
         {"DIR/out.lwo", "--html", "IN"},
         1,
         "tolvanex: --html IN: names the input object; give the picture a file of its own\n"},
        {"page over the output",
         square,
         false,
         {"DIR/out.lwo", "--html", "DIR/../work/out.lwo"},
         1,
         "tolvanex: --html DIR/../work/out.lwo: names the output object"},
        {"page over the SVG",
         square,
         false,
         {"DIR/out.lwo", "--svg", "DIR/x.svg", "--html", "DIR/../work/x.svg"},
         1,
         "tolvanex: --html DIR/../work/x.svg: names the SVG picture too; give each picture a "
         "file of its own\n"},
        {"page to standard output",
         square,
         false,
         {"-", "--html", "-"},
         1,
         "tolvanex: --html -: the picture needs a file; only the object can go to standard "
         "output\n"},
        {"page in a missing folder, object and SVG complete",
         square,
         false,
         {"DIR/out.lwo", "--svg", "DIR/x.svg", "--html", "DIR/none/x.html"},
         2,
         "tolvanex: DIR/none/x.html: cannot create a file in its folder: No such file or "
         "directory\n"},
        {"layer of an OBJ",
         Bytes{'v', ' ', '0', ' ', '0', ' ', '0', '\n'},
         true,
         {"DIR/out.obj", "--layer", "1"},
         1,
         "tolvanex: --layer: IN is an OBJ file, which has no layers\n"},
        {"a view that is none",
         square,
         false,
         {"DIR/out.lwo", "--svg", "DIR/x.svg", "--view", "w"},
         1,
         "tolvanex: --view: w not in {x,y,z,iso}\n"},
        {"a view without a picture",
         square,
         false,
         {"DIR/out.lwo", "--view", "x"},
         1,
         "tolvanex: --view requires --svg\n"},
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
        // Taken by value, as the placeholder is replaced in the copy. "IN" has to be the whole
        // argument, while "DIR/" and "STRAY/" are prefixes whose slash is kept: "DIR/out.lwo"
        // loses three letters and becomes the folder plus "/out.lwo".
        for (std::string argument : c.arguments) {
            if (argument == "IN") argument = input;
            if (argument.starts_with("DIR/")) argument = folder + argument.substr(3);
            if (argument.starts_with("STRAY/")) {
                argument = TOLVANEX_STRAY_MODULE_DIR + argument.substr(5);
            }
            arguments.push_back(argument);
        }
        const Outcome outcome = runProgram(arguments, folder);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
        std::string expectedErr = c.err;
        // Replaces the placeholders wherever they stand in the expected text, IN before DIR. The
        // search goes on behind the text just put in, so a path that contains the token is not
        // replaced again without end. The messages in the table must not contain the capitals IN
        // or DIR with another meaning.
        for (const auto &[token, text] : {std::pair{"IN", input}, std::pair{"DIR", folder}}) {
            for (auto at = expectedErr.find(token); at != std::string::npos;
                 at = expectedErr.find(token, at + text.size())) {
                expectedErr.replace(at, std::string(token).size(), text);
            }
        }
        // Only the beginning is compared, so a case can leave out the tail that comes from the
        // system's loader or goes on with advice.
        EXPECT_TRUE(outcome.err.starts_with(expectedErr)) << outcome.err;
        // Whatever the module file lacks, the way out is another one.
        if (c.exitCode == 3) {
            EXPECT_TRUE(outcome.err.ends_with("; give another module file with --plugin FILE\n"))
                << outcome.err;
        }
        // The input is the one file left, unchanged: no object, no picture, no page and no
        // temporary file, also in the cases where the object was complete before a picture failed.
        EXPECT_EQ(filesIn(folder), (std::set<std::string>{name}));
        EXPECT_TRUE(fileBytes(input) == c.input);
    }
}

TEST(Cli, UnwritableOutputLeavesNoPartOfAFile) {
    const std::string folder = folderWith("unwritable", "square.lwo", squareOfTwoTriangles());
    const std::string closed = folder + "/closed";
    // A folder that exists and is empty. It serves as an OUTPUT that is a folder, and must still
    // be empty after both cases.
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
        // The refusal suggests a file in the folder, of the input's name.
        {"output is a folder",
         {input, closed},
         "tolvanex: " + closed + ": is a folder; name a file in it, such as " + closed +
             "/square.lwo\n"},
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

// An output or picture path that is a folder is refused first: whatever else would end the run
// (a spin, a refusal of the command, a usage error, a missing module) is not reached.
TEST(Cli, OutputThatIsAFolderIsRefusedBeforeAnyOtherOutcome) {
    // Each case but the first holds a mistake that ends a run with a code or message of its own.
    // They all have to give the same exit code 2 and the same message about the folder, which
    // shows that this check comes before the others.
    const struct {
        const char *name;
        std::vector<std::string> arguments;  // after INPUT OUTPUT; DIR stands for the folder
    } cases[] = {
        {"a run that spins", {}},
        {"point selection mode, where the command refuses", {"--point-mode"}},
        {"a part the object lacks", {"--select", "part:Tail"}},
        {"a layer the object lacks", {"--layer", "9"}},
        {"a missing module file", {"--plugin", "DIR/none.so"}},
    };
    for (const auto &c : cases) {
        for (const char *asWhat : {"output", "picture"}) {
            SCOPED_TRACE(std::string(c.name) + ", the folder as the " + asWhat);
            const std::string folder =
                folderWith("folder_output", "in.lwo", squareOfTwoTriangles());
            // Named as an object of another format would be, which is an error of its own.
            const bool picture = std::string(asWhat) == "picture";
            const std::string closed = folder + (picture ? "/closed.svg" : "/closed.obj");
            fs::create_directories(closed);
            const auto before = snapshot(folder);
            std::vector<std::string> arguments{folder + "/in.lwo",
                                               picture ? folder + "/out.lwo" : closed};
            if (picture) arguments.insert(arguments.end(), {"--svg", closed});
            for (std::string argument : c.arguments) {
                if (argument.starts_with("DIR/")) argument = folder + argument.substr(3);
                arguments.push_back(argument);
            }
            const Outcome outcome = runProgram(arguments, folder);
            EXPECT_EQ(outcome.exitCode, 2);
            // The suggested name is made from the input's name, with the ending that suits the
            // place: in.lwo for the object, in.svg for the picture. For closed.obj, too, the
            // suggestion ends in .lwo, the input's own format.
            EXPECT_EQ(outcome.err, "tolvanex: " + closed +
                                       ": is a folder; name a file in it, such as " + closed +
                                       (picture ? "/in.svg" : "/in.lwo") + "\n");
            EXPECT_EQ(outcome.out, "");
            EXPECT_EQ(snapshot(folder), before);
        }
    }
}

// A ring of `points` points around the origin and a triangle on its edge from point 1 to 2.
std::string ringWithTriangleObj(int points) {
    std::string text;
    for (int i = 0; i < points; ++i) {
        // The points lie evenly on a circle of radius 10, the first at (10, 0). With 1024 of them
        // they are about 0.06 apart, so six decimals keep them distinct.
        const double angle = 2 * std::numbers::pi * i / points;
        text += "v " + std::to_string(10 * std::cos(angle)) + " " +
                std::to_string(10 * std::sin(angle)) + " 0\n";
    }
    // The extra point outside the ring gets the number `points` + 1, because vertices are counted
    // from 1.
    text += "v 5 -20 0\nf";
    for (int i = 1; i <= points; ++i) text += " " + std::to_string(i);
    // The triangle runs along the shared edge from 2 to 1 and the ring from 1 to 2, so the two
    // faces agree on their winding.
    return text + "\nf 2 1 " + std::to_string(points + 1) + "\n";
}

// The command considers polygons of at most 1024 points: the summary lists, pairs and counts
// the edges of one that has that many, and of one bigger lists the triangle alone.
TEST(Cli, SummaryCountsAPolygonOfAtMost1024PointsAsListed) {
    // At 1025 points the ring is still selected but no longer listed, so the triangle is left
    // without a partner: "2 of 2 polygons selected, 1 listed". One point fewer and the two make a
    // pair.
    const struct {
        int points;
        std::string summary;  // after "qrn_Tolvanex+ on IN (OBJ): "
    } cases[] = {
        {1024,
         "2 of 2 polygons selected, 2 listed, 1 pair spun, 0 listed polygons unpaired; 1 edge "
         "went away, 1 spun edge took its place"},
        {1025,
         "2 of 2 polygons selected, 1 listed, 0 pairs spun, 1 listed polygon unpaired; 0 edges "
         "went away, 0 spun edges took their place"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.points) + " points");
        const std::string text = ringWithTriangleObj(c.points);
        const std::string folder = folderWith("ring", "in.obj", Bytes(text.begin(), text.end()));
        const Outcome outcome = runProgram({folder + "/in.obj", folder + "/out.obj"}, folder);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.out, "qrn_Tolvanex+ on " + folder + "/in.obj (OBJ): " + c.summary +
                                   "\nwrote " + folder + "/out.obj\n");
    }
}

// Names are written as given: a tab in one neither splits the summary nor changes a path.
TEST(Cli, TabsInFileNamesAreKeptInTheSummary) {
    const std::string folder = folderWith("tab", "in\tput.lwo", squareOfTwoTriangles());
    const std::string input = folder + "/in\tput.lwo";
    const std::string output = folder + "/out\t.lwo";
    const std::string picture = folder + "/\tpicture.svg";
    const Outcome outcome = runProgram({input, output, "--svg", picture}, folder);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // Compared whole, so a tab that was turned into spaces or a line break in any of the three
    // names would show.
    EXPECT_EQ(outcome.out,
              "qrn_Tolvanex+ on " + input +
                  " (LWO2, layer 2 \"layer\"): 2 of 2 polygons selected, 2 listed, 1 pair "
                  "spun, 0 listed polygons unpaired; 1 edge went away, 1 spun edge "
                  "took its place\nwrote " +
                  output + "\nwrote " + picture + "\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(readLwo(fileBytes(output)).mesh,
              unselected(runModule(readLwo(squareOfTwoTriangles()).mesh).mesh));
    EXPECT_EQ(filesIn(folder),
              (std::set<std::string>{"in\tput.lwo", "out\t.lwo", "\tpicture.svg"}));
}

// `file` with a chunk inserted at byte `at` (a chunk boundary), the FORM size made to agree.
Bytes withChunk(Bytes file, std::size_t at, const char (&id)[5], const ChunkData &data) {
    // The builder makes a complete form around the one chunk. Skipping its first 12 bytes (FORM,
    // size, type) leaves the chunk with its header and padding, ready to be inserted. Whatever
    // stood at or after `at` moves back by that length, so offsets taken earlier hold only for the
    // bytes before it.
    FormBuilder chunk;
    chunk.chunk(id, data);
    const Bytes form = chunk.form();
    file.insert(file.begin() + std::ptrdiff_t(at), form.begin() + 12, form.end());
    return withFormSizeOfLength(std::move(file));
}

TEST(Cli, ColourSeamsOfARealObjectFollowTheSpunCorners) {
    // The earth example with a painted colour map: a colour per point, and a colour of its own
    // at every corner of every polygon, as a colour seam around every polygon.
    const Bytes earth = fileBytes(examplePath("earth_uv_cylindrical_y.lwo"));
    const LwoObject original = readLwo(earth);
    const Mesh &before = original.mesh;
    // The colour tells which point and which polygon it belongs to, so a colour that ends up at
    // the wrong corner is noticed: point 5 in polygon 12 has 5/1024 and 12/1024. Division by a
    // power of two is exact in a float, while 1/3 is rounded, which shows whether its bits
    // survive.
    auto colourAt = [](std::size_t point, std::size_t polygon) {
        return MapValue{float(point) / 1024.0f, float(polygon) / 1024.0f, 0.5f, 1.0f / 3.0f};
    };
    // A value for each point: type, number of components, name, and then the point index with its
    // four components. All are 1, unlike any corner's colour, whose third component is 0.5.
    ChunkData perPoint;
    perPoint.id("RGBA").u2(4).s0("paint");
    for (std::uint32_t point = 0; point < before.points.size(); ++point) {
        perPoint.vx(point).f4(1).f4(1).f4(1).f4(1);
    }
    // The values per corner name the point and the polygon before the four components. The type
    // and the name are the same as above, so both chunks describe one map, as the check for a
    // single entry in otherMaps expects.
    ChunkData perCorner;
    perCorner.id("RGBA").u2(4).s0("paint");
    for (std::uint32_t polygon = 0; polygon < before.polygons.size(); ++polygon) {
        for (PointIndex point : before.polygons[polygon].points) {
            perCorner.vx(point).vx(polygon);
            for (float component : colourAt(point, polygon)) perCorner.f4(component);
        }
    }
    // The chunk offsets used below are those of the one POLS chunk, so the example must not have a
    // second.
    ASSERT_EQ(original.polygonChunks.size(), 1u);
    const auto chunkEnd = [&](std::size_t k) {
        const IffChunk &chunk = original.chunks[k];
        // A chunk is 8 bytes of header, its data, and a pad byte when the size is odd, which the
        // size does not count. At offset 100 with size 7 the next chunk begins at 100 + 8 + 7 + 1
        // = 116.
        return chunk.offset + 8 + chunk.size + (chunk.size & 1);
    };
    // The corners' colours after the layer's UV VMAD, the points' before its POLS chunk.
    const std::size_t polygons = original.polygonChunks[0].chunk;
    // The offsets come from the unpainted file, so the chunk that goes further back is inserted
    // first. Done the other way round, the VMAP before the POLS chunk would have moved the place
    // where the VMAD belongs.
    Bytes painted = withChunk(earth, chunkEnd(original.mapChunks.back().chunk), "VMAD", perCorner);
    painted = withChunk(painted, original.chunks[polygons].offset, "VMAP", perPoint);

    const std::string folder = folderWith("colours", "earth.lwo", painted);
    const Outcome outcome = runProgram({folder + "/earth.lwo", folder + "/spun.lwo"}, folder);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const Mesh after = readLwo(fileBytes(folder + "/spun.lwo")).mesh;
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
        // Each corner first gets the colour the point had in this same polygon. For the point a
        // spun polygon gained, that entry is a placeholder, replaced further down by the colour it
        // had in the partner.
        for (PointIndex point : now) reference[{point, p}] = colourAt(point, p);
        // A polygon whose points did not change was not spun and keeps its own colours.
        if (now == old) continue;
        ++spun;
        const auto gained = onlyIn(now, old);
        const auto lost = onlyIn(old, now);
        ASSERT_EQ(gained.size(), 1u);
        ASSERT_EQ(lost.size(), 1u);
        // The partner is found from the geometry alone, without asking the program. With P = 1 2 3
        // and Q = 1 3 4 turned into 2 3 4 and 1 2 4, P gained 4 and lost 1, Q gained 2 and lost 3.
        // Each gained a point the other had, and the two lost points are the ends of the shared
        // edge 1-3.
        std::vector<PolygonIndex> partners;
        for (PolygonIndex q = 0; q < after.polygons.size(); ++q) {
            const auto &qOld = before.polygons[q].points;
            const auto qGained = onlyIn(after.polygons[q].points, qOld);
            const auto qLost = onlyIn(qOld, after.polygons[q].points);
            // A partner has to have changed by exactly one point as well. This also keeps the
            // lookups of qGained[0] and qLost[0] below within their vectors.
            if (q == p || qGained.size() != 1 || qLost.size() != 1) continue;
            const auto shared = onlyIn(old, onlyIn(old, qOld));
            const bool pair = std::find(qOld.begin(), qOld.end(), gained[0]) != qOld.end() &&
                              std::find(old.begin(), old.end(), qGained[0]) != old.end() &&
                              shared.size() == 2 &&
                              std::set<PointIndex>(shared.begin(), shared.end()) ==
                                  std::set<PointIndex>{lost[0], qLost[0]};
            if (pair) partners.push_back(q);
        }
        // With no partner or with two, the colour to expect would not be determined, so the test
        // stops here.
        ASSERT_EQ(partners.size(), 1u) << "polygon " << p;
        reference[{gained[0], p}] = colourAt(gained[0], partners[0]);
    }
    // Enough spun polygons for the comparison to mean something; corners that merely stayed as
    // they were would not test the rule.
    ASSERT_GT(spun, 100u);

    // Every corner has its colour, and no point has one in a polygon it is not in.
    const auto &colours = after.otherMaps[0].perPolygon;
    // Equal sizes, together with each expected key being found in the loop below, mean that the
    // two sets of corners are the same and no entry of a corner that was given up is left.
    EXPECT_EQ(colours.size(), reference.size());
    for (const auto &[key, expected] : reference) {
        const auto found = colours.find(key);
        ASSERT_NE(found, colours.end())
            << "no colour for point " << key.first << " in polygon " << key.second;
        // The bits of all four components are compared, so a value that had been converted or
        // computed anew on the way would be noticed even if it were very close.
        EXPECT_EQ(std::memcmp(found->second.data(), expected.data(), sizeof(float) * 4), 0)
            << "point " << key.first << " in polygon " << key.second;
    }
    // A spin moves corners, not points, so the colours per point have to come back as the painted
    // file had them.
    EXPECT_EQ(after.otherMaps[0].perPoint, readLwo(painted).mesh.otherMaps[0].perPoint);
}

TEST(Cli, RunsTheCommandOnEveryLayerOfLwo3ObjectsThatModelerSaved) {
    const struct {
        const char *file;
        // Without a value no --layer is passed, and the object is read with the same empty choice,
        // so the program's choice of layer and the reader's are checked against each other.
        std::optional<std::string> layer;
        const char *shown;  // the layer as the summary names it
    } objects[] = {
        {"box0.lwo", {}, "1"},
        {"box1-uv.lwo", {}, "1"},
        {"box3-uv-layers.lwo", "1", "1"},
        {"box3-uv-layers.lwo", "2", "2"},
        {"box3-uv-layers.lwo", "10", "10"},
    };
    for (const auto &o : objects) {
        const Bytes bytes = fileBytes(testDataPath(std::string("lwo3/") + o.file));
        const LwoObject object = readLwo(bytes, o.layer);
        // Both directions, each with and without symmetry, so each object goes through four runs.
        for (const auto &[forward, symmetry] : {std::pair{true, false}, std::pair{false, false},
                                                std::pair{true, true}, std::pair{false, true}}) {
            SCOPED_TRACE(std::string(o.file) + " " + o.shown + (forward ? " +" : " -") +
                         (symmetry ? " symmetry" : ""));
            const std::string folder = folderWith("lwo3", "in.lwo", bytes);
            std::vector<std::string> arguments{folder + "/in.lwo", folder + "/out.lwo"};
            if (o.layer) arguments.insert(arguments.end(), {"--layer", *o.layer});
            if (!forward) arguments.push_back("--backward");
            if (symmetry) arguments.push_back("--symmetry");
            const Outcome outcome = runProgram(arguments, folder);
            ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
            EXPECT_TRUE(outcome.out.starts_with(
                std::string(forward ? "qrn_Tolvanex+" : "qrn_Tolvanex-") + " on " + folder +
                "/in.lwo (LWO3, layer " + o.shown + "): "))
                << outcome.out;
            // The whole file is compared with what the writer makes of the module's result, so
            // parts of the object that the mesh does not hold count as well.
            EXPECT_TRUE(fileBytes(folder + "/out.lwo") ==
                        writeLwo(object, runModule(object.mesh, forward, symmetry).mesh));
        }
    }
}

// Selected by surface: two sides of the box that share an edge spin; two opposite sides do not,
// and the object is written as it was read.
TEST(Cli, SelectsAnLwo3ObjectsPolygonsBySurface) {
    const Bytes box = fileBytes(testDataPath("lwo3/box1-uv.lwo"));
    const LwoObject object = readLwo(box);
    const struct {
        const char *first, *second;
        bool spins;
    } cases[] = {{"Front", "Top", true}, {"Top", "Bottom", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.first) + " and " + c.second);
        const std::string folder = folderWith("lwo3_surfaces", "box.lwo", box);
        const Outcome outcome = runProgram(
            {folder + "/box.lwo", folder + "/out.lwo", "--select",
             std::string("surface:") + c.first, "--select", std::string("surface:") + c.second},
            folder);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        // The expected selection is the union of the two surfaces, as for the groups of an OBJ.
        Mesh selected = object.mesh;
        for (Polygon &polygon : selected.polygons) {
            polygon.selected = polygon.surface == c.first || polygon.surface == c.second;
        }
        const Bytes written = fileBytes(folder + "/out.lwo");
        EXPECT_TRUE(written == writeLwo(object, runModuleOnSelection(selected).mesh));
        // The output may equal the input only in the case that spins nothing, so the first case
        // cannot pass by leaving the box as it was.
        EXPECT_EQ(written != box, c.spins);
    }
}

// An LWO3 object of two triangles with a surface as a nested FORM, `layer` as its LAYR data.
// Its chunks, with their offsets in the test below: TAGS, LAYR, PNTS, POLS, PTAG, FORM SURF.
Bytes smallLwo3Object(const ChunkData &layer = layerChunk(0)) {
    // The order of the chunks matters: the test below finds them by index, with LAYR as 1, PNTS as
    // 2, POLS as 3 and the surface as 5. The PTAG entries give both polygons tag 0, the name
    // "Default".
    FormBuilder form;
    form.chunk("TAGS", ChunkData().s0("Default"))
        .chunk("LAYR", layer)
        .chunk("PNTS", pointsChunk({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}))
        .chunk("POLS", facesChunk({{0, 1, 2}, {0, 2, 3}}))
        .chunk("PTAG", ChunkData().id("SURF").vx(0).u2(0).vx(1).u2(0))
        .chunk("FORM", lwo3Surface());
    return form.form("LWO3");
}

TEST(Cli, DamagedLwoObjectsAreErrorsThatNameTheByteAndChunk) {
    const Bytes object = smallLwo3Object();
    const LwoObject read = readLwo(object);
    // These assertions secure the layout that the offsets below rely on. If the builder's object
    // changed, the test would stop here and not damage the wrong bytes.
    ASSERT_EQ(read.chunks.size(), 6u);
    const std::size_t length = object.size();
    const std::size_t layer = read.chunks[1].offset, points = read.chunks[2].offset;
    const std::size_t polygons = read.chunks[3].offset, surface = read.chunks[5].offset;
    // In the surface: its name at +12, VERS at +30, the nested FORM NROT of 30 bytes at +42,
    // an odd NOTE chunk at +80 and its pad byte; the surface's own size is 84.
    const std::size_t node = surface + 42;
    ASSERT_EQ(std::string(object.begin() + std::ptrdiff_t(node) + 8,
                          object.begin() + std::ptrdiff_t(node) + 12),
              "NROT");
    ASSERT_EQ(surface + 8 + 84, length);
    const auto at = [](std::size_t offset) { return "byte " + std::to_string(offset); };
    // The numbers follow from the layout. The surface ends at +92 and NROT's data begins at +50,
    // so 42 bytes are left where 50 are claimed. In POLS the first polygon's last corner is at
    // +18: writing 0x00020004 at +16 makes its last two corners 2 and 4, and with points 0 to 3
    // there is no point 4.
    const struct {
        const char *name;
        Bytes bytes;
        bool lwo3Only;  // LWO2 nests no FORMs, so does not walk them
        std::string error;
    } cases[] = {
        {"truncated", Bytes(object.begin(), object.end() - 6), false,
         at(4) + ": the FORM claims " + std::to_string(length) + " bytes, but the file has " +
             std::to_string(length - 6) + " (truncated file?)"},
        {"form size short of the file", withU4(object, 4, std::uint32_t(length - 8 - 2)), false,
         at(length - 2) + ": 2 bytes after the end of the FORM"},
        {"nested FORM past its parent", withU4(object, node + 4, 50), true,
         at(node) + " (FORM SURF at byte " + std::to_string(surface) +
             "): FORM chunk claims 50 bytes, but only 42 are left in its FORM"},
        {"nested FORM whose type is no identifier", withU4(object, node + 8, 0x00010203), true,
         at(node) + " (FORM SURF at byte " + std::to_string(surface) +
             "): FORM chunk of 30 bytes holds no form type"},
        {"nested FORM past the file", withU4(object, surface + 4, 84 + 100), false,
         at(surface) + ": FORM chunk claims 184 bytes, but only 84 are left in the file "
                       "(truncated file?)"},
        {"chunk size past the file", withU4(object, points + 4, 0x10000), false,
         at(points) + ": PNTS chunk claims 65536 bytes, but only " +
             std::to_string(length - points - 8) + " are left in the file (truncated file?)"},
        {"LAYR too short", smallLwo3Object(ChunkData().u2(0).u2(0)), false,
         at(layer + 12) + " (LAYR chunk at byte " + std::to_string(layer) +
             "): the chunk ends inside the layer pivot"},
        {"corner past the layer's points", withU4(object, polygons + 16, 0x00020004), false,
         at(polygons + 18) + " (POLS chunk at byte " + std::to_string(polygons) +
             "): a polygon corner names point 4, but the layer has 4 points"},
    };
    for (const auto &c : cases) {
        for (bool lwo3 : {true, false}) {
            if (c.lwo3Only && !lwo3) continue;
            SCOPED_TRACE(std::string(c.name) + (lwo3 ? "" : " as LWO2"));
            Bytes input = c.bytes;
            // Bytes 8 to 11 are the form type, so the same damage is tried under the other format.
            // The cases marked `lwo3Only` are left out there.
            if (!lwo3) std::copy_n("LWO2", 4, input.begin() + 8);
            const std::string folder = folderWith("damaged", "in.lwo", input);
            const Outcome outcome = runProgram({folder + "/in.lwo", folder + "/out.lwo"}, folder);
            EXPECT_EQ(outcome.exitCode, 2);
            EXPECT_EQ(outcome.err, "tolvanex: " + folder + "/in.lwo: " + c.error + "\n");
            EXPECT_EQ(outcome.out, "");
            // The damage is found while reading, so nothing may have been created at the output
            // path.
            EXPECT_EQ(filesIn(folder), (std::set<std::string>{"in.lwo"}));
        }
    }
}

// The JSON report a run wrote to `path`, parsed.
nlohmann::json reportAt(const std::string &path) {
    const std::string text = fileText(path);
    // The report is one object on one line: the first newline has to be the last character. A
    // batch relies on this, as it writes one report per line.
    EXPECT_TRUE(text.ends_with("}\n")) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
    return nlohmann::json::parse(text);
}

// The keys of every report, as the README lists them.
const std::set<std::string> REPORT_KEYS = {
    "version",       "input",      "output",   "picture",  "page",    "dry_run",    "form",
    "layer",
    "command",       "symmetry",   "polygons", "selected", "listed",  "pairs_spun", "unpaired",
    "edges_removed", "edges_spun", "warnings", "message",  "error",   "exit"};

std::set<std::string> keysOf(const nlohmann::json &report) {
    // The top level only; keys within "layer" or within a warning are not collected.
    std::set<std::string> keys;
    for (const auto &[key, value] : report.items()) keys.insert(key);
    return keys;
}

TEST(CliReport, RunThatSpinsReportsWhatTheSummarySays) {
    const Bytes earth = fileBytes(examplePath("earth_uv_cylindrical_y.lwo"));
    const std::string folder = folderWith("report_spins", "earth.lwo", earth);
    const Outcome outcome =
        runProgram({folder + "/earth.lwo", folder + "/spun.lwo", "--svg", folder + "/spun.svg",
                    "--json", folder + "/run.json", "--backward"},
                   folder);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const ModuleRun expected = runModule(readLwo(earth).mesh, false);
    const std::size_t rewritten =
        std::size_t(std::count_if(expected.polPntsCalls.begin(), expected.polPntsCalls.end(),
                                  [](std::uint32_t calls) { return calls > 0; }));
    ASSERT_GT(rewritten, 0u);
    const nlohmann::json report = reportAt(folder + "/run.json");
    EXPECT_EQ(keysOf(report), REPORT_KEYS);
    // The report is compared as a whole, so a key too many, one missing or a value of another type
    // fails. What does not apply is null, not left out: no page was asked for, and the command
    // showed no message.
    const nlohmann::json wanted = {
        {"version", 1},
        {"input", folder + "/earth.lwo"},
        {"output", folder + "/spun.lwo"},
        {"picture", folder + "/spun.svg"},
        {"page", nullptr},
        {"dry_run", false},
        {"form", "LWO2"},
        {"layer", {{"number", 1}, {"name", ""}}},
        {"command", "qrn_Tolvanex-"},
        {"symmetry", false},
        {"polygons", 288},
        {"selected", 288},
        {"listed", 288},
        {"pairs_spun", rewritten / 2},
        {"unpaired", 288 - rewritten},
        {"edges_removed", rewritten / 2},
        {"edges_spun", rewritten / 2},
        {"warnings", nlohmann::json::array()},
        {"message", nullptr},
        {"error", nullptr},
        {"exit", 0},
    };
    EXPECT_EQ(report, wanted);
    EXPECT_TRUE(outcome.out.find(std::to_string(rewritten / 2) + " pairs spun") !=
                std::string::npos)
        << outcome.out;
    EXPECT_EQ(filesIn(folder),
              (std::set<std::string>{"earth.lwo", "run.json", "spun.lwo", "spun.svg"}));
}

// Three fans of four triangles side by side, fan k around (3k, 0, 0): in each, the two pairs spin
// into the same new edge, so that its triangles 1 and 3 repeat each other and all four share
// the edge. Comments, groups and a face continued over two lines stand between the faces, so
// that a face's line is not its index plus a constant. `faceLines` receives the line each face
// begins on.
std::string threeFans(std::vector<std::size_t> &faceLines) {
    std::string text = "# three fans\n";
    // The number of lines written so far, starting with the comment. A face is added after its
    // line has been noted as `line` + 1.
    std::size_t line = 1;
    const auto add = [&](const std::string &statement) {
        text += statement + "\n";
        line += std::size_t(std::count(statement.begin(), statement.end(), '\n')) + 1;
    };
    for (int fan = 0; fan < 3; ++fan) {
        const std::string x = std::to_string(3 * fan);
        for (const char *offset : {"0 0", "1 0", "0 1", "-1 0", "0 -1"}) {
            const std::string xy = offset;
            // Only the x part of the offset is moved by the fan's place; the rest from the space
            // on is copied. For fan 1 the offset "1 0" gives "v 4.000000 0 0".
            const double dx = std::stod(xy.substr(0, xy.find(' ')));
            add("v " + std::to_string(3 * fan + dx) + xy.substr(xy.find(' ')) + " 0");
        }
    }
    for (int fan = 0; fan < 3; ++fan) {
        add("g fan" + std::to_string(fan));
        // Each fan has five vertices, numbered from 1, with its centre first: 1, 6 and 11. Corners
        // 1 to 4 run around it.
        const int c = 5 * fan + 1;
        const auto corner = [&](int k) { return std::to_string(c + k); };
        const std::string faces[] = {corner(0) + " " + corner(1) + " \\\n" + corner(2),
                                     corner(0) + " " + corner(2) + " " + corner(3),
                                     corner(0) + " " + corner(3) + " " + corner(4),
                                     corner(0) + " " + corner(4) + " " + corner(1)};
        for (const std::string &face : faces) {
            faceLines.push_back(line + 1);
            add("f " + face);
            // Comments between the faces of the middle fan alone, so the distance from index to
            // line also differs between fans.
            if (fan == 1) add("# between the faces");
        }
    }
    return text;
}

TEST(CliReport, WarningsPointAtEveryPolygonTheyConcern) {
    std::vector<std::size_t> lines;
    const std::string text = threeFans(lines);
    const std::string folder =
        folderWith("report_warns", "fans.obj", Bytes(text.begin(), text.end()));
    const Outcome outcome = runProgram(
        {folder + "/fans.obj", folder + "/out.obj", "--json", folder + "/run.json"}, folder);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const Mesh after = readObj(fileText(folder + "/out.obj")).mesh;
    // The place of a polygon is the mean of its points after the spin, taken here from the object
    // that was written. The division by 3 relies on all faces being triangles, which a spin of two
    // triangles leaves them.
    const auto meanOf = [&](PolygonIndex polygon) {
        std::array<double, 3> mean{};
        for (PointIndex point : after.polygons[polygon].points) {
            for (int axis = 0; axis < 3; ++axis) {
                mean[axis] += after.points[point].position[axis] / 3;
            }
        }
        return mean;
    };
    // Fan k has the polygons 4k to 4k + 3, and in each the second and the fourth repeat each
    // other: 1 and 3, 5 and 7, 9 and 11. `count` is 3, one repetition per fan, while the list
    // names both polygons of each.
    const std::vector<PolygonIndex> repeated = {1, 3, 5, 7, 9, 11};
    const std::vector<PolygonIndex> crowded = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const nlohmann::json report = reportAt(folder + "/run.json");
    ASSERT_EQ(report["warnings"].size(), 2u) << report.dump();
    const struct {
        const char *kind;
        std::size_t count;
        const std::vector<PolygonIndex> &polygons;
    } warnings[] = {{"repeated_polygon", 3, repeated}, {"crowded_edge", 3, crowded}};
    for (std::size_t w = 0; w < 2; ++w) {
        SCOPED_TRACE(warnings[w].kind);
        const nlohmann::json &warning = report["warnings"][w];
        EXPECT_EQ(warning["kind"], warnings[w].kind);
        EXPECT_EQ(warning["count"], warnings[w].count);
        EXPECT_EQ(warning["polygons"], nlohmann::json(warnings[w].polygons));
        std::vector<std::size_t> wantedLines;
        nlohmann::json positions = nlohmann::json::array();
        for (PolygonIndex polygon : warnings[w].polygons) {
            wantedLines.push_back(lines[polygon]);
            const auto at = meanOf(polygon);
            positions.push_back({at[0], at[1], at[2]});
        }
        EXPECT_EQ(warning["lines"], nlohmann::json(wantedLines));
        // The places are compared with a small tolerance, as adding thirds in another order may
        // change the last bits of a double.
        for (std::size_t k = 0; k < positions.size(); ++k) {
            for (std::size_t axis = 0; axis < 3; ++axis) {
                EXPECT_NEAR(double(warning["positions"][k][axis]), double(positions[k][axis]),
                            1e-12);
            }
        }
    }
    // The text names the first five with their lines and places, and counts the rest.
    const auto named = [&](PolygonIndex polygon, const std::string &at) {
        return "polygon " + std::to_string(polygon) + " (line " + std::to_string(lines[polygon]) +
               ") at " + at;
    };
    // At most five polygons are named. Six repeated ones leave "and 1 more", twelve on crowded
    // edges "and 7 more". The report, unlike this text, lists all of them.
    EXPECT_TRUE(outcome.err.starts_with(
        "tolvanex: warning: 3 polygons now repeat the points of another polygon: " +
        named(1, "(0, 0, 0)") + ", " + named(3, "(0, 0, 0)") + ", " + named(5, "(3, 0, 0)") + ", " +
        named(7, "(3, 0, 0)") + ", " + named(9, "(6, 0, 0)") + ", and 1 more\n" +
        "tolvanex: warning: 3 edges are now edges of more than two polygons: " +
        named(0, "(0, 0.333333, 0)") + ", " + named(1, "(0, 0, 0)") + ", " +
        named(2, "(0, -0.333333, 0)") + ", " + named(3, "(0, 0, 0)") + ", " +
        named(4, "(3, 0.333333, 0)") + ", and 7 more\n"))
        << outcome.err;
}

TEST(CliReport, FailedRunsReportWhatWasKnownByThen) {
    const Bytes square = squareOfTwoTriangles();
    const Bytes truncated(square.begin(), square.end() - 10);
    const struct {
        const char *name;
        Bytes input;
        std::vector<std::string> arguments;  // after INPUT OUTPUT
        int exit;
        std::string error;  // how it starts; IN for the input
        std::string message;
        // How far the run got: `read` means that the object was read, so "form" and "polygons" are
        // known, and `selected` that the selection was made as well. What was not reached has to
        // be null in the report, not 0.
        bool read, selected;
    } cases[] = {
        {"the command refuses",
         square,
         {"--point-mode"},
         4,
         "qrn_Tolvanex+ showed a message and changed nothing; nothing written",
         "Must be in poly select mode",
         true,
         true},
        {"a part the object lacks",
         square,
         {"--select", "part:Tail"},
         1,
         "--select part:Tail: no polygon has that part",
         "",
         true,
         false},
        {"a truncated object", truncated, {}, 2, "IN: byte 4: the FORM claims", "", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = folderWith("report_failed", "in.lwo", c.input);
        std::vector<std::string> arguments{
            folder + "/in.lwo", folder + "/out.lwo", "--svg", folder + "/out.svg",
            "--json",           folder + "/run.json"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Outcome outcome = runProgram(arguments, folder);
        EXPECT_EQ(outcome.exitCode, c.exit) << outcome.err;
        // The report is written although the run failed, while the object and the picture that
        // were asked for are not.
        EXPECT_EQ(filesIn(folder), (std::set<std::string>{"in.lwo", "run.json"}));
        const nlohmann::json report = reportAt(folder + "/run.json");
        EXPECT_EQ(keysOf(report), REPORT_KEYS);
        EXPECT_EQ(report["exit"], c.exit);
        std::string error = c.error;
        if (error.starts_with("IN")) error.replace(0, 2, folder + "/in.lwo");
        EXPECT_TRUE(std::string(report["error"]).starts_with(error)) << report["error"];
        // The report's error is the last line on the error stream without the program's name, so
        // the two cannot tell different stories.
        EXPECT_TRUE(outcome.err.ends_with("tolvanex: " + std::string(report["error"]) + "\n"));
        // A message shown by the command itself has a key of its own, apart from the error, and is
        // null when there was none, not an empty string.
        EXPECT_EQ(report["message"],
                  c.message.empty() ? nlohmann::json() : nlohmann::json(c.message));
        EXPECT_TRUE(report["output"].is_null());
        EXPECT_TRUE(report["picture"].is_null());
        EXPECT_TRUE(report["page"].is_null());
        EXPECT_EQ(report["form"], c.read ? nlohmann::json("LWO2") : nlohmann::json());
        EXPECT_EQ(report["polygons"], c.read ? nlohmann::json(2) : nlohmann::json());
        EXPECT_EQ(report["selected"], c.selected ? nlohmann::json(2) : nlohmann::json());
        EXPECT_TRUE(report["pairs_spun"].is_null());
        EXPECT_EQ(report["warnings"], nlohmann::json::array());
    }
}

TEST(CliReport, ReportToStandardOutputAndTheSummaryToTheErrorStream) {
    const std::string folder = folderWith("report_stdout", "in.lwo", squareOfTwoTriangles());
    const std::string input = folder + "/in.lwo";
    const Outcome outcome = runProgram({input, folder + "/out.lwo", "--json", "-"}, folder);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(outcome.out.ends_with("}\n"));
    // Parsing the whole of standard output fails if anything but the report is on it, such as a
    // line of the summary.
    EXPECT_EQ(nlohmann::json::parse(outcome.out)["output"], folder + "/out.lwo");
    EXPECT_TRUE(outcome.err.starts_with("qrn_Tolvanex+ on " + input)) << outcome.err;

    // Standard output cannot take both; the report of the refusal goes there, nothing else.
    fs::remove(folder + "/out.lwo");
    const Outcome both = runProgram({input, "-", "--json", "-"}, folder);
    EXPECT_EQ(both.exitCode, 1);
    EXPECT_EQ(both.err,
              "tolvanex: --json -: the object goes to standard output; give the report "
              "a file, or the object one\n");
    // The refusal leaves the report on standard output, with the exit code the program then
    // returns.
    EXPECT_EQ(nlohmann::json::parse(both.out)["exit"], 1);
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"in.lwo"}));
}

// A report that would replace an object or the picture is refused before the run, which then
// writes nothing, not even the report.
TEST(CliReport, ReportMustNotReplaceAnObjectOrThePicture) {
    const Bytes square = squareOfTwoTriangles();
    // Two of these files exist before the run and out.svg does not, so a clash has to be found for
    // a path where there is no file to look at yet.
    for (const char *named : {"in.lwo", "out.lwo", "out.svg"}) {
        SCOPED_TRACE(named);
        const std::string folder = folderWith("report_names", "in.lwo", square);
        // Old contents at the output path, so the snapshot would show it if the run wrote the
        // object before refusing.
        writeFile(folder + "/out.lwo", std::string("old object"));
        const auto before = snapshot(folder);
        const Outcome outcome =
            runProgram({folder + "/in.lwo", folder + "/out.lwo", "--svg", folder + "/out.svg",
                        "--json", folder + "/../work/" + named},
                       folder);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_TRUE(outcome.err.starts_with("tolvanex: --json " + folder + "/../work/" + named +
                                            ": names the "))
            << outcome.err;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(snapshot(folder), before);
    }
}

// A report that cannot be written once the run is over fails a run that did its job, and leaves
// the exit code of one that failed already.
TEST(CliReport, ReportThatCannotBeWrittenIsAnError) {
    // In the first case the object is in place by the time the report fails, and it stays: exit
    // code 2 with out.lwo there. In the second the command's refusal came first, and its code 4 is
    // not replaced by 2.
    const struct {
        const char *name;
        std::vector<std::string> flags;
        int exit;
        std::set<std::string> files;
    } cases[] = {
        {"a run that spins", {}, 2, {"in.lwo", "out.lwo"}},
        {"a run the command refuses", {"--point-mode"}, 4, {"in.lwo"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder =
            folderWith("report_unwritable", "in.lwo", squareOfTwoTriangles());
        std::vector<std::string> arguments{folder + "/in.lwo", folder + "/out.lwo", "--json",
                                           folder + "/none/run.json"};
        arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
        const Outcome outcome = runProgram(arguments, folder);
        EXPECT_EQ(outcome.exitCode, c.exit);
        // The report's failure is said last, after whatever the run had to say before it.
        EXPECT_TRUE(outcome.err.ends_with("tolvanex: " + folder +
                                          "/none/run.json: cannot create a file in its folder: No "
                                          "such file or directory\n"))
            << outcome.err;
        EXPECT_EQ(filesIn(folder), c.files);
    }
}

// The report without what a dry run changes in it.
nlohmann::json withoutWhatADryRunChanges(nlohmann::json report) {
    report.erase("output");
    report.erase("dry_run");
    return report;
}

// A dry run does all a run does but write the object: the same exit code, summary (but for its
// last line) and report (but for "output" and "dry_run"); nothing at the output path, neither a
// new file, nor a temporary one, nor a change to one that is there. OUTPUT may be left out.
TEST(CliReport, DryRunIsTheRunWithoutTheObjectWritten) {
    const std::string fan =
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv -1 0 0\nv 0 -1 0\nf 1 2 3\nf 1 3 4\nf 1 4 5\nf 1 5 2\n";
    const struct {
        const char *name;
        std::string file;
        Bytes bytes;
        std::vector<std::string> arguments;
        int exit;
    } cases[] = {
        {"LWO2", "in.lwo", squareOfTwoTriangles(), {}, 0},
        {"LWO3", "in.lwo", fileBytes(testDataPath("lwo3/box1-uv.lwo")), {"--backward"}, 0},
        {"OBJ that warns", "in.obj", Bytes(fan.begin(), fan.end()), {}, 0},
        {"a refusal of the command", "in.lwo", squareOfTwoTriangles(), {"--point-mode"}, 4},
        {"a refusal of the OBJ writer",
         "in.obj",
         fileBytes(foundPath("obj_mixed_textured_refusal.obj")),
         {},
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string extension = c.file.substr(c.file.find('.'));
        const std::string folder = folderWith("dry_run", c.file, c.bytes);
        const std::string input = folder + "/" + c.file;
        // Real and dry runs differ in the names of their pictures and reports, so both stay in the
        // folder to be compared. An empty `output` leaves the argument out altogether.
        const auto run = [&](const std::string &output, bool dry) {
            std::vector<std::string> arguments{input};
            if (!output.empty()) arguments.push_back(output);
            arguments.insert(arguments.end(),
                             {"--svg", folder + "/" + (dry ? "dry" : "real") + ".svg", "--json",
                              folder + "/" + (dry ? "dry" : "real") + ".json"});
            if (dry) arguments.push_back("--dry-run");
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            return runProgram(arguments, folder);
        };
        const Outcome real = run(folder + "/real" + extension, false);
        ASSERT_EQ(real.exitCode, c.exit) << real.err;
        const nlohmann::json realReport = reportAt(folder + "/real.json");
        // The summary of the real run with the line that says where the object went left out.
        std::string realSummary = real.out;
        const std::string wrote = "wrote " + folder + "/real" + extension + "\n";
        // A run that failed wrote no object and has no such line, so its output is compared
        // unchanged. Otherwise the dry run has to print its own line in exactly this place.
        if (const auto at = realSummary.find(wrote); at != std::string::npos) {
            realSummary.replace(at, wrote.size(), "dry run: the object is not written\n");
        }
        // An empty text stands for "no picture", in the cases where the real run failed.
        const auto realSvg = fs::exists(folder + "/real.svg") ? fileText(folder + "/real.svg") : "";

        // Made after the real run, so that a dry run has one path with nothing at it and one with
        // a file it must leave alone.
        writeFile(folder + "/kept" + extension, std::string("an object to keep"));
        for (const std::string &output :
             {folder + "/absent" + extension, folder + "/kept" + extension, std::string()}) {
            SCOPED_TRACE(output.empty() ? "no OUTPUT" : output);
            const auto before = snapshot(folder);
            const Outcome dry = run(output, true);
            EXPECT_EQ(dry.exitCode, c.exit) << dry.err;
            EXPECT_EQ(dry.err, real.err);
            std::string summary = dry.out;
            // Brings the picture's name in the summary to that of the real run. The 8 is the
            // length of "/dry.svg". The loop ends by itself, as the text put in does not contain
            // what is searched for.
            for (std::size_t at; (at = summary.find("/dry.svg")) != std::string::npos;) {
                summary.replace(at, 8, "/real.svg");
            }
            EXPECT_EQ(summary, realSummary);
            nlohmann::json report = reportAt(folder + "/dry.json");
            EXPECT_EQ(report["dry_run"], true);
            EXPECT_TRUE(report["output"].is_null());
            if (!report["picture"].is_null()) report["picture"] = folder + "/real.svg";
            EXPECT_EQ(withoutWhatADryRunChanges(report), withoutWhatADryRunChanges(realReport));
            // The picture and the report are written; nothing else in the folder changed.
            auto after = snapshot(folder);
            after.erase(folder + "/dry.json");
            const auto picture = after.find(folder + "/dry.svg");
            // A dry run writes its picture in the same cases as the real run, so one is there
            // exactly when the real run had one.
            EXPECT_EQ(picture != after.end(), !realSvg.empty());
            if (picture != after.end()) {
                EXPECT_FALSE(fileText(folder + "/dry.svg").empty());
                after.erase(picture);
            }
            // From the second output on, the report and picture of the dry run before are already
            // in the folder and are written over. They are taken out of both snapshots, so the
            // comparison covers the other files only.
            auto expected = before;
            expected.erase(folder + "/dry.json");
            expected.erase(folder + "/dry.svg");
            EXPECT_EQ(after, expected);
        }
    }
}

// Copies `bytes` into a FIFO at `path` from a thread of its own, so that the program reads them
// from a pipe; joined with the copy. The writing end is closed on exec, so that no program
// started meanwhile holds it open and waits for an end of the pipe that never comes.
struct PipeFeeder {
    std::thread thread;
    PipeFeeder(const std::string &path, const Bytes &bytes) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // The lambda holds copies of the path and the bytes, so the thread does not depend on the
        // caller's arguments after the constructor has returned.
        thread = std::thread([path, bytes] {
            // Opening a FIFO for writing waits until somebody opens it for reading. This is why a
            // thread of its own is needed, and why the destructor would wait for good if no
            // program ever opened the pipe.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            // A pipe takes as much as it has room for, so a large object goes in several pieces
            // and `at` remembers how far it got. A failed open skips the loop.
            for (std::size_t at = 0; fd >= 0 && at < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
                if (n <= 0) break;
                at += std::size_t(n);
            }
            if (fd >= 0) ::close(fd);
        });
    }
    ~PipeFeeder() { thread.join(); }
};

TEST(CliReport, DashReadsTheObjectFromStandardInput) {
    const struct {
        const char *name;
        const char *extension;
        Bytes bytes;
    } cases[] = {
        {"LWO2", ".lwo", fileBytes(examplePath("earth_uv_cylindrical_y.lwo"))},
        {"LWO3", ".lwo", asLwo3WithItsOwnChunks(squareOfTwoTriangles())},
        {"OBJ", ".obj", fileBytes(examplePath("spider.obj"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = folderWith("stdin", std::string("in") + c.extension, c.bytes);
        const std::string named = folder + "/named" + c.extension;
        const Outcome byName = runProgram({folder + "/in" + c.extension, named, "--quiet"}, folder);
        ASSERT_EQ(byName.exitCode, 0) << byName.err;
        // If the command changed nothing, output equal to the named run's would say little about
        // what was read.
        ASSERT_FALSE(fileBytes(named) == c.bytes) << "the command spun something";
        // A file that standard input stands in past a header, as a script may leave it.
        Bytes afterHeader = {'h', 'e', 'a', 'd', '\n'};
        afterHeader.insert(afterHeader.end(), c.bytes.begin(), c.bytes.end());
        writeFile(folder + "/../with_header", afterHeader);
        for (const char *source : {"a pipe", "a file", "a file past a header"}) {
            SCOPED_TRACE(source);
            const std::string output = folder + "/piped" + c.extension;
            Outcome outcome;
            if (source == std::string("a pipe")) {
                // The feeder has to be running before the program is started, as each of them
                // waits for the other end of the FIFO. It is joined at the end of this block, when
                // the program has ended.
                const PipeFeeder feeder(folder + "/../fifo", c.bytes);
                outcome = runProgram({"-", output}, folder, "", "", folder + "/../fifo");
                fs::remove(folder + "/../fifo");
            } else if (source == std::string("a file")) {
                outcome = runProgram({"-", output}, folder, "", "", folder + "/in" + c.extension);
            } else {
                // The last argument is where standard input stands when the program starts: 5
                // bytes in, just past "head\n". The program has to read on from there and not go
                // back to the start of the file.
                outcome = runProgram({"-", output}, folder, "", "", folder + "/../with_header", 5);
            }
            ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
            EXPECT_TRUE(outcome.out.starts_with("qrn_Tolvanex+ on standard input ("))
                << outcome.out;
            // Whatever the source, the result is the one of the run that was given the file by its
            // name.
            EXPECT_TRUE(fileBytes(output) == fileBytes(named));
        }
    }
    // An error names standard input as it would name the file.
    const std::string folder = folderWith("stdin_bad", "bad.obj", Bytes{'f', ' ', '1', '\n'});
    const Outcome bad = runProgram({"-", folder + "/out.obj"}, folder, "", "", folder + "/bad.obj");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(
        bad.err,
        "tolvanex: standard input: line 1: a face needs at least 3 corners; this one has 1\n");
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"bad.obj"}));
}

}  // namespace
}  // namespace tolvanex
