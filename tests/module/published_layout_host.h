// A second, minimal host for the module tests, built from the interface's published offsets
// alone. Each host table is a block of bytes with every entry copied in at its offset for this
// build (the 64-bit column when pointers are 8 bytes, the 32-bit column otherwise), and each
// record a buffer of its published size with every field copied in at its offset. Nothing here
// takes a table or record layout from host/host_interface.h (only the module's side of the
// interface: ActivateFunc and GlobalFunc), so a layout mistake shared by the module and the
// stand-in host cannot hide from a test that runs a command through both hosts and compares.
//
// The host keeps one layer in memory as a standin::Mesh, its map list the UV maps and then the
// maps of other types. The operations the module calls work on
// it for real; every other entry of every table is a trap that records "called <Table>.<entry>".
// Records are reused: one buffer per kind, so a polyInfo or pointInfo record is valid until the
// next call of the same kind, a polyScan record during its callback.
#ifndef TOLVANEX_TESTS_PUBLISHED_LAYOUT_HOST_H
#define TOLVANEX_TESTS_PUBLISHED_LAYOUT_HOST_H

#include "host/host_interface.h"
#include "standin/mesh.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace rawhost {

inline constexpr bool POINTERS_32 = sizeof(void *) == 4;
inline constexpr std::size_t ABSENT = SIZE_MAX;

// An offset in the 64-bit builds (interface level 6) and in the 32-bit build (level 4);
// ABSENT where the field has no place at that level.
struct At {
    std::size_t bits64;
    std::size_t bits32;
    constexpr std::size_t offset() const { return POINTERS_32 ? bits32 : bits64; }
    constexpr bool present() const { return offset() != ABSENT; }
};

// ---- The published layout ---------------------------------------------------------------
// The tables keep their columns.
// clang-format off

struct PointInfoLayout {
    At pnt, userData, layer, flags, position, vmapVec, numEdges, edges, size;
};
inline constexpr PointInfoLayout POINT_INFO = {
    //             64-bit  32-bit
    .pnt      = {  0,      0 },
    .userData = {  8,      4 },
    .layer    = { 16,      8 },
    .flags    = { 20,     12 },
    .position = { 24,     16 },  // double[3]
    .vmapVec  = { 48,     40 },
    .numEdges = { 56, ABSENT },
    .edges    = { 64, ABSENT },
    .size     = { 72,     48 },
};

struct PolygonInfoLayout {
    At pol, userData, layer, flags, numPnts, points, surface, type, typeFlags, size;
};
inline constexpr PolygonInfoLayout POLYGON_INFO = {
    //              64-bit  32-bit
    .pol       = {  0,      0 },
    .userData  = {  8,      4 },
    .layer     = { 16,      8 },
    .flags     = { 20,     12 },
    .numPnts   = { 24,     16 },
    .points    = { 32,     20 },
    .surface   = { 40,     24 },
    .type      = { 48,     28 },
    .typeFlags = { 52, ABSENT },
    .size      = { 56,     32 },
};

// What a table entry is: a value, an operation the module calls, or one it must never call.
enum class Use { Value, Called, Trap };

struct Entry {
    const char *name;
    At at;
    Use use;
};

