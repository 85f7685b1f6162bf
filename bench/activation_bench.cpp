// How long one activation takes on whole-object selections, beside the least any module must
// do on the same object, all measured in the same run.
//
//   module        the module file, loaded through _mod_descrip and activated as the host does
//   floor         one scan, one polyInfo per listed polygon, and for every rewritten polygon one
//                 pointInfo per point (four or more points) and its polPnts, in the module's
//                 order of rewrites (the order the results fix): nothing else
//   floor, storage order   the same with the rewrites in the order the host stores them
//   floor+corner  the floor, and the start corner of every rewritten polygon of four or more
//                 points worked out on its new list, with the engine's own function
//   host          the stand-in host alone: begin the edit and end it, its own cost
//   oracle        the passes walking every ordered pair of the list, at 10^4 polygons only
//
// Module and floors run on the lean host of bench/lean_host.h, whose calls cost next to
// nothing, so that the floor is the work any module must have the host do and the difference
// is the module's own. Each iteration runs all of them on fresh copies of the same object; the
// counters give their times, the ratios and the module's own time per polygon. Memory: the
// passes' peak working storage beyond the list, per polygon.
#include "bench/bench_objects.h"
#include "bench/lean_host.h"
#include "host/activation.h"
#include "spin/poly_list.h"
#include "spin/start_corner.h"
#include "standin/host.h"
#include "standin/module_file.h"
#include "tests/engine/oracle.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
    const long long before =
        tracking && pointer ? static_cast<long long>(malloc_usable_size(pointer)) : 0;
    void *grown = __real_realloc(pointer, size);
    if (tracking && grown) track(static_cast<long long>(malloc_usable_size(grown)) - before);
    return grown;
}

extern "C" void __wrap_free(void *pointer) {
    if (tracking && pointer) track(-static_cast<long long>(malloc_usable_size(pointer)));
    __real_free(pointer);
}

