// A lean host for the benchmarks: the published tables of host/host_interface.h over flat
// arrays, doing no more per call than a host must to answer, so that a benchmark floor on it is
// mostly the module's own share of the work.
//
// Layout:
// - one EDPointInfo per point and one EDPolygonInfo per polygon, built once, in the mesh's
//   order, with every field filled (userData null, the mesh's layer, flags EDDF_SELECT for a
//   selected polygon and 0 for a point, the polygon's surface and type, typeFlags 0, no
//   vertex-map vector and no edges);
// - every polygon's point list in one flat array, one slot per polygon with exactly its own
//   point count (a spin keeps every polygon's count, so polPnts writes in place);
// - an identifier is the address of its record, so that pointInfo and polyInfo return it as it
//   is, and a polyScan callback gets the record itself;
// - polPnts keeps the list it replaces in an undo log, so that done with a code other than 0
//   can drop the edit; done(0) keeps the edit and forgets the log, remembering only which
//   polygons it rewrote in which order.
//
// - the per-polygon values of each UV map, in the order of the mesh's UV maps, in one array of
//   keys (point, value) chained per polygon from one head per polygon; pntVPMap writes a value
//   in place (a removed one keeps its key, marked as holding none) and keeps what it replaced
//   in the undo log, so that done with a code other than 0 puts the values back; the map list
//   is the UV maps. A
//   point's own values are not held: no operation the host serves hands them to a module (a
//   point record has no vertex-map vector, and pointVGet is not served).
//
// Operations a module must not call abort the process. The host keeps no log, poisons nothing
// and checks no argument, apart from polPnts refusing a count other than the slot's and the map
// operations finding no map of the type and name they are given.
// Edit operations reach the host through their `state`, which is its address; the lookup
// function, MeshEditBegin and the services reach it through one pointer set for the length of
// an activation, so one lean host at a time may be activating in the process.
#ifndef TOLVANEX_BENCH_LEAN_HOST_H
#define TOLVANEX_BENCH_LEAN_HOST_H

#include "host/host_interface.h"
#include "standin/mesh.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace bench {

class LeanHost {
public:
    // Builds the records of `mesh`. Throws std::invalid_argument when the mesh has maps of other
    // types than UV, two UV maps of one name, a per-polygon value of a polygon it does not have,
    // or a polygon that names a point that does not exist. `symmetryMode` is the answer of mode(1).
    explicit LeanHost(const standin::Mesh &mesh, int symmetryMode = 0);
    LeanHost(const LeanHost &) = delete;
    LeanHost &operator=(const LeanHost &) = delete;

    // Calls activate(version, lookup, MeshEditBegin, serverData) and returns its result.
    int activate(ActivateFunc *activate, int version, void *serverData = nullptr);

    // Every polygon's list and every per-polygon value back to those of construction, for a fresh
    // copy between runs.
    void restore();

    LWPntID pointId(standin::PointIndex index) const;
    LWPolID polygonId(standin::PolygonIndex index) const;

    // True when the host has as many polygons as `mesh` and each holds the list of `mesh`'s
    // polygon of the same index.
    bool holdsListsOf(const standin::Mesh &mesh) const;

    // The per-polygon values that UV map `map` (by its place in the mesh's UV maps) now holds.
    standin::FlatMap<standin::PointInPolygon, standin::UvValue> perPolygonValues(
        std::size_t map) const;

    // The polygons that the last done call's edit rewrote, in the order of its polPnts calls;
    // empty when that edit was dropped.
    std::vector<standin::PolygonIndex> lastEditOrder() const;

    int messagesShown() const { return messagesShown_; }
    int doneCalls() const { return doneCalls_; }
    EDError lastDoneCode() const { return lastDoneCode_; }

    struct Operations;  // the host's entry points, in lean_host.cpp

private:
    // One UV map's per-polygon values: each polygon heads a chain of its keys (its points with a
    // value in it, or that had one in an edit), which a module reads and writes polygon by
    // polygon, so that its lookups walk the polygons' heads in order rather than jump around.
    struct UvEntry {
        standin::PointIndex point;
        std::uint32_t next;  // entry number + 1 of the next key of the polygon, 0 at the end
        standin::UvValue value;
        bool held;  // false where the value was removed: the key stays in its chain
    };
    struct UvTable {
        std::string name;
        std::vector<std::uint32_t> firstOf;  // per polygon: entry number + 1 of its first key
        std::vector<UvEntry> entries;
        std::vector<std::uint32_t> initialFirstOf;  // both at construction
        std::vector<UvEntry> initialEntries;

        UvEntry *find(standin::PointIndex point, standin::PolygonIndex polygon);
        // The key's entry, made (without a value) where the key has none; valid until the next.
        UvEntry &entryOf(standin::PointIndex point, standin::PolygonIndex polygon);
    };
    // What a pntVPMap replaced: its map's entry, and whether and which value it held.
    struct ValueUndo {
        UvTable *map;
        std::uint32_t entry;
        standin::UvValue value;
        bool held;
    };

    UvTable *uvMapNamed(LWID type, const char *name);
    standin::PointIndex indexOf(LWPntID point) const;
    standin::PolygonIndex indexOf(LWPolID polygon) const;

    int symmetryMode_;
    int selectedCount_ = 0;
    std::set<std::string> surfaces_;  // the polygons' surface names, which records point into
    std::vector<EDPointInfo> points_;
    std::vector<EDPolygonInfo> polygons_;
    std::vector<LWPntID> lists_;         // the current lists; each polygon's `points` is its slot
    std::vector<LWPntID> initialLists_;  // the lists at construction
    // The edit's undo log: each polPnts' polygon, and the list it replaced, in call order.
    std::vector<EDPolygonInfo *> undoPolygons_;
    std::vector<LWPntID> undoLists_;
    std::vector<EDPolygonInfo *> lastEditPolygons_;  // the last kept edit's undo polygons
    std::vector<UvTable> uvMaps_;
    UvTable *currentMap_ = nullptr;      // the map pointVSet made current in the open edit
    std::vector<ValueUndo> undoValues_;  // in call order
    MeshEditOp edit_{};
    int messagesShown_ = 0;
    int doneCalls_ = 0;
    EDError lastDoneCode_ = EDERR_NONE;
};

}  // namespace bench

#endif