inline constexpr Entry MESH_EDIT_OP[] = {
    //                 64-bit  32-bit
    {"state",        {  0,      0 }, Use::Value},
    {"layerNum",     {  8,      4 }, Use::Value},
    {"done",         { 16,      8 }, Use::Called},
    {"pointCount",   { 24,     12 }, Use::Trap},
    {"polyCount",    { 32,     16 }, Use::Called},
    {"pointScan",    { 40,     20 }, Use::Trap},
    {"polyScan",     { 48,     24 }, Use::Called},
    {"pointInfo",    { 56,     28 }, Use::Called},
    {"polyInfo",     { 64,     32 }, Use::Called},
    {"polyNormal",   { 72,     36 }, Use::Trap},
    {"addPoint",     { 80,     40 }, Use::Trap},
    {"addFace",      { 88,     44 }, Use::Trap},
    {"addCurve",     { 96,     48 }, Use::Trap},
    {"addQuad",      {104,     52 }, Use::Trap},
    {"addTri",       {112,     56 }, Use::Trap},
    {"addPatch",     {120,     60 }, Use::Trap},
    {"remPoint",     {128,     64 }, Use::Trap},
    {"remPoly",      {136,     68 }, Use::Trap},
    {"pntMove",      {144,     72 }, Use::Trap},
    {"polSurf",      {152,     76 }, Use::Trap},
    {"polPnts",      {160,     80 }, Use::Called},
    {"polFlag",      {168,     84 }, Use::Trap},
    {"polTag",       {176,     88 }, Use::Trap},
    {"pntVMap",      {184,     92 }, Use::Trap},
    {"addPoly",      {192,     96 }, Use::Trap},
    {"addIPnt",      {200,    100 }, Use::Trap},
    {"initUV",       {208,    104 }, Use::Trap},
    {"pointVSet",    {216,    108 }, Use::Called},
    {"pointVGet",    {224,    112 }, Use::Trap},
    {"polyTag",      {232,    116 }, Use::Trap},
    {"pntSelect",    {240,    120 }, Use::Trap},
    {"polSelect",    {248,    124 }, Use::Trap},
    {"pointVPGet",   {256,    128 }, Use::Called},
    {"pointVEval",   {264,    132 }, Use::Trap},
    {"pntVPMap",     {272,    136 }, Use::Called},
};
inline constexpr At MESH_EDIT_OP_SIZE = {280, 140};
// A level 6 host's table goes on past pntVPMap (edges, fast scans, layers, ...): trap slots.
inline constexpr std::size_t MESH_EDIT_OP_TAIL_SLOTS = POINTERS_32 ? 0 : 24;

inline constexpr Entry MESSAGE_FUNCS[] = {
    {"info",         {  0,      0 }, Use::Trap},
    {"error",        {  8,      4 }, Use::Called},
    {"warning",      { 16,      8 }, Use::Trap},
    {"okCancel",     { 24,     12 }, Use::Trap},
    {"yesNo",        { 32,     16 }, Use::Trap},
    {"yesNoCan",     { 40,     20 }, Use::Trap},
};
inline constexpr At MESSAGE_FUNCS_SIZE = {48, 24};

inline constexpr Entry STATE_QUERY_FUNCS[] = {
    {"numLayers",    {  0,      0 }, Use::Trap},
    {"layerMask",    {  8,      4 }, Use::Trap},
    {"surface",      { 16,      8 }, Use::Trap},
    {"bbox",         { 24,     12 }, Use::Trap},
    {"layerList",    { 32,     16 }, Use::Trap},
    {"object",       { 40,     20 }, Use::Trap},
    {"mode",         { 48,     24 }, Use::Called},
    {"vmap",         { 56,     28 }, Use::Trap},
};
inline constexpr At STATE_QUERY_FUNCS_SIZE = {64, 32};

inline constexpr Entry OBJECT_FUNCS[] = {
    {"numObjects",   {  0,      0 }, Use::Trap},
    {"filename",     {  8,      4 }, Use::Trap},
    {"maxLayers",    { 16,      8 }, Use::Trap},
    {"layerExists",  { 24,     12 }, Use::Trap},
    {"pivotPoint",   { 32,     16 }, Use::Trap},
    {"layerMesh",    { 40,     20 }, Use::Trap},
    {"numVMaps",     { 48,     24 }, Use::Called},
    {"vmapName",     { 56,     28 }, Use::Called},
    {"vmapDim",      { 64,     32 }, Use::Called},
    {"vmapType",     { 72,     36 }, Use::Called},
    {"layerName",    { 80,     40 }, Use::Trap},
    {"layerVis",     { 88,     44 }, Use::Trap},
    {"userName",     { 96,     48 }, Use::Trap},
    {"refName",      {104,     52 }, Use::Trap},
};
inline constexpr At OBJECT_FUNCS_SIZE = {112, 56};

inline constexpr const char *MESSAGE_SERVICE = "Info Messages 2";
inline constexpr const char *STATE_QUERY_SERVICE = "LWM: State Query 3";
inline constexpr const char *OBJECT_SERVICE = POINTERS_32 ? "Scene Objects 4" : "Scene Objects 6";

inline constexpr std::uint32_t TXUV = 0x54585556;
inline constexpr std::uint32_t FACE = 0x46414345;
inline constexpr int SELECTED_FLAG = 1;
inline constexpr int PRIMARY_LAYER = 0;
inline constexpr int LAYER_NUMBER = 1;  // the layer number the edit and its records give

