// How the tolvanex tool does on whole objects, end to end, beside the least work a run needs,
// all measured in the same run (make bench-tool).
//
// For each object, in each size (10^4, 10^5 and 10^6 polygons by default), three rounds (more
// for small objects), each running in turn:
//   tool    tolvanex INPUT OUTPUT --quiet, every polygon selected (a child process)
//   floor   tool_floor INPUT OUTPUT: read the file, parse every point and polygon index, write
//           it back with the polygons encoded anew (a child process; bench/tool_floor.cpp)
//   spin    the module's own spin of the same object, UV map and per-polygon UVs included, in
//           the lean host of bench/lean_host.h (in this process)
//   picture tolvanex ... --svg, on the largest grids in OBJ and LWO2 and the largest seam fan
//   page    tolvanex ... --html, on the same objects, and once the page's first frame in
//           headless Chromium (bench/page_first_frame.cjs), from opening the file to both panels
//           drawn
// and keeps the least time of each. Printed: the tool's time over floor + spin (target: at
// most 3), its peak memory (ru_maxrss of the child) per polygon (target: at most 300 bytes;
// the floor's beside it, for an object whose file alone is large per polygon), how its time per
// polygon grows from the smallest to the largest size beside the floor's (target: no faster),
// and what the picture adds (targets: at most 50 % to the run, at most 10 MB); the page's size
// beside the object's file plus the library it carries (target: no larger) and its first frame
// (target: within seconds).
//
// Growth is of the time a program spends on the object's polygons: each program's fixed cost
// (starting the process, loading the module, its least time on an object of a few polygons of
// the same kind, measured in the same rounds) is taken off before dividing by the polygons.
// Left on, a fixed cost makes the smallest size look slow per polygon, and a program that
// starts slowly would show less growth than one that starts fast. The tool's growth is held
// against that of the floor and the module's spin together, the same least work the ratio
// counts, since the spin is part of every run and the tool cannot make it grow less. The raw
// figures are printed beside them.
//
// The objects: a square grid of triangles in OBJ, LWO2 and LWO3 (the same bytes as LWO2 but for
// the FORM type), the grid in LWO2 and LWO3 with a UV map and per-polygon UVs on a tenth of its
// polygons, and an OBJ fan whose middle point has a texture coordinate of its own in every
// triangle (a seam at every face). A form the tool does not read yet is listed as such, and is
// measured as soon as the tool accepts it.
#include "bench/bench_objects.h"
#include "bench/big_endian.h"
#include "bench/lean_host.h"
#include "host/host_interface.h"
#include "standin/mesh.h"
#include "standin/module_file.h"

#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#if !defined(TOLVANEX_MODULE_PATH) || !defined(TOLVANEX_TOOL_PATH) || !defined(TOLVANEX_FLOOR_PATH)
#error "the build names the module, the tool and the floor program"
#endif

extern char **environ;