namespace {

using bench::LeanHost;
using bench::Shape;
using bench::shapeName;
using standin::Host;
using standin::Mesh;
using standin::PointIndex;
using standin::PolygonIndex;

standin::ModuleFile &module() {
    static standin::ModuleFile file;
    if (!file.loaded() && (!file.load(TOLVANEX_MODULE_PATH) || !file.start())) {
        std::fprintf(stderr, "cannot load %s: %s\n", TOLVANEX_MODULE_PATH, file.error().c_str());
        std::exit(2);
    }
    return file;
}

ActivateFunc *plusServer() { return module().findServer("qrn_Tolvanex+")->activate; }

// An object, and what the module makes of it on the stand-in host: the edited mesh, and the
// polygons it rewrites, in polygon order.
struct Object {
    Mesh mesh;
    Mesh edited;
    std::vector<PolygonIndex> rewritten;
};

const Object &object(long polygons, Shape shape) {
    static std::map<std::pair<long, Shape>, std::unique_ptr<Object>> cache;
    auto &slot = cache[{polygons, shape}];
    if (!slot) {
        slot = std::make_unique<Object>();
        slot->mesh = bench::gridMesh(polygons, shape);
        Host host(slot->mesh);
        host.activate(plusServer(), MESH_EDIT_VERSION);
        slot->edited = host.mesh();
        for (PolygonIndex p = 0; p < slot->mesh.polygons.size(); ++p) {
            if (slot->edited.polygons[p].points != slot->mesh.polygons[p].points) {
                slot->rewritten.push_back(p);
            }
        }
    }
    return *slot;
}

// Rewrites in the identifiers of one lean host, in the order given: what a floor replays.
struct Replay {
    std::vector<LWPolID> polygons;
    std::vector<std::size_t> listStarts;  // one more entry than `polygons`
    std::vector<LWPntID> lists;
};

Replay replayOn(const LeanHost &host, const Mesh &edited, const std::vector<PolygonIndex> &order) {
    Replay replay;
    replay.listStarts.push_back(0);
    for (PolygonIndex p : order) {
        replay.polygons.push_back(host.polygonId(p));
        for (PointIndex point : edited.polygons[p].points) replay.lists.push_back(host.pointId(point));
        replay.listStarts.push_back(replay.lists.size());
    }
    return replay;
}

EDError collectListed(void *data, const EDPolygonInfo *polygon) {
    if ((polygon->flags & EDDF_SELECT) && polygon->numPnts <= MAX_POLY_POINTS) {
        static_cast<std::vector<LWPolID> *>(data)->push_back(polygon->pol);
    }
    return EDERR_NONE;
}

// The floor's activation, with serverData its Replay. With the corner, the start corner of each
// rewritten polygon of four or more points is chosen on its new list, which reads its points.
template <bool WithCorner>
int floorActivate(int, GlobalFunc *, void *local, void *serverData) {
    const Replay &replay = *static_cast<const Replay *>(serverData);
    MeshEditOp *edit = reinterpret_cast<MeshEditBegin *>(local)(0, 0, OPSEL_DIRECT);
    // The engine's start corner reads the points through the activation's edit.
    if constexpr (WithCorner) activationState.editOp = edit;
    std::vector<LWPolID> listed;
    edit->polyScan(edit->state, collectListed, &listed, OPLYR_PRIMARY);
    int sink = 0;
    for (LWPolID polygon : listed) sink += edit->polyInfo(edit->state, polygon)->numPnts;
    for (std::size_t r = 0; r < replay.polygons.size(); ++r) {
        const LWPntID *points = replay.lists.data() + replay.listStarts[r];
        const int count = int(replay.listStarts[r + 1] - replay.listStarts[r]);
        if (count >= 4) {
            if constexpr (WithCorner) {
                sink += chooseStartCorner(points, count);
            } else {
                for (int k = 0; k < count; ++k) {
                    sink += edit->pointInfo(edit->state, points[k])->position[0] > 0;
                }
            }
        }
        edit->polPnts(edit->state, replay.polygons[r], count, points);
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

// Times one activation on the lean host, checks that it left the object as the module edits it,
// and gives the object its first lists back for the next run.
double leanRun(benchmark::State &state, LeanHost &host, ActivateFunc *activate, void *serverData,
               const Mesh &edited, const char *who) {
    const double seconds =
        secondsOf([&] { host.activate(activate, MESH_EDIT_VERSION, serverData); });
    if (!host.holdsListsOf(edited))
        state.SkipWithError((std::string(who) + " edited differently").c_str());
    host.restore();
    return seconds;
}

void BM_Activation(benchmark::State &state) {
    const long polygons = state.range(0);
    const Shape shape = static_cast<Shape>(state.range(1));
    const Object &obj = object(polygons, shape);
    LeanHost lean(obj.mesh);
    // The module's order of rewrites, from a run before the timed ones: any module with the
    // same results calls polPnts in this order, and on a shuffled object the host's writes in
    // this order are read at random, whoever makes them.
    lean.activate(plusServer(), MESH_EDIT_VERSION);
    const bool editedAsOnTheStandIn = lean.holdsListsOf(obj.edited);
    Replay replay = replayOn(lean, obj.edited, lean.lastEditOrder());
    Replay storageOrder = replayOn(lean, obj.edited, obj.rewritten);
    lean.restore();
    if (!editedAsOnTheStandIn) state.SkipWithError("the module edited differently");
    double moduleTotal = 0, floorTotal = 0, storageTotal = 0, cornerTotal = 0, hostTotal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto bareHost = std::make_unique<Host>(obj.mesh);
        state.ResumeTiming();
        const double moduleSeconds =
            leanRun(state, lean, plusServer(), nullptr, obj.edited, "the module");
        const double floorSeconds =
            leanRun(state, lean, floorActivate<false>, &replay, obj.edited, "the floor");
        const double storageSeconds = leanRun(state, lean, floorActivate<false>, &storageOrder,
                                              obj.edited, "the floor in storage order");
        const double cornerSeconds = leanRun(state, lean, floorActivate<true>, &replay,
                                             obj.edited, "the floor with the corner");
        const double hostSeconds = secondsOf(*bareHost, hostOnlyActivate);
        state.SetIterationTime(moduleSeconds);
        moduleTotal += moduleSeconds;
        floorTotal += floorSeconds;
        storageTotal += storageSeconds;
        cornerTotal += cornerSeconds;
        hostTotal += hostSeconds;
        // A run that edited differently has ended the benchmark; the timers are stopped.
        if (state.error_occurred()) break;
        state.PauseTiming();
        bareHost.reset();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    const double listed = double(obj.mesh.polygons.size());
    state.SetLabel(shapeName(shape));
    state.counters["polygons"] = listed;
    state.counters["pairs"] = double(obj.rewritten.size()) / 2;
    state.counters["module_ms"] = 1e3 * moduleTotal / n;
    state.counters["floor_ms"] = 1e3 * floorTotal / n;
    state.counters["floor,storage-order_ms"] = 1e3 * storageTotal / n;
    state.counters["floor+corner_ms"] = 1e3 * cornerTotal / n;
    state.counters["host_ms"] = 1e3 * hostTotal / n;
    state.counters["module/floor"] = moduleTotal / floorTotal;
    state.counters["module/(floor+corner)"] = moduleTotal / cornerTotal;
    state.counters["own ns/polygon"] = 1e9 * (moduleTotal - floorTotal) / n / listed;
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
        const bool same = moduleHost->mesh() == oracleHost->mesh();
        oracleHost.reset();
        moduleHost.reset();
        state.ResumeTiming();
        if (!same) {
            state.SkipWithError("the oracle edited differently");
            break;
        }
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
            s.vmapTypeCount = 0;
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
        for (Shape shape :
             {Shape::Triangles, Shape::Quads, Shape::ShuffledTriangles, Shape::ShuffledQuads}) {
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
    // Memory freed by one run stays with the process for the next, as in a host that has run a
    // while: otherwise the C library hands large freed blocks back to the system at once, and
    // whichever run comes next pays for faulting them in again (the floor, right after the
    // module, took half as long again at 10^6 polygons).
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    module().shutDown();
    return 0;
}