// clang-format on

// Where the table entry of that name lies; absent when the table has no such entry.
inline At publishedAt(std::span<const Entry> entries, const char *name) {
    for (const Entry &entry : entries) {
        if (std::strcmp(entry.name, name) == 0) return entry.at;
    }
    return {ABSENT, ABSENT};
}

// ---- Tables and records as bytes ----------------------------------------------------------

// Bytes, 8-aligned, with values copied in at offsets.
class Bytes {
public:
    explicit Bytes(std::size_t size) : words_((size + 7) / 8, 0), size_(size) {}
    unsigned char *data() { return reinterpret_cast<unsigned char *>(words_.data()); }

    // False when the value would not fit below the size.
    template <typename T>
    bool put(std::size_t offset, const T &value) {
        if (offset > size_ || sizeof value > size_ - offset) return false;
        std::memcpy(data() + offset, &value, sizeof value);
        return true;
    }

private:
    std::vector<std::uint64_t> words_;
    std::size_t size_;
};

using Message = std::pair<std::string, std::optional<std::string>>;  // text, second text

struct Settings {
    int selectionMode = 1;  // mode(0): 1 = polygons
    int symmetryMode = 0;   // mode(1): 1 = on
};

class Host {
public:
    explicit Host(standin::Mesh mesh, Settings settings = {})
        : settings_(settings),
          committed_(std::move(mesh)),
          editOp_(MESH_EDIT_OP_SIZE.offset() + MESH_EDIT_OP_TAIL_SLOTS * sizeof(void *)),
          messageFuncs_(MESSAGE_FUNCS_SIZE.offset()),
          stateQueryFuncs_(STATE_QUERY_FUNCS_SIZE.offset()),
          objectFuncs_(OBJECT_FUNCS_SIZE.offset()),
          pointRecord_(POINT_INFO.size.offset()),
          polygonRecord_(POLYGON_INFO.size.offset()),
          scanRecord_(POLYGON_INFO.size.offset()) {
        for (const standin::UvMap &map : committed_.uvMaps) maps_.push_back({TXUV, map.name, 2});
        for (const standin::VertexMap &map : committed_.otherMaps)
            maps_.push_back({map.type, map.name, map.dimension});
        fill(editOp_, "MeshEditOp", MESH_EDIT_OP,
             {{"done", fn(&done)},
              {"polyCount", fn(&polyCount)},
              {"polyScan", fn(&polyScan)},
              {"pointInfo", fn(&pointInfo)},
              {"polyInfo", fn(&polyInfo)},
              {"polPnts", fn(&polPnts)},
              {"pointVSet", fn(&pointVSet)},
              {"pointVPGet", fn(&pointVPGet)},
              {"pntVPMap", fn(&pntVPMap)}});
        // The edit's values: its state (this host) and the layer it edits.
        const void *state = this;
        put(editOp_, "MeshEditOp.state", publishedAt(MESH_EDIT_OP, "state"), state);
        put(editOp_, "MeshEditOp.layerNum", publishedAt(MESH_EDIT_OP, "layerNum"), LAYER_NUMBER);
        for (std::size_t k = 0; k < MESH_EDIT_OP_TAIL_SLOTS; ++k) {
            const std::size_t offset = MESH_EDIT_OP_SIZE.offset() + k * sizeof(void *);
            placeTrap(editOp_, offset,
                      "MeshEditOp, entry " + std::to_string(k + 1) + " past pntVPMap");
        }
        fill(messageFuncs_, "LWMessageFuncs", MESSAGE_FUNCS, {{"error", fn(&error)}});
        fill(stateQueryFuncs_, "LWStateQueryFuncs", STATE_QUERY_FUNCS, {{"mode", fn(&mode)}});
        fill(objectFuncs_, "LWObjectFuncs", OBJECT_FUNCS,
             {{"numVMaps", fn(&numVMaps)},
              {"vmapName", fn(&vmapName)},
              {"vmapDim", fn(&vmapDim)},
              {"vmapType", fn(&vmapType)}});
    }
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    // Calls activate(version, lookup, MeshEditBegin, null) with this host reachable from its
    // entry points; an edit still open afterwards is a fault and is dropped.
    int activate(ActivateFunc *activateFunc, int version) {
        Host *previous = active();
        active() = this;
        const int result =
            activateFunc(version, &lookup, reinterpret_cast<void *>(&meshEditBegin), nullptr);
        active() = previous;
        if (editOpen_) {
            fault("edit left open");
            editOpen_ = false;
        }
        return result;
    }

