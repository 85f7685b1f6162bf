// How long one activation takes on whole-object selections, beside the least any module must
// do on the same object, all measured in the same run.
//
//   module   the module file, loaded through _mod_descrip and activated as the host does
//   floor    one scan, one polyInfo per listed polygon, and for every rewritten polygon one
//            pointInfo per point (four or more points) and its polPnts: nothing else
//   host     the stand-in host alone: begin the edit and end it, so its own cost (copying the
//            mesh into the edit and committing it) can be taken out of both
//   oracle   the passes walking every ordered pair of the list, at 10^4 polygons only
//
// Each iteration runs all of them on fresh copies of the same object; the counters give their
// times and the ratios. Memory: the passes' peak working storage beyond the list, per polygon.
#include "host/activation.h"
#include "spin/poly_list.h"
#include "standin/host.h"
#include "standin/module_file.h"
#include "tests/engine/oracle.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

#ifndef TOLVANEX_MODULE_PATH
#error "the build tells the benchmarks where the native module file is"
#endif

// ---- Heap use of the statically linked engine (linked with --wrap=malloc,realloc,free) -------

extern "C" void *__real_malloc(std::size_t size);
extern "C" void *__real_realloc(void *pointer, std::size_t size);
extern "C" void __real_free(void *pointer);

namespace {
// Benchmark-program state by necessity: malloc carries no context.
bool tracking = false;
long long liveBytes = 0;
long long peakBytes = 0;

void track(long long change) {
    liveBytes += change;
    peakBytes = std::max(peakBytes, liveBytes);
}
}  // namespace

extern "C" void *__wrap_malloc(std::size_t size) {
    void *pointer = __real_malloc(size);
    if (tracking && pointer) track(static_cast<long long>(malloc_usable_size(pointer)));
    return pointer;
}

extern "C" void *__wrap_realloc(void *pointer, std::size_t size) {
    const long long before = tracking && pointer ? static_cast<long long>(malloc_usable_size(pointer)) : 0;
    void *grown = __real_realloc(pointer, size);
    if (tracking && grown) track(static_cast<long long>(malloc_usable_size(grown)) - before);
    return grown;
}

extern "C" void __wrap_free(void *pointer) {
    if (tracking && pointer) track(-static_cast<long long>(malloc_usable_size(pointer)));
    __real_free(pointer);
}