namespace {

namespace fs = std::filesystem;
using bench::putU2;
using bench::putU4;
using bench::putVx;
using standin::Mesh;
using standin::PointIndex;

// The interface level at which the tool activates the module.
constexpr int INTERFACE_LEVEL = 6;

constexpr double TARGET_RATIO = 3.0;
constexpr double TARGET_BYTES_PER_POLYGON = 300;
constexpr double TARGET_PICTURE_SHARE = 0.5;
constexpr double TARGET_PICTURE_BYTES = 10e6;
// The object whose times are each program's fixed cost: a few polygons.
constexpr long FEW_POLYGONS = 4;
// Runs on small objects are short and noisy, and cheap: objects of fewer polygons than this get
// as many more rounds as they are smaller, up to MOST_ROUNDS.
constexpr long POLYGONS_OF_FEW_ROUNDS = 100'000;
constexpr int MOST_ROUNDS = 60;
constexpr int SPINS_PER_ROUND = 3;

int roundsFor(long polygons, int rounds) {
    if (polygons >= POLYGONS_OF_FEW_ROUNDS) return rounds;
    const long more = long(rounds) * (POLYGONS_OF_FEW_ROUNDS / std::max(polygons, 1L));
    return int(std::max<long>(rounds, std::min<long>(more, MOST_ROUNDS)));
}

// ---- The objects ---------------------------------------------------------------------------

enum class Form { Obj, Lwo2, Lwo3 };

struct ObjectKind {
    const char *name;
    Form form;
    bool fan = false;        // the seam fan (OBJ) in place of the grid
    bool uvsOnPart = false;  // LWO: a UV map, and per-polygon UVs on a tenth of the polygons
    bool drawn = false;      // also run with --svg and --html at the largest size
};

const ObjectKind KINDS[] = {
    {"OBJ grid", Form::Obj, false, false, true},
    {"LWO2 grid", Form::Lwo2, false, false, true},
    {"LWO3 grid", Form::Lwo3},
    {"LWO2 grid, UVs on part", Form::Lwo2, false, true},
    {"LWO3 grid, UVs on part", Form::Lwo3, false, true},
    {"OBJ seam fan", Form::Obj, true, false, true},
};

// A closed fan of `polygons` triangles around point 0, every one selected.
Mesh fanMesh(long polygons) {
    Mesh mesh;
    mesh.points.push_back({{0, 0, 0}});
    for (long k = 0; k < polygons; ++k) {
        const double angle = 6.283185307179586 * double(k) / double(polygons);
        mesh.points.push_back({{std::cos(angle), std::sin(angle), 0}});
    }
    const auto ring = [&](long k) { return PointIndex(1 + k % polygons); };
    for (long k = 0; k < polygons; ++k) {
        standin::Polygon polygon;
        polygon.points = {0, ring(k), ring(k + 1)};
        polygon.selected = true;
        mesh.polygons.push_back(std::move(polygon));
    }
    return mesh;
}

void putNumber(std::string &out, double value) {
    char text[32];
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void putNumber(std::string &out, std::size_t value) {
    char text[24];
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// OBJ text of the mesh; with `fanSeams`, texture coordinates: one per ring point, and one of its
// own for point 0 in every triangle.
std::string objOf(const Mesh &mesh, bool fanSeams) {
    std::string out = "o object\n";
    for (const standin::Point &point : mesh.points) {
        out += "v";
        for (double c : point.position) {
            out += ' ';
            putNumber(out, c);
        }
        out += '\n';
    }
    const std::size_t ring = mesh.points.size() - 1;
    if (fanSeams) {
        for (std::size_t k = 0; k < ring + mesh.polygons.size(); ++k) {
            const standin::Point &p = mesh.points[k < ring ? k + 1 : 0];
            out += "vt ";
            putNumber(out, k < ring ? 0.5 + 0.5 * p.position[0] : double(k - ring) * 1e-6);
            out += ' ';
            putNumber(out, k < ring ? 0.5 + 0.5 * p.position[1] : 0.5);
            out += '\n';
        }
    }
    for (std::size_t f = 0; f < mesh.polygons.size(); ++f) {
        out += 'f';
        for (PointIndex point : mesh.polygons[f].points) {
            out += ' ';
            putNumber(out, std::size_t(point) + 1);
            if (fanSeams) {
                out += '/';
                putNumber(out, point == 0 ? ring + f + 1 : std::size_t(point));
            }
        }
        out += '\n';
    }
    return out;
}

void putF4(std::string &out, double value) {
    putU4(out, std::bit_cast<std::uint32_t>(float(value)));
}

void putChunk(std::string &out, const char *id, const std::string &data) {
    out.append(id, 4);
    putU4(out, std::uint32_t(data.size()));
    out += data;
    if (data.size() & 1) out += '\0';
}

// A name as LWO writes it: its bytes and a terminating zero, padded to an even length.
void putName(std::string &out, const std::string &name) {
    out += name;
    out.append(name.size() % 2 ? 1 : 2, '\0');
}

// A UV map "UV" on the grid: a value at every point, and values of their own at the corners of
// a tenth of its polygons, a seam along them.
void addUvsOnPart(Mesh &mesh) {
    standin::UvMap map;
    map.name = "UV";
    const auto at = [&](PointIndex point, double offset) {
        const std::array<double, 3> &position = mesh.points[point].position;
        return standin::UvValue{float(offset + position[0] * 1e-3),
                                float(offset + position[1] * 1e-3)};
    };
    map.perPoint.reserve(mesh.points.size());
    for (std::size_t p = 0; p < mesh.points.size(); ++p) {
        map.perPoint.emplace(PointIndex(p), at(PointIndex(p), 0));
    }
    std::vector<std::pair<standin::PointInPolygon, standin::UvValue>> seam;
    for (std::size_t p = 0; p < mesh.polygons.size() / 10; ++p) {
        for (PointIndex point : mesh.polygons[p].points) {
            seam.push_back({{point, standin::PolygonIndex(p)}, at(point, 0.5)});
        }
    }
    map.perPolygon = decltype(map.perPolygon)::fromAssignments(std::move(seam));
    mesh.uvMaps.push_back(std::move(map));
}

// An LWO2 object of one layer with the mesh's UV maps, or the same bytes as an LWO3 one.
std::string lwoOf(const Mesh &mesh, Form form) {
    std::string body = form == Form::Lwo3 ? "LWO3" : "LWO2";
    putChunk(body, "TAGS", std::string("Default\0", 8));
    std::string layer;
    putU2(layer, 0);
    putU2(layer, 0);
    for (int k = 0; k < 3; ++k) putF4(layer, 0);
    layer += std::string("grid\0\0", 6);
    putChunk(body, "LAYR", layer);
    std::string points;
    for (const standin::Point &point : mesh.points) {
        for (double c : point.position) putF4(points, c);
    }
    putChunk(body, "PNTS", points);
    for (const standin::UvMap &map : mesh.uvMaps) {
        std::string uvs = "TXUV";
        putU2(uvs, 2);
        putName(uvs, map.name);
        for (const auto &[point, value] : map.perPoint) {
            putVx(uvs, point);
            for (float c : value) putF4(uvs, c);
        }
        putChunk(body, "VMAP", uvs);
    }
    std::string polygons = "FACE";
    for (const standin::Polygon &polygon : mesh.polygons) {
        putU2(polygons, std::uint32_t(polygon.points.size()));
        for (PointIndex point : polygon.points) putVx(polygons, point);
    }
    putChunk(body, "POLS", polygons);
    std::string tags = "SURF";
    for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
        putVx(tags, std::uint32_t(p));
        putU2(tags, 0);
    }
    putChunk(body, "PTAG", tags);
    for (const standin::UvMap &map : mesh.uvMaps) {
        // In polygon order, as a modeller writes a seam.
        std::string seams = "TXUV";
        putU2(seams, 2);
        putName(seams, map.name);
        for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
            for (PointIndex point : mesh.polygons[p].points) {
                const auto found = map.perPolygon.find({point, standin::PolygonIndex(p)});
                if (found == map.perPolygon.end()) continue;
                putVx(seams, point);
                putVx(seams, std::uint32_t(p));
                for (float c : found->second) putF4(seams, c);
            }
        }
        putChunk(body, "VMAD", seams);
    }
    std::string file = "FORM";
    putU4(file, std::uint32_t(body.size()));
    return file + body;
}

// ---- Measuring -----------------------------------------------------------------------------

struct ChildRun {
    int exitCode = -1;
    double seconds = 0;
    long peakBytes = 0;
};

// Runs a program with its standard output to /dev/null and its errors into `errPath`.
ChildRun runChild(std::vector<std::string> words, const std::string &errPath) {
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        run.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.peakBytes = usage.ru_maxrss * 1024L;
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

bool writeAll(int fd, const void *data, std::size_t size) {
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written <= 0) return false;
        bytes += written;
        size -= std::size_t(written);
    }
    return true;
}