    const standin::Mesh &mesh() const { return committed_; }
    // Wrong calls, trap calls ("called MeshEditOp.addTri") among them; tests expect none.
    const std::vector<std::string> &faults() const { return faults_; }
    const std::vector<Message> &messages() const { return messages_; }
    const std::vector<int> &doneCodes() const { return doneCodes_; }

private:
    using Function = void (*)();
    struct Implementation {
        const char *name;
        Function function;
    };
    using ScanCallback = int(void *data, const void *record);
    static_assert(sizeof(Function) == sizeof(void *), "table slots are pointer-sized");

    template <typename F>
    static Function fn(F *function) {
        return reinterpret_cast<Function>(function);
    }

    static Host *&active() {
        thread_local Host *host = nullptr;
        return host;
    }

    // The host whose activation runs on this thread. An entry point called at any other time
    // has no host to record the fault in.
    static Host &current(const char *entry) {
        Host *host = active();
        if (!host) {
            std::fprintf(stderr, "published-layout host: %s called outside an activation\n", entry);
            std::abort();
        }
        return *host;
    }

    void fault(std::string text) { faults_.push_back(std::move(text)); }

    template <typename T>
    void put(Bytes &bytes, const std::string &what, At at, const T &value) {
        if (!at.present()) return;
        if (!bytes.put(at.offset(), value)) fault("host layout: " + what + " lies past the end");
    }

    // Places every entry of `entries`: the named implementations at the called ones, a trap
    // at every other function. Values are left for the caller.
    void fill(Bytes &bytes, const char *table, std::span<const Entry> entries,
              std::initializer_list<Implementation> implementations) {
        for (const Entry &entry : entries) {
            const std::string name = std::string(table) + "." + entry.name;
            if (entry.use == Use::Trap) {
                placeTrap(bytes, entry.at.offset(), name);
                continue;
            }
            if (entry.use == Use::Value) continue;
            const Implementation *found = nullptr;
            for (const Implementation &implementation : implementations) {
                if (std::strcmp(implementation.name, entry.name) == 0) found = &implementation;
            }
            if (!found) {
                fault("host layout: no implementation of " + name);
                continue;
            }
            put(bytes, name, entry.at, found->function);
        }
    }

    // ---- Traps: one function each, so that a call names its entry ----------------------

    static constexpr std::size_t TRAP_COUNT = 96;

    template <std::size_t K>
    static std::uintptr_t trap() {
        Host &host = current("a trap");
        host.fault("called " + host.trapNames_[K]);
        return 0;
    }

    template <std::size_t... K>
    static std::array<Function, TRAP_COUNT> trapPool(std::index_sequence<K...>) {
        return {fn(&trap<K>)...};
    }

    void placeTrap(Bytes &bytes, std::size_t offset, const std::string &name) {
        static const std::array<Function, TRAP_COUNT> pool =
            trapPool(std::make_index_sequence<TRAP_COUNT>{});
        if (trapNames_.size() == TRAP_COUNT) {
            fault("host layout: more traps than " + std::to_string(TRAP_COUNT));
            return;
        }
        if (!bytes.put(offset, pool[trapNames_.size()])) {
            fault("host layout: " + name + " lies past the end");
            return;
        }
        trapNames_.push_back(name);
    }

    // ---- Identifiers: (index + 1) * 16, plus 8 for polygons and 4 for map handles ---------

    static constexpr std::uintptr_t POINT_KIND = 0, POLYGON_KIND = 8, MAP_KIND = 4;

    static void *idOf(std::size_t index, std::uintptr_t kind) {
        return reinterpret_cast<void *>(static_cast<std::uintptr_t>(index + 1) * 16 + kind);
    }
    static std::optional<std::size_t> indexOf(const void *id, std::uintptr_t kind,
                                              std::size_t count) {
        const std::uintptr_t bits = reinterpret_cast<std::uintptr_t>(id);
        if (bits % 16 != kind || bits / 16 == 0 || bits / 16 > count) return std::nullopt;
        return bits / 16 - 1;
    }