namespace {

using standin::Host;
using standin::Mesh;
using standin::PointIndex;

enum class Shape { Triangles, Quads, ShuffledTriangles, ShuffledQuads };

const char *shapeName(Shape shape) {
    switch (shape) {
    case Shape::Triangles: return "triangles";
    case Shape::Quads: return "quads";
    case Shape::ShuffledTriangles: return "triangles, shuffled";
    case Shape::ShuffledQuads: return "quads, shuffled";
    }
    return "";
}

// A square grid with about `polygons` polygons, every one selected; triangles split each cell
// along alternating diagonals. The shuffled shapes list the same polygons in random order.
Mesh gridMesh(long polygons, Shape shape) {
    const bool quads = shape == Shape::Quads || shape == Shape::ShuffledQuads;
    const long cells = quads ? polygons : polygons / 2;
    const long side = std::max(1L, static_cast<long>(std::lround(std::sqrt(double(cells)))));
    Mesh mesh;
    for (long row = 0; row <= side; ++row) {
        for (long column = 0; column <= side; ++column) {
            mesh.points.push_back({{double(column), double(row), 0.05 * double((row * 7 + column * 3) % 5)}});
        }
    }
    auto at = [&](long column, long row) { return static_cast<PointIndex>(row * (side + 1) + column); };
    for (long row = 0; row < side; ++row) {
        for (long column = 0; column < side; ++column) {
            const PointIndex a = at(column, row), b = at(column + 1, row);
            const PointIndex c = at(column + 1, row + 1), d = at(column, row + 1);
            std::vector<std::vector<PointIndex>> lists;
            if (quads) {
                lists = {{a, b, c, d}};
            } else if ((row + column) % 2 == 0) {
                lists = {{a, b, c}, {a, c, d}};
            } else {
                lists = {{a, b, d}, {b, c, d}};
            }
            for (auto &list : lists) {
                standin::Polygon polygon;
                polygon.points = std::move(list);
                polygon.selected = true;
                mesh.polygons.push_back(std::move(polygon));
            }
        }
    }
    if (shape == Shape::ShuffledTriangles || shape == Shape::ShuffledQuads) {
        std::mt19937 random(20261222);
        std::shuffle(mesh.polygons.begin(), mesh.polygons.end(), random);
    }
    return mesh;
}

standin::ModuleFile &module() {
    static standin::ModuleFile file;
    if (!file.loaded() && (!file.load(TOLVANEX_MODULE_PATH) || !file.start())) {
        std::fprintf(stderr, "cannot load %s: %s\n", TOLVANEX_MODULE_PATH, file.error().c_str());
        std::exit(2);
    }
    return file;
}

ActivateFunc *plusServer() { return module().findServer("qrn_Tolvanex+")->activate; }

// The rewrites the module makes on an object: what the floor must reproduce.
struct Rewrite {
    LWPolID polygon;
    std::vector<LWPntID> points;
};

struct Object {
    Mesh mesh;
    std::vector<Rewrite> rewrites;
};

const Object &object(long polygons, Shape shape) {
    static std::map<std::pair<long, Shape>, std::unique_ptr<Object>> cache;
    auto &slot = cache[{polygons, shape}];
    if (!slot) {
        slot = std::make_unique<Object>();
        slot->mesh = gridMesh(polygons, shape);
        Host host(slot->mesh);
        host.activate(plusServer(), MESH_EDIT_VERSION);
        for (standin::PolygonIndex p = 0; p < slot->mesh.polygons.size(); ++p) {
            const auto &now = host.mesh().polygons[p].points;
            if (now == slot->mesh.polygons[p].points) continue;
            Rewrite rewrite{Host::polygonId(p), {}};
            for (PointIndex point : now) rewrite.points.push_back(Host::pointId(point));
            slot->rewrites.push_back(std::move(rewrite));
        }
    }
    return *slot;
}

// The floor's activation reads its rewrites from here: activation functions carry no context.
const std::vector<Rewrite> *floorRewrites = nullptr;

EDError collectListed(void *data, const EDPolygonInfo *polygon) {
    if ((polygon->flags & EDDF_SELECT) && polygon->numPnts <= MAX_POLY_POINTS) {
        static_cast<std::vector<LWPolID> *>(data)->push_back(polygon->pol);
    }
    return EDERR_NONE;
}

int floorActivate(int, GlobalFunc *, void *local, void *) {
    MeshEditOp *edit = reinterpret_cast<MeshEditBegin *>(local)(0, 0, OPSEL_DIRECT);
    std::vector<LWPolID> listed;
    edit->polyScan(edit->state, collectListed, &listed, OPLYR_PRIMARY);
    int sink = 0;
    for (LWPolID polygon : listed) sink += edit->polyInfo(edit->state, polygon)->numPnts;
    for (const Rewrite &rewrite : *floorRewrites) {
        if (rewrite.points.size() >= 4) {
            for (LWPntID point : rewrite.points) sink += edit->pointInfo(edit->state, point)->position[0] > 0;
        }
        edit->polPnts(edit->state, rewrite.polygon, int(rewrite.points.size()), rewrite.points.data());
    }
    benchmark::DoNotOptimize(sink);
    edit->done(edit->state, 0, 0);
    return 0;
}

int hostOnlyActivate(int, GlobalFunc *, void *local, void *) {
    MeshEditOp *edit = reinterpret_cast<MeshEditBegin *>(local)(0, 0, OPSEL_DIRECT);
    edit->done(edit->state, 0, 0);
    return 0;
}

template <typename Work>
double secondsOf(Work &&work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double secondsOf(Host &host, ActivateFunc *activate) {
    return secondsOf([&] { host.activate(activate, MESH_EDIT_VERSION); });
}

void BM_Activation(benchmark::State &state) {
    const long polygons = state.range(0);
    const Shape shape = static_cast<Shape>(state.range(1));
    const Object &obj = object(polygons, shape);
    floorRewrites = &obj.rewrites;
    double moduleTotal = 0, floorTotal = 0, hostTotal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto moduleHost = std::make_unique<Host>(obj.mesh);
        auto floorHost = std::make_unique<Host>(obj.mesh);
        auto bareHost = std::make_unique<Host>(obj.mesh);
        state.ResumeTiming();
        const double moduleSeconds = secondsOf(*moduleHost, plusServer());
        const double floorSeconds = secondsOf(*floorHost, floorActivate);
        const double hostSeconds = secondsOf(*bareHost, hostOnlyActivate);
        state.SetIterationTime(moduleSeconds);
        moduleTotal += moduleSeconds;
        floorTotal += floorSeconds;
        hostTotal += hostSeconds;
        state.PauseTiming();
        if (moduleHost->mesh() != floorHost->mesh()) state.SkipWithError("the floor edited differently");
        moduleHost.reset();
        floorHost.reset();
        bareHost.reset();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.SetLabel(shapeName(shape));
    state.counters["polygons"] = double(obj.mesh.polygons.size());
    state.counters["pairs"] = double(obj.rewrites.size()) / 2;
    state.counters["module_ms"] = 1e3 * moduleTotal / n;
    state.counters["floor_ms"] = 1e3 * floorTotal / n;
    state.counters["host_ms"] = 1e3 * hostTotal / n;
    state.counters["module/floor"] = moduleTotal / floorTotal;
    state.counters["net module/floor"] = (moduleTotal - hostTotal) / (floorTotal - hostTotal);
    state.counters["ns/polygon"] = 1e9 * moduleTotal / n / double(obj.mesh.polygons.size());
}

void BM_OracleContrast(benchmark::State &state) {
    const Shape shape = static_cast<Shape>(state.range(1));
    const Object &obj = object(state.range(0), shape);
    double oracleTotal = 0, moduleTotal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto oracleHost = std::make_unique<Host>(obj.mesh);
        auto moduleHost = std::make_unique<Host>(obj.mesh);
        state.ResumeTiming();
        const double oracleSeconds = secondsOf([&] {
            oracleHost->runInActivation([](GlobalFunc *global, MeshEditBegin *begin) {
                oracleActivation(global, begin, true);
                return 0;
            });
        });
        const double moduleSeconds = secondsOf(*moduleHost, plusServer());
        state.SetIterationTime(oracleSeconds);
        oracleTotal += oracleSeconds;
        moduleTotal += moduleSeconds;
        state.PauseTiming();
        if (moduleHost->mesh() != oracleHost->mesh()) state.SkipWithError("the oracle edited differently");
        oracleHost.reset();
        moduleHost.reset();
        state.ResumeTiming();
    }
    state.SetLabel(std::string(shapeName(shape)) + ", every ordered pair");
    state.counters["oracle_ms"] = 1e3 * oracleTotal / double(state.iterations());
    state.counters["module_ms"] = 1e3 * moduleTotal / double(state.iterations());
    state.counters["oracle/module"] = oracleTotal / moduleTotal;
}

// The passes' peak heap use beyond the list, through the statically linked engine; the time
// reported is that of the pass alone.
void BM_PassesWorkingMemory(benchmark::State &state) {
    const Object &obj = object(state.range(0), static_cast<Shape>(state.range(1)));
    double bytesPerPolygon = 0;
    for (auto _ : state) {
        Host host(obj.mesh);
        host.runInActivation([&](GlobalFunc *global, MeshEditBegin *begin) {
            ActivationState &s = activationState;
            s.editOp = begin(0, 0, OPSEL_DIRECT);
            s.objFuncs = static_cast<LWObjectFuncs *>(global(OBJECT_FUNCS_SERVICE, 0));
            s.symmetryMode = 0;
            s.uvMapCount = 0;
            emptyPolys();
            s.editOp->polyScan(s.editOp->state, collectPolygon, nullptr, OPLYR_PRIMARY);
            liveBytes = peakBytes = 0;
            tracking = true;
            state.SetIterationTime(secondsOf([] { pairingPass(false, true); }));
            tracking = false;
            bytesPerPolygon = double(peakBytes) / double(s.polys.count);
            emptyPolys();
            s.editOp->done(s.editOp->state, 0, 0);
            return 0;
        });
    }
    state.SetLabel(shapeName(static_cast<Shape>(state.range(1))));
    state.counters["bytes/polygon"] = bytesPerPolygon;
}

void registerAll() {
    for (long polygons : {10'000L, 100'000L, 1'000'000L}) {
        const int iterations = polygons >= 1'000'000 ? 3 : polygons >= 100'000 ? 5 : 20;
        for (Shape shape : {Shape::Triangles, Shape::Quads, Shape::ShuffledTriangles, Shape::ShuffledQuads}) {
            benchmark::RegisterBenchmark("Activation", BM_Activation)
                ->Args({polygons, static_cast<long>(shape)})
                ->Iterations(iterations)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (Shape shape : {Shape::Triangles, Shape::ShuffledTriangles}) {
        benchmark::RegisterBenchmark("OracleContrast", BM_OracleContrast)
            ->Args({10'000, static_cast<long>(shape)})
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (Shape shape : {Shape::Triangles, Shape::Quads}) {
        benchmark::RegisterBenchmark("PassesWorkingMemory", BM_PassesWorkingMemory)
            ->Args({1'000'000, static_cast<long>(shape)})
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char **argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    module().shutDown();
    return 0;
}