bool readAll(int fd, void *data, std::size_t size) {
    auto *bytes = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t got = read(fd, bytes, size);
        if (got <= 0) return false;
        bytes += got;
        size -= std::size_t(got);
    }
    return true;
}

// Starts the child processes from a process of its own, made before the benchmark builds any
// object. A new process starts in a copy of its starter's memory, and its peak (ru_maxrss)
// counts from there: started from the benchmark, which holds an object of a million polygons
// in the lean host, the tool and the floor would each seem to need that much, whatever they
// need themselves.
class Launcher {
public:
    Launcher() {
        int requests[2], answers[2];
        if (pipe(requests) != 0 || pipe(answers) != 0) throw std::runtime_error("no pipe");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("cannot start the launcher");
        if (pid_ == 0) {
            close(requests[1]);
            close(answers[0]);
            serve(requests[0], answers[1]);
            _exit(0);
        }
        close(requests[0]);
        close(answers[1]);
        requests_ = requests[1];
        answers_ = answers[0];
    }
    ~Launcher() {
        close(requests_);
        close(answers_);
        waitpid(pid_, nullptr, 0);
    }
    Launcher(const Launcher &) = delete;
    Launcher &operator=(const Launcher &) = delete;

    // Runs the program as runChild does, in the launcher.
    ChildRun run(const std::vector<std::string> &words, const std::string &errPath) {
        // The error file, then the words, each ended by a NUL.
        std::string request = errPath + '\0';
        for (const std::string &word : words) request += word + '\0';
        const auto size = std::uint32_t(request.size());
        ChildRun run;
        if (!writeAll(requests_, &size, sizeof size) ||
            !writeAll(requests_, request.data(), size) || !readAll(answers_, &run, sizeof run)) {
            throw std::runtime_error("the launcher stopped");
        }
        return run;
    }

private:
    static void serve(int requests, int answers) {
        std::uint32_t size = 0;
        while (readAll(requests, &size, sizeof size)) {
            std::string request(size, '\0');
            if (!readAll(requests, request.data(), size)) return;
            std::vector<std::string> words;
            for (std::size_t at = 0; at < request.size();) {
                const std::size_t end = request.find('\0', at);
                words.push_back(request.substr(at, end - at));
                at = end + 1;
            }
            const std::string errPath = words.front();
            words.erase(words.begin());
            const ChildRun run = runChild(words, errPath);
            if (!writeAll(answers, &run, sizeof run)) return;
        }
    }

