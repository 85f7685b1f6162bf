// Helpers of the tool tests: example files, small LWO2 and LWO3 files built byte by byte, and
// running the module on a mesh through the stand-in host.
#ifndef TOLVANEX_TESTS_TOOL_SUPPORT_H
#define TOLVANEX_TESTS_TOOL_SUPPORT_H

#include "standin/host.h"
#include "standin/mesh.h"
#include "standin/module_file.h"
#include "tests/module/module_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

extern char **environ;

namespace tool_support {

using Bytes = std::vector<std::uint8_t>;

inline std::string examplePath(const std::string &name) {
    return std::string(TOLVANEX_EXAMPLES_DIR) + "/" + name;
}

// A file of the tests' own data (tests/data/).
inline std::string testDataPath(const std::string &name) {
    return std::string(TOLVANEX_TEST_DATA_DIR) + "/" + name;
}

// An input that fuzzing the readers found once handled unsoundly (tests/data/found/).
inline std::string foundPath(const std::string &name) {
    return testDataPath("found/" + name);
}

inline Bytes fileBytes(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline std::string fileText(const std::string &path) {
    const Bytes bytes = fileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

inline void writeFile(const std::string &path, const Bytes &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline void writeFile(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The folder of this run's test folders, of its own so that test programs running at the same
// time (the native and sanitizer builds, several worktrees) never clear each other's files;
// removed when the program ends.
inline const struct RunFolder {
    std::filesystem::path path = std::filesystem::path(testing::TempDir()) /
                                 ("tolvanex_tool_tests_" + std::to_string(::getpid()));
    ~RunFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
} runFolder;

// A fresh, empty folder for one test.
inline std::string freshFolder(const std::string &name) {
    const std::filesystem::path folder = runFolder.path / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

// What a folder and its subfolders hold, path by path: the kind, mode, owner and device of each
// entry, the contents of a regular file, where a link leads.
inline std::map<std::string, std::string> snapshot(const std::string &folder) {
    std::map<std::string, std::string> entries;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string();
        struct stat info {};
        ::lstat(path.c_str(), &info);
        std::string what = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + ":" +
                           std::to_string(info.st_gid) + " " + std::to_string(info.st_rdev);
        if (S_ISREG(info.st_mode)) what += " " + fileText(path);
        if (S_ISLNK(info.st_mode)) what += " -> " + std::filesystem::read_symlink(path).string();
        entries[path] = what;
    }
    return entries;
}

// How the tool refuses to replace what is not a regular file, after "is a FIFO" or the like.
inline const std::string NOT_REGULAR =
    ", not a regular file; only regular files are replaced (- writes the object to standard "
    "output)";

// The data of one IFF chunk, big-endian.
struct ChunkData {
    Bytes bytes;

    ChunkData &id(const char (&text)[5]) {
        bytes.insert(bytes.end(), text, text + 4);
        return *this;
    }
    ChunkData &u2(std::uint32_t value) {
        bytes.push_back(std::uint8_t(value >> 8));
        bytes.push_back(std::uint8_t(value));
        return *this;
    }
    ChunkData &u4(std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(std::uint8_t(value >> shift));
        return *this;
    }
    ChunkData &f4(float value) { return u4(std::bit_cast<std::uint32_t>(value)); }
    // The short form below 0xFF00; `longForm` writes the four-byte form whatever the value.
    ChunkData &vx(std::uint32_t value, bool longForm = false) {
        return value < 0xFF00 && !longForm ? u2(value) : u4(0xFF000000u | value);
    }
    ChunkData &s0(const std::string &text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        if (bytes.size() & 1) bytes.push_back(0);
        return *this;
    }
    ChunkData &raw(const std::string &text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
};

// An IFF FORM of chunks; each chunk padded to an even length.
class FormBuilder {
public:
    FormBuilder &chunk(const char (&id)[5], const ChunkData &data) {
        body_.insert(body_.end(), id, id + 4);
        ChunkData size;
        size.u4(std::uint32_t(data.bytes.size()));
        body_.insert(body_.end(), size.bytes.begin(), size.bytes.end());
        body_.insert(body_.end(), data.bytes.begin(), data.bytes.end());
        if (data.bytes.size() & 1) body_.push_back(0);
        return *this;
    }

    Bytes form(const char (&type)[5] = "LWO2") const {
        ChunkData out;
        out.id("FORM").u4(std::uint32_t(body_.size() + 4)).id(type);
        out.bytes.insert(out.bytes.end(), body_.begin(), body_.end());
        return out.bytes;
    }

    // The data of a FORM chunk nested in another: its type, then its chunks.
    ChunkData nested(const char (&type)[5]) const {
        const Bytes bytes = form(type);
        return ChunkData{Bytes(bytes.begin() + 8, bytes.end())};
    }

private:
    Bytes body_;
};

inline ChunkData layerChunk(std::uint32_t number) {
    ChunkData data;
    data.u2(number).u2(0).f4(0).f4(0).f4(0).s0("layer");
    return data;
}

inline ChunkData pointsChunk(const std::vector<std::array<float, 3>> &points) {
    ChunkData data;
    for (const auto &p : points) data.f4(p[0]).f4(p[1]).f4(p[2]);
    return data;
}

inline ChunkData facesChunk(const std::vector<std::vector<std::uint32_t>> &polygons,
                            const char (&type)[5] = "FACE") {
    ChunkData data;
    data.id(type);
    for (const auto &polygon : polygons) {
        data.u2(std::uint32_t(polygon.size()));
        for (std::uint32_t point : polygon) data.vx(point);
    }
    return data;
}

// A unit square of two triangles that share the diagonal 0-2, with SURF and PART tags, a TXUV
// map with a value per point and a per-polygon value of point 0 in polygon 1 (a seam), an
// odd-sized DESC chunk, and a second layer of one triangle.
inline Bytes squareOfTwoTriangles() {
    ChunkData uvs;
    uvs.id("TXUV").u2(2).s0("UV");
    const std::array<float, 2> values[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (std::uint32_t point = 0; point < 4; ++point) {
        uvs.vx(point).f4(values[point][0]).f4(values[point][1]);
    }
    FormBuilder form;
    form.chunk("TAGS", ChunkData().s0("Skin").s0("Arm").s0("Leg"))
        .chunk("DESC", ChunkData().raw("abc"))
        .chunk("LAYR", layerChunk(1))
        .chunk("PNTS", pointsChunk({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}))
        .chunk("VMAP", uvs)
        .chunk("POLS", facesChunk({{0, 1, 2}, {0, 2, 3}}))
        .chunk("PTAG", ChunkData().id("SURF").vx(0).u2(0).vx(1).u2(0))
        .chunk("PTAG", ChunkData().id("PART").vx(0).u2(1).vx(1).u2(2))
        .chunk("VMAD", ChunkData().id("TXUV").u2(2).s0("UV").vx(0).vx(1).f4(0.5f).f4(0.25f))
        .chunk("LAYR", layerChunk(2))
        .chunk("PNTS", pointsChunk({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}))
        .chunk("POLS", facesChunk({{0, 1, 2}}));
    return form.form();
}

// `bytes` with the U4 at `at` set to `value`.
inline Bytes withU4(Bytes bytes, std::size_t at, std::uint32_t value) {
    for (int b = 0; b < 4; ++b) bytes[at + std::size_t(b)] = std::uint8_t(value >> (24 - 8 * b));
    return bytes;
}

// The FORM size made to agree with the file's length.
inline Bytes withFormSizeOfLength(Bytes bytes) {
    if (bytes.size() < 8) return bytes;
    const auto size = std::uint32_t(bytes.size() - 8);
    return withU4(std::move(bytes), 4, size);
}

// An LWO2 file re-framed as LWO3: the geometry chunks of the two forms are the same.
inline Bytes asLwo3(Bytes lwo2) {
    std::copy_n("LWO3", 4, lwo2.begin() + 8);
    return lwo2;
}

// A surface as LWO3 nests it: a FORM SURF of 4-byte-size chunks, one a FORM of its own, one of
// odd size with its pad byte.
inline ChunkData lwo3Surface() {
    FormBuilder node;
    node.chunk("NLOC", ChunkData().u4(0).u4(0)).chunk("NSTA", ChunkData().u2(1));
    FormBuilder surface;
    surface.chunk("    ", ChunkData().s0("Default").s0(""))
        .chunk("VERS", ChunkData().u4(0x6A4))
        .chunk("FORM", node.nested("NROT"))
        .chunk("NOTE", ChunkData().raw("odd"));
    return surface.nested("SURF");
}

// An LWO2 file as LWO3, with the chunks an LWO3 object has and an LWO2 one does not: an OTAG
// and a nested FORM SURF before its chunks, and a nested FORM CLIP after them.
inline Bytes asLwo3WithItsOwnChunks(const Bytes &lwo2) {
    FormBuilder before;
    before.chunk("OTAG", ChunkData().id("TXUV").s0("Texture")).chunk("FORM", lwo3Surface());
    FormBuilder clip;
    clip.chunk("STIL", ChunkData().s0("images/skin.png")).chunk("FLAG", ChunkData().u4(0x80));
    FormBuilder after;
    after.chunk("FORM", clip.nested("CLIP"));
    Bytes bytes = asLwo3(lwo2);
    const Bytes head = before.form(), tail = after.form();
    bytes.insert(bytes.begin() + 12, head.begin() + 12, head.end());
    bytes.insert(bytes.end(), tail.begin() + 12, tail.end());
    return withFormSizeOfLength(bytes);
}

// What a run of the program printed, and how it ended.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the program with `arguments`, its output and errors caught in files beside `folder`
// (its output in `outPath` when one is given); in `workingFolder` when one is given; its
// standard input read from `inPath` when one is given, from byte `inOffset` on, else empty.
inline Outcome runProgram(const std::vector<std::string> &arguments, const std::string &folder,
                   const std::string &workingFolder = "", std::string outPath = "",
                   const std::string &inPath = "/dev/null", off_t inOffset = 0) {
    if (outPath.empty()) outPath = folder + "/../stdout.txt";
    const std::string errPath = folder + "/../stderr.txt";
    std::vector<std::string> words{TOLVANEX_TOOL_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened here, so that standard input may start where a script left it.
    const int in = ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(in, 0) << inPath;
    if (inOffset != 0) {
        EXPECT_EQ(::lseek(in, inOffset, SEEK_SET), inOffset);
    }
    posix_spawn_file_actions_adddup2(&actions, in, 0);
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
    ::close(in);
    if (std::filesystem::is_regular_file(outPath)) outcome.out = fileText(outPath);
    outcome.err = fileText(errPath);
    return outcome;
}

// The mesh as text with every coordinate and map value by its bits, so that meshes that hold
// NaN values compare equal when their bits are.
inline std::string meshBits(const standin::Mesh &mesh) {
    std::string text = "layer " + std::to_string(mesh.layer) + "\n";
    auto bits = [&](const auto &values) {
        for (const auto value : values) {
            if constexpr (sizeof value == 8) {
                text += " " + std::to_string(std::bit_cast<std::uint64_t>(value));
            } else {
                text += " " + std::to_string(std::bit_cast<std::uint32_t>(value));
            }
        }
        text += "\n";
    };
    auto key = [](const auto &k) {
        if constexpr (std::is_integral_v<std::decay_t<decltype(k)>>) {
            return std::to_string(k);
        } else {
            return std::to_string(k.first) + "/" + std::to_string(k.second);
        }
    };
    for (const standin::Point &point : mesh.points) bits(point.position);
    for (const standin::Polygon &polygon : mesh.polygons) {
        text += "polygon " + std::to_string(polygon.type) + " " + polygon.surface.str() + "|" +
                polygon.part.str() + "|" + polygon.group.str() + "|" + polygon.object.str() +
                (polygon.selected ? " selected:" : ":");
        for (standin::PointIndex point : polygon.points) text += " " + std::to_string(point);
        text += "\n";
    }
    auto values = [&](const auto &perPoint, const auto &perPolygon) {
        for (const auto &[at, value] : perPoint) {
            text += "  " + key(at);
            bits(value);
        }
        for (const auto &[at, value] : perPolygon) {
            text += "  " + key(at);
            bits(value);
        }
    };
    for (const standin::UvMap &map : mesh.uvMaps) {
        text += "UV map " + map.name + "\n";
        values(map.perPoint, map.perPolygon);
    }
    for (const standin::VertexMap &map : mesh.otherMaps) {
        text += "map " + std::to_string(map.type) + " " + map.name + " of dimension " +
                std::to_string(map.dimension) + "\n";
        values(map.perPoint, map.perPolygon);
    }
    return text;
}

// The mesh after the module's command, run as the tool runs it.
struct ModuleRun {
    standin::Mesh mesh;
    std::vector<std::uint32_t> polPntsCalls;
};

// With the mesh's own selection.
inline ModuleRun runModuleOnSelection(const standin::Mesh &mesh, bool forward = true,
                                      bool symmetry = false) {
    standin::HostSettings settings;
    settings.symmetryMode = symmetry ? 1 : 0;
    standin::Host host(mesh, settings);
    EXPECT_EQ(moduletest::runCommand(host, forward), 0);
    EXPECT_TRUE(host.faults().empty());
    return {host.mesh(), host.polPntsCallsPerPolygon()};
}

// With every polygon selected.
inline ModuleRun runModule(standin::Mesh mesh, bool forward = true, bool symmetry = false) {
    for (standin::Polygon &polygon : mesh.polygons) polygon.selected = true;
    return runModuleOnSelection(mesh, forward, symmetry);
}

// The mesh without the selection, which the files do not hold.
inline standin::Mesh unselected(standin::Mesh mesh) {
    for (standin::Polygon &polygon : mesh.polygons) polygon.selected = false;
    return mesh;
}

// `after`, an edit of `before`, as an object file keeps it: a per-polygon value applies to a
// polygon's own points, so a rewritten polygon drops the values of the points it gave up.
inline standin::Mesh withoutValuesOfPointsThatLeft(const standin::Mesh &before,
                                                   standin::Mesh after) {
    auto dropLeft = [&](auto &values) {
        erase_if(values, [&](const auto &entry) {
            const auto [point, polygon] = entry.first;
            const auto &now = after.polygons[polygon].points;
            return now != before.polygons[polygon].points &&
                   std::find(now.begin(), now.end(), point) == now.end();
        });
    };
    for (standin::UvMap &map : after.uvMaps) dropLeft(map.perPolygon);
    for (standin::VertexMap &map : after.otherMaps) dropLeft(map.perPolygon);
    return after;
}

}  // namespace tool_support

#endif