    // True when `state` is the open edit's; otherwise records why not.
    bool editing(const void *state, const char *operation) {
        if (state != this) {
            fault(std::string(operation) + ": not the edit's state");
            return false;
        }
        if (!editOpen_) {
            fault(std::string(operation) + " with no edit open");
            return false;
        }
        return true;
    }

    std::optional<std::size_t> point(const void *id, const char *operation) {
        const auto index = indexOf(id, POINT_KIND, working_.points.size());
        if (!index) fault(std::string(operation) + ": no point identifier");
        return index;
    }
    std::optional<std::size_t> polygon(const void *id, const char *operation) {
        const auto index = indexOf(id, POLYGON_KIND, working_.polygons.size());
        if (!index) fault(std::string(operation) + ": no polygon identifier");
        return index;
    }
    // The list position of the map of that type and name.
    std::optional<std::size_t> mapNamed(std::uint32_t type, const char *name) const {
        for (std::size_t m = 0; name && m < maps_.size(); ++m) {
            if (maps_[m].type == type && maps_[m].name == name) return m;
        }
        return std::nullopt;
    }
    // The list position of map `index` of a type.
    std::optional<std::size_t> mapOfType(std::uint32_t type, int index) const {
        for (std::size_t m = 0; m < maps_.size(); ++m) {
            if (maps_[m].type == type && index-- == 0) return m;
        }
        return std::nullopt;
    }
    // The per-polygon values of map m of the working mesh, as float vectors.
    std::vector<float> *valueOf(std::size_t m, std::size_t point, std::size_t polygon) {
        const std::pair key{standin::PointIndex(point), standin::PolygonIndex(polygon)};
        if (m < working_.uvMaps.size()) {
            const auto found = working_.uvMaps[m].perPolygon.find(key);
            if (found == working_.uvMaps[m].perPolygon.end()) return nullptr;
            scratch_.assign(found->second.begin(), found->second.end());
            return &scratch_;
        }
        auto &values = working_.otherMaps[m - working_.uvMaps.size()].perPolygon;
        const auto found = values.find(key);
        return found == values.end() ? nullptr : &found->second;
    }
    void setValue(std::size_t m, std::size_t point, std::size_t polygon, const float *vector) {
        const std::pair key{standin::PointIndex(point), standin::PolygonIndex(polygon)};
        const auto dimension = static_cast<std::size_t>(maps_[m].dimension);
        if (m < working_.uvMaps.size()) {
            auto &values = working_.uvMaps[m].perPolygon;
            if (vector) {
                values[key] = {vector[0], vector[1]};
            } else {
                values.erase(key);
            }
            return;
        }
        auto &values = working_.otherMaps[m - working_.uvMaps.size()].perPolygon;
        if (vector) {
            values[key].assign(vector, vector + dimension);
        } else {
            values.erase(key);
        }
    }

    // Writes polygon `index` of the working mesh into `record`, its point list into `points`.
    void writePolygonRecord(Bytes &record, std::vector<void *> &points, std::size_t index) {
        const standin::Polygon &poly = working_.polygons[index];
        points.clear();
        for (standin::PointIndex p : poly.points) points.push_back(idOf(p, POINT_KIND));
        static const char defaultSurface[] = "Default";
        const char *surface = poly.surface.empty() ? defaultSurface : poly.surface.c_str();
        const void *list = points.data();
        const std::uint32_t type = poly.type ? poly.type : FACE;
        const std::string what = "EDPolygonInfo";
        put(record, what, POLYGON_INFO.pol, idOf(index, POLYGON_KIND));
        put(record, what, POLYGON_INFO.userData, static_cast<void *>(nullptr));
        put(record, what, POLYGON_INFO.layer, LAYER_NUMBER);
        put(record, what, POLYGON_INFO.flags, poly.selected ? SELECTED_FLAG : 0);
        put(record, what, POLYGON_INFO.numPnts, static_cast<int>(poly.points.size()));
        put(record, what, POLYGON_INFO.points, list);
        put(record, what, POLYGON_INFO.surface, surface);
        put(record, what, POLYGON_INFO.type, type);
        put(record, what, POLYGON_INFO.typeFlags, 0);
    }

    // ---- MeshEditBegin and the edit operations ---------------------------------------------