    pid_t pid_ = -1;
    int requests_ = -1;
    int answers_ = -1;
};

std::string firstLineOf(const std::string &path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

bool sameBytes(const std::string &a, const std::string &b) {
    std::ifstream fileA(a, std::ios::binary), fileB(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(fileA), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(fileB), std::istreambuf_iterator<char>());
}

struct Least {
    double value = std::numeric_limits<double>::infinity();
    void add(double v) { value = std::min(value, v); }
};

struct Measurement {
    const ObjectKind *kind = nullptr;
    long polygons = 0;
    std::string refusal;        // the tool's first error line when it refused the file
    int rounds = 0;             // when fewer than asked: a run took too long to repeat
    bool floorFaithful = true;  // the floor wrote the input back byte for byte
    Least tool, floor, spin, picture;
    long toolPeakBytes = 0;
    long floorPeakBytes = 0;
    double pictureBytes = 0;
    Least page;
    double pageBytes = 0;
    double inputBytes = 0;
    double firstFrameSeconds = 0;

    double ratio() const { return tool.value / (floor.value + spin.value); }
    double least() const { return floor.value + spin.value; }
    double bytesPerPolygon() const { return double(toolPeakBytes) / double(polygons); }
    double floorBytesPerPolygon() const { return double(floorPeakBytes) / double(polygons); }
};

class Bench {
public:
    Bench(Launcher &launcher, std::string tool, std::string folder, double patience)
        : launcher_(launcher), tool_(std::move(tool)), folder_(std::move(folder)),
          patience_(patience) {
        if (!module_.load(TOLVANEX_MODULE_PATH) || !module_.start()) {
            throw std::runtime_error(std::string("cannot load ") + TOLVANEX_MODULE_PATH + ": " +
                                     module_.error());
        }
        spin_ = module_.findServer("qrn_Tolvanex+")->activate;
        fs::create_directories(folder_);
    }

    Measurement measure(const ObjectKind &kind, long polygons, int rounds) {
        Measurement m;
        m.kind = &kind;
        Mesh mesh =
            kind.fan ? fanMesh(polygons) : bench::gridMesh(polygons, bench::Shape::Triangles);
        if (kind.uvsOnPart) addUvsOnPart(mesh);
        m.polygons = long(mesh.polygons.size());
        const std::string extension = kind.form == Form::Obj ? ".obj" : ".lwo";
        const std::string input = folder_ + "/input" + extension;
        const std::string toolOutput = folder_ + "/tool" + extension;
        const std::string floorOutput = folder_ + "/floor" + extension;
        const std::string picture = folder_ + "/picture.svg";
        const std::string page = folder_ + "/page.html";
        const std::string firstFrame = folder_ + "/first_frame.txt";
        const std::string errors = folder_ + "/errors.txt";
        {
            const std::string bytes =
                kind.form == Form::Obj ? objOf(mesh, kind.fan) : lwoOf(mesh, kind.form);
            std::ofstream(input, std::ios::binary)
                .write(bytes.data(), std::streamsize(bytes.size()));
        }
        const bool drawn = kind.drawn && polygons == largest_;
        bench::LeanHost host(mesh);
        mesh = Mesh();  // the child processes get the machine's memory to themselves

        for (int round = 0; round < rounds; ++round) {
            const ChildRun tool = launcher_.run(
                {tool_, input, toolOutput, "--quiet", "--plugin", TOLVANEX_MODULE_PATH}, errors);
            if (tool.exitCode != 0) {
                m.refusal = firstLineOf(errors);
                const std::size_t named = m.refusal.find(input + ": ");
                if (named != std::string::npos) m.refusal.erase(0, named + input.size() + 2);
                return m;
            }
            m.tool.add(tool.seconds);
            m.toolPeakBytes =
                m.toolPeakBytes ? std::min(m.toolPeakBytes, tool.peakBytes) : tool.peakBytes;

            const ChildRun floor = launcher_.run({TOLVANEX_FLOOR_PATH, input, floorOutput}, errors);
            if (floor.exitCode != 0)
                throw std::runtime_error("the floor failed: " + firstLineOf(errors));
            m.floor.add(floor.seconds);
            m.floorPeakBytes =
                m.floorPeakBytes ? std::min(m.floorPeakBytes, floor.peakBytes) : floor.peakBytes;
            if (round == 0) m.floorFaithful = sameBytes(input, floorOutput);

            // The spin is short beside the runs of child processes, and swings the most: it is
            // measured more often, so that its least time is the module's and not the machine's.
            for (int spin = 0; spin < SPINS_PER_ROUND; ++spin) {
                host.restore();
                const auto start = std::chrono::steady_clock::now();
                host.activate(spin_, INTERFACE_LEVEL);
                m.spin.add(std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                               .count());
            }

            if (drawn) {
                const ChildRun withPicture =
                    launcher_.run({tool_, input, toolOutput, "--quiet", "--plugin",
                                   TOLVANEX_MODULE_PATH, "--svg", picture},
                                  errors);
                if (withPicture.exitCode != 0) {
                    throw std::runtime_error("the run with --svg failed: " + firstLineOf(errors));
                }
                m.picture.add(withPicture.seconds);
                m.pictureBytes = double(fs::file_size(picture));
                measurePage(m, input, toolOutput, page, firstFrame, errors, round == 0);
            }
            // A run that takes this long is not repeated: its time is not noise.
            if (tool.seconds > patience_) {
                m.rounds = round + 1;
                break;
            }
        }
        if (keep_) {
            // Named by object and size, for measuring them again from outside.
            std::string name = std::string(kind.name) + " " + std::to_string(polygons);
            for (char &c : name) {
                if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
            }
            fs::rename(input, folder_ + "/" + name + extension);
        }
        for (const std::string &path :
             {input, toolOutput, floorOutput, picture, page, firstFrame, errors}) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
        return m;
    }

    void setLargest(long polygons) { largest_ = polygons; }

    // The run with --html, and in the first round the page's first frame in headless Chromium.
    void measurePage(Measurement &m, const std::string &input, const std::string &toolOutput,
                     const std::string &page, const std::string &firstFrame,
                     const std::string &errors, bool opened) {
        const ChildRun withPage = launcher_.run(
            {tool_, input, toolOutput, "--quiet", "--plugin", TOLVANEX_MODULE_PATH, "--html", page},
            errors);
        if (withPage.exitCode != 0) {
            throw std::runtime_error("the run with --html failed: " + firstLineOf(errors));
        }
        m.page.add(withPage.seconds);
        m.pageBytes = double(fs::file_size(page));
        m.inputBytes = double(fs::file_size(input));
        if (!opened) return;
        const ChildRun browser = launcher_.run({TOLVANEX_NODE_PATH, TOLVANEX_PAGE_FIRST_FRAME,
                                                TOLVANEX_PAGE_NODE_MODULES, page, firstFrame},
                                               errors);
        if (browser.exitCode != 0) {
            throw std::runtime_error("the page did not draw: " + firstLineOf(errors));
        }
        long counted = 0;
        std::ifstream(firstFrame) >> m.firstFrameSeconds >> counted;
        if (counted != m.polygons) {
            throw std::runtime_error("the page counted " + std::to_string(counted) +
                                     " polygons of " + std::to_string(m.polygons));
        }
    }
    void keepInputs() { keep_ = true; }

private:
    Launcher &launcher_;
    std::string tool_;
    std::string folder_;
    double patience_;
    long largest_ = 0;
    bool keep_ = false;
    standin::ModuleFile module_;
    ActivateFunc *spin_ = nullptr;
};

const char *holds(bool met) { return met ? "yes" : "NO"; }

void printTables(const std::vector<Measurement> &fixedCosts,
                 const std::vector<std::vector<Measurement>> &all) {
    std::printf("\nEnd to end at the largest size (least of the rounds):\n");
    std::printf("%-24s %9s %8s %8s %8s %7s %4s %10s %5s %8s\n", "object", "polygons", "tool s",
                "floor s", "spin s", "ratio", "<=3", "B/polygon", "<=300", "floor's");
    for (const auto &sizes : all) {
        const Measurement &m = sizes.back();
        if (!m.refusal.empty()) {
            std::printf("%-24s %9ld  not read yet: %s\n", m.kind->name, m.polygons,
                        m.refusal.c_str());
            continue;
        }
        std::printf("%-24s %9ld %8.3f %8.3f %8.3f %6.1fx %4s %10.0f %5s %8.0f%s\n", m.kind->name,
                    m.polygons, m.tool.value, m.floor.value, m.spin.value, m.ratio(),
                    holds(m.ratio() <= TARGET_RATIO), m.bytesPerPolygon(),
                    holds(m.bytesPerPolygon() <= TARGET_BYTES_PER_POLYGON),
                    m.floorBytesPerPolygon(),
                    m.floorFaithful ? "" : "  (the floor's output differs from the input)");
        if (m.rounds) std::printf("%-24s   (measured once: the tool took over the patience)\n", "");
    }

    std::printf("\nTime per polygon, smallest to largest size, less each program's fixed cost "
                "(growth: largest over smallest):\n");
    std::printf("%-24s %9s %9s %9s %9s %9s %9s %9s %6s\n", "object", "from", "to", "tool",
                "tool", "floor", "spin", "floor +", "no");
    std::printf("%-24s %9s %9s %9s %9s %9s %9s %9s %6s\n", "", "polygons", "polygons",
                "us/pol", "growth", "growth", "growth", "spin", "faster");
    for (std::size_t k = 0; k < all.size(); ++k) {
        const std::vector<Measurement> &sizes = all[k];
        const Measurement &few = fixedCosts[k], &from = sizes.front(), &to = sizes.back();
        if (!to.refusal.empty() || !from.refusal.empty() || !few.refusal.empty()) continue;
        // Seconds per polygon beyond the fixed cost.
        const auto marginal = [&](double seconds, double fixed, const Measurement &m) {
            return (seconds - fixed) / double(m.polygons - few.polygons);
        };
        const auto growth = [&](double fromSeconds, double toSeconds, double fixed) {
            return marginal(toSeconds, fixed, to) / marginal(fromSeconds, fixed, from);
        };
        const double toolGrowth = growth(from.tool.value, to.tool.value, few.tool.value);
        const double leastGrowth = growth(from.least(), to.least(), few.least());
        std::printf("%-24s %9ld %9ld %9.3f %8.2fx %8.2fx %8.2fx %8.2fx %6s\n", to.kind->name,
                    from.polygons, to.polygons,
                    1e6 * marginal(to.tool.value, few.tool.value, to), toolGrowth,
                    growth(from.floor.value, to.floor.value, few.floor.value),
                    growth(from.spin.value, to.spin.value, few.spin.value), leastGrowth,
                    holds(toolGrowth <= leastGrowth));
        std::printf("%-24s   fixed cost (%ld polygons): tool %.1f ms, floor %.1f ms, spin %.3f ms; "
                    "with it, growth: tool %.2fx, floor %.2fx\n",
                    "", few.polygons, 1e3 * few.tool.value, 1e3 * few.floor.value,
                    1e3 * few.spin.value,
                    to.tool.value / double(to.polygons) / (from.tool.value / double(from.polygons)),
                    to.floor.value / double(to.polygons) /
                        (from.floor.value / double(from.polygons)));
        for (std::size_t between = 1; between + 1 < sizes.size(); ++between) {
            const Measurement &m = sizes[between];
            std::printf("%-24s   between: %ld polygons, less the fixed cost: tool %.3f us/polygon, "
                        "floor + spin %.3f\n",
                        "", m.polygons, 1e6 * marginal(m.tool.value, few.tool.value, m),
                        1e6 * marginal(m.least(), few.least(), m));
        }
    }

    std::printf("\nThe picture (--svg) at the largest size:\n");
    std::printf("%-24s %8s %9s %8s %5s %11s %6s\n", "object", "tool s", "--svg s", "added", "<=50%",
                "picture MB", "<=10");
    for (const auto &sizes : all) {
        const Measurement &m = sizes.back();
        if (!m.kind->drawn || !m.refusal.empty()) continue;
        const double added = m.picture.value / m.tool.value - 1;
        std::printf("%-24s %8.3f %9.3f %7.0f%% %5s %11.2f %6s\n", m.kind->name, m.tool.value,
                    m.picture.value, 100 * added, holds(added <= TARGET_PICTURE_SHARE),
                    m.pictureBytes / 1e6, holds(m.pictureBytes <= TARGET_PICTURE_BYTES));
    }

    // The page carries the library (three.js and the viewer) whole, whatever the object.
    const double library = double(fs::file_size(TOLVANEX_PAGE_SCRIPT));
    std::printf("\nThe 3-D page (--html) at the largest size, the library %.2f MB:\n", library / 1e6);
    std::printf("%-24s %8s %9s %8s %8s %10s %4s %13s\n", "object", "tool s", "--html s", "added",
                "page MB", "object MB", "<=", "first frame s");
    for (const auto &sizes : all) {
        const Measurement &m = sizes.back();
        if (!m.kind->drawn || !m.refusal.empty()) continue;
        std::printf("%-24s %8.3f %9.3f %7.0f%% %8.2f %10.2f %4s %13.2f\n", m.kind->name,
                    m.tool.value, m.page.value, 100 * (m.page.value / m.tool.value - 1),
                    m.pageBytes / 1e6, m.inputBytes / 1e6,
                    holds(m.pageBytes <= m.inputBytes + library), m.firstFrameSeconds);
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<long> sizes{10'000, 100'000, 1'000'000};
    std::string folder = TOLVANEX_BENCH_FOLDER;
    std::string tool = TOLVANEX_TOOL_PATH;
    int rounds = 3;
    double patience = 30;
    std::vector<std::string> only;
    bool keep = false;
    CLI::App app{"The tolvanex tool end to end, beside a floor and the module's own spin",
                 "tool_bench"};
    app.add_option("--sizes", sizes, "Polygon counts, smallest first")->delimiter(',');
    app.add_option("--rounds", rounds, "Rounds per object and size; the least time counts");
    app.add_option("--patience", patience, "Seconds: a tool run longer than this is not repeated");
    app.add_option("--tool", tool, "The tolvanex program to measure");
    app.add_option("--folder", folder, "Where the objects are written while measured");
    app.add_option("--only", only, "Objects to measure, by name (default: all)");
    app.add_flag("--keep", keep,
                 "Keep each input object in the folder, named by object and size, to measure "
                 "it again from outside");
    CLI11_PARSE(app, argc, argv);
    std::sort(sizes.begin(), sizes.end());

    try {
        Launcher launcher;
        Bench bench(launcher, tool, folder, patience);
        bench.setLargest(sizes.back());
        if (keep) bench.keepInputs();
        std::vector<Measurement> fixedCosts;
        std::vector<std::vector<Measurement>> all;
        for (const ObjectKind &kind : KINDS) {
            if (!only.empty() && std::find(only.begin(), only.end(), kind.name) == only.end()) {
                continue;
            }
            std::fprintf(stderr, "measuring %s, %ld polygons (the fixed cost)\n", kind.name,
                         FEW_POLYGONS);
            fixedCosts.push_back(
                bench.measure(kind, FEW_POLYGONS, roundsFor(FEW_POLYGONS, rounds)));
            all.emplace_back();
            for (long polygons : sizes) {
                std::fprintf(stderr, "measuring %s, %ld polygons\n", kind.name, polygons);
                all.back().push_back(bench.measure(kind, polygons, roundsFor(polygons, rounds)));
                if (!all.back().back().refusal.empty()) break;
            }
        }
        printTables(fixedCosts, all);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tool_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