    static void *meshEditBegin(int, int, int) {
        Host &host = current("MeshEditBegin");
        if (host.editOpen_) {
            host.fault("MeshEditBegin while an edit is open");
            return nullptr;
        }
        host.editOpen_ = true;
        host.working_ = host.committed_;
        host.currentMap_.reset();
        return host.editOp_.data();
    }

    static void done(void *state, int code, int) {
        Host &host = current("done");
        if (!host.editing(state, "done")) return;
        host.doneCodes_.push_back(code);
        if (code == 0) host.committed_ = host.working_;
        host.editOpen_ = false;
    }

    static int polyCount(void *state, int layer, int mode) {
        Host &host = current("polyCount");
        if (!host.editing(state, "polyCount")) return 0;
        if (layer != PRIMARY_LAYER || mode != 1) {
            host.fault("polyCount(" + std::to_string(layer) + ", " + std::to_string(mode) +
                       "): only the primary layer's selected polygons are counted");
            return 0;
        }
        int count = 0;
        for (const standin::Polygon &poly : host.working_.polygons) count += poly.selected;
        return count;
    }

    static int polyScan(void *state, ScanCallback *callback, void *data, int layer) {
        Host &host = current("polyScan");
        if (!host.editing(state, "polyScan")) return 1;
        if (!callback || layer != PRIMARY_LAYER) {
            host.fault("polyScan: null callback or a layer other than the primary one");
            return 1;
        }
        for (std::size_t index = 0; index < host.working_.polygons.size(); ++index) {
            host.writePolygonRecord(host.scanRecord_, host.scanPoints_, index);
            const int answer = callback(data, host.scanRecord_.data());
            if (answer != 0) return answer;
            if (!host.editOpen_) return 1;
        }
        return 0;
    }

    static const void *pointInfo(void *state, void *id) {
        Host &host = current("pointInfo");
        if (!host.editing(state, "pointInfo")) return nullptr;
        const auto index = host.point(id, "pointInfo");
        if (!index) return nullptr;
        Bytes &record = host.pointRecord_;
        const std::string what = "EDPointInfo";
        double position[3];
        std::memcpy(position, host.working_.points[*index].position.data(), sizeof position);
        host.put(record, what, POINT_INFO.pnt, id);
        host.put(record, what, POINT_INFO.userData, static_cast<void *>(nullptr));
        host.put(record, what, POINT_INFO.layer, LAYER_NUMBER);
        host.put(record, what, POINT_INFO.flags, 0);
        host.put(record, what, POINT_INFO.position, position);
        host.put(record, what, POINT_INFO.vmapVec, static_cast<float *>(nullptr));
        host.put(record, what, POINT_INFO.numEdges, 0);
        host.put(record, what, POINT_INFO.edges, static_cast<void *>(nullptr));
        return record.data();
    }

    static const void *polyInfo(void *state, void *id) {
        Host &host = current("polyInfo");
        if (!host.editing(state, "polyInfo")) return nullptr;
        const auto index = host.polygon(id, "polyInfo");
        if (!index) return nullptr;
        host.writePolygonRecord(host.polygonRecord_, host.polygonPoints_, *index);
        return host.polygonRecord_.data();
    }

    static int polPnts(void *state, void *id, int count, void *const *points) {
        Host &host = current("polPnts");
        if (!host.editing(state, "polPnts")) return 1;
        const auto index = host.polygon(id, "polPnts");
        if (!index) return 1;
        if (count < 0 || (count > 0 && !points)) {
            host.fault("polPnts: count " + std::to_string(count) + " with no list");
            return 1;
        }
        std::vector<standin::PointIndex> list;
        for (int k = 0; k < count; ++k) {
            const auto p = host.point(points[k], "polPnts");
            if (!p) return 1;
            list.push_back(static_cast<standin::PointIndex>(*p));
        }
        host.working_.polygons[*index].points = std::move(list);
        return 0;
    }

    static void *pointVSet(void *state, void *, std::uint32_t type, const char *name) {
        Host &host = current("pointVSet");
        host.currentMap_.reset();
        if (!host.editing(state, "pointVSet")) return nullptr;
        const auto map = host.mapNamed(type, name);
        if (!map) {
            host.fault("pointVSet: no map of that type and name");
            return nullptr;
        }
        host.currentMap_ = map;
        return idOf(*map, MAP_KIND);
    }

    static int pointVPGet(void *state, void *pointId, void *polygonId, float *vector) {
        Host &host = current("pointVPGet");
        if (!host.editing(state, "pointVPGet")) return 0;
        const auto p = host.point(pointId, "pointVPGet");
        const auto poly = host.polygon(polygonId, "pointVPGet");
        if (!p || !poly) return 0;
        if (!vector || !host.currentMap_) {
            host.fault("pointVPGet: no vector, or no map made current by pointVSet");
            return 0;
        }
        const std::vector<float> *value = host.valueOf(*host.currentMap_, *p, *poly);
        if (!value) return 0;
        std::copy(value->begin(), value->end(), vector);
        return 1;
    }

    static int pntVPMap(void *state, void *pointId, void *polygonId, std::uint32_t type,
                        const char *name, int dim, float *vector) {
        Host &host = current("pntVPMap");
        if (!host.editing(state, "pntVPMap")) return 1;
        const auto p = host.point(pointId, "pntVPMap");
        const auto poly = host.polygon(polygonId, "pntVPMap");
        if (!p || !poly) return 1;
        const auto map = host.mapNamed(type, name);
        if (!map || dim != host.maps_[*map].dimension) {
            host.fault("pntVPMap: not a map of this mesh of that type, name and dimension");
            return 1;
        }
        host.setValue(*map, *p, *poly, vector);
        return 0;
    }

    // ---- The lookup function and the services -------------------------------------------

    static void *lookup(const char *serviceName, int useMode) {
        Host &host = current("the lookup function");
        if (!serviceName || useMode != 0) {
            host.fault("lookup: null service name or a use mode other than 0");
            return nullptr;
        }
        const std::string name = serviceName;
        if (name == MESSAGE_SERVICE) return host.messageFuncs_.data();
        if (name == STATE_QUERY_SERVICE) return host.stateQueryFuncs_.data();
        if (name == OBJECT_SERVICE) return host.objectFuncs_.data();
        return nullptr;
    }

    static void error(const char *text, const char *second) {
        Host &host = current("error");
        if (!text) host.fault("error: null text");
        host.messages_.push_back(
            {text ? text : "", second ? std::optional<std::string>(second) : std::nullopt});
    }

    static int mode(int setting) {
        Host &host = current("mode");
        if (setting == 0) return host.settings_.selectionMode;
        if (setting == 1) return host.settings_.symmetryMode;
        host.fault("mode(" + std::to_string(setting) + ")");
        return 0;
    }

    // Type 0 counts the whole list.
    static int numVMaps(std::uint32_t type) {
        Host &host = current("numVMaps");
        int count = 0;
        for (const ListedMap &map : host.maps_) count += type == 0 || map.type == type;
        return count;
    }

    static const char *vmapName(std::uint32_t type, int index) {
        Host &host = current("vmapName");
        const auto map = host.mapOfType(type, index);
        return map ? host.maps_[*map].name.c_str() : nullptr;
    }

    static int vmapDim(std::uint32_t type, int index) {
        Host &host = current("vmapDim");
        const auto map = host.mapOfType(type, index);
        return map ? host.maps_[*map].dimension : 0;
    }

    static std::uint32_t vmapType(int index) {
        Host &host = current("vmapType");
        if (index < 0 || static_cast<std::size_t>(index) >= host.maps_.size()) return 0;
        return host.maps_[static_cast<std::size_t>(index)].type;
    }

    Settings settings_;
    standin::Mesh committed_;
    standin::Mesh working_;
    bool editOpen_ = false;
    std::optional<std::size_t> currentMap_;
    struct ListedMap {
        std::uint32_t type;
        std::string name;
        int dimension;
    };
    std::vector<ListedMap> maps_;  // fixed for the host's life: vmapName hands out the names
    std::vector<float> scratch_;   // a UV value as a float vector

    Bytes editOp_, messageFuncs_, stateQueryFuncs_, objectFuncs_;
    Bytes pointRecord_, polygonRecord_, scanRecord_;
    std::vector<void *> polygonPoints_, scanPoints_;
    std::vector<std::string> trapNames_;  // by trap function

    std::vector<std::string> faults_;
    std::vector<Message> messages_;
    std::vector<int> doneCodes_;
};

}  // namespace rawhost

#endif
