// The stand-in host: an in-memory mesh behind the host interface of host/host_interface.h.
//
// It plays the host's part for tests, benchmarks and the command-line tool, and it is strict, so
// that a module passing its tests against it means something:
// - a polyInfo record stays readable until the next polyInfo call only, a pointInfo record until
//   the next pointInfo call only, a polyScan record during its callback only; after that the
//   record and its point array hold poison (and, in the sanitizer build, are freed);
// - polPnts changes the edit's working mesh at once; done(0) commits it, any other code drops it;
// - every edit operation must receive the open edit's `state`, and every identifier must be one
//   the host handed out; anything else is recorded as a fault and refused;
// - it can be told to fail in each of the ways listed in HostSettings;
// - its tables are those of the published interface of this build's level, filled in every field
//   (standin/host_tables.cpp): an operation the module must never call is a trap that records the
//   fault "called MeshEditOp.addTri" (or whichever it is) and answers 0 or null, and a level 6
//   edit table goes on past pntVPMap with more traps; its records are filled in every field as a
//   real host fills them (userData null, the layer's 1-based number, the polygon's surface name
//   and type, no vertex-map vector and no edges).
//
// Point and polygon identifiers are made from indices (Host::pointId, Host::polygonId); they are
// never null and fit 4-byte pointers. All of a host's state lives in its object, so many hosts can
// run side by side, one activation per thread at a time.
//
// The host's entry points (the lookup function, MeshEditBegin, the service and edit operations)
// work only while Host::activate runs on the calling thread: they find their host through the one
// thread-local pointer that activate sets. Called at any other time they print a diagnostic and
// abort the process, because there is no host to record the fault in and no sound answer to give.
#ifndef TOLVANEX_STANDIN_HOST_H
#define TOLVANEX_STANDIN_HOST_H

#include "host/host_interface.h"
#include "standin/mesh.h"
#include "standin/sanitized.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The sanitizer build frees every retired record, so that reading one is a use-after-free;
// elsewhere retired records are kept and poisoned.
#define STANDIN_FREE_RETIRED_RECORDS STANDIN_ADDRESS_SANITIZED

namespace standin {

// How the host answers, and where it is told to fail. Read at each call, so a test may change it
// between activations (or, for the per-polygon and per-point entries, during one).
struct HostSettings {
    int selectionMode = 1;  // the answer of mode(0); 1 = polygon selection
    int symmetryMode = 0;   // the answer of mode(1); 1 = symmetry on

    std::set<std::string> missingServices;  // lookups of these service names give null
    bool editBeginFails = false;            // MeshEditBegin gives null

    // A non-zero code makes polyScan return it after delivering polyScanFailAfter polygons
    // (all of them if there are fewer).
    EDError polyScanFailure = EDERR_NONE;
    std::size_t polyScanFailAfter = 0;

    std::set<PolygonIndex> polygonsWithoutRecord;  // polyInfo gives null for these
    std::set<PointIndex> pointsWithoutRecord;      // pointInfo gives null for these

    bool allMapNamesNull = false;         // vmapName gives null for every map of every type ...
    std::set<int> nullMapNames;           // ... or for these indices of UV maps
    std::optional<int> reportedMapCount;  // numVMaps(TXUV) gives this instead of the real count

    // Answers about the map list and the maps of other types than UV, in place of the truth.
    std::optional<int> reportedListLength;                 // numVMaps(0)
    std::map<int, LWID> listTypeAnswers;                   // vmapType(i), for these entries i
    std::map<LWID, int> reportedTypeCounts;                // numVMaps(type), for these types
    std::map<std::pair<LWID, int>, int> dimensionAnswers;  // vmapDim(type, k)
    std::set<std::pair<LWID, int>> nullTypedMapNames;      // vmapName(type, k) gives null
    // vmapName(type, k) gives NAME_OF_NO_MAP and vmapDim(type, k) 1 (unless dimensionAnswers
    // says otherwise): the calls that follow with that name find no map (pointVSet null,
    // pointVPGet 0, pntVPMap EDERR_BADVMAP), as the host's own answer, not a fault.
    std::set<std::pair<LWID, int>> namesOfNoMap;

    // Hostile records of polyInfo (polyScan records stay truthful). An overridden numPnts larger
    // than the polygon comes with an array of that many entries (at most 65536), the extra ones
    // identifiers of no point, so that only the module's own handling of the count is under test.
    std::map<PolygonIndex, int> pointCountOverrides;
    std::set<PolygonIndex> polygonsWithNullPoints;  // polyInfo's record has points = null

    bool logCalls = false;  // keep a readable line per host call (slow; off for benchmarks)
};

// An error message the module showed through "Info Messages 2".
struct ShownMessage {
    std::string text;
    std::optional<std::string> secondText;  // empty when the module passed null

    friend bool operator==(const ShownMessage &, const ShownMessage &) = default;
};

// Calls received, per entry point. Always counted, at the cost of an increment.
struct CallCounts {
    std::uint64_t lookup = 0;
    std::uint64_t meshEditBegin = 0;
    std::uint64_t done = 0;
    std::uint64_t polyCount = 0;
    std::uint64_t polyScan = 0;
    std::uint64_t scanCallbacks = 0;  // polygons delivered to polyScan callbacks
    std::uint64_t pointInfo = 0;
    std::uint64_t polyInfo = 0;
    std::uint64_t polPnts = 0;
    std::uint64_t pointVSet = 0;
    std::uint64_t pointVPGet = 0;
    std::uint64_t pntVPMap = 0;
    std::uint64_t messages = 0;  // error messages
    std::uint64_t mode = 0;
    std::uint64_t numVMaps = 0;
    std::uint64_t vmapName = 0;
    std::uint64_t vmapDim = 0;
    std::uint64_t vmapType = 0;
};

// What pointVSet was handed as its map handle, over all calls.
struct UvHandleStats {
    std::uint64_t passedNull = 0;
    // The handle this host returned for the same map earlier in the same edit.
    std::uint64_t passedMatching = 0;
    // Anything else: a handle of another map, one from an earlier edit, or one never returned.
    std::uint64_t passedOther = 0;
};

// The name vmapName gives for the maps of HostSettings::namesOfNoMap.
inline constexpr const char *NAME_OF_NO_MAP = "(no such map)";

// What a host's committed edits replaced, from its construction on: each rewritten polygon's
// point list and each changed per-polygon value as they were before the first edit that changed
// them. Put back into the host's mesh (or a copy of it), they give the mesh the host was given, so
// that a caller can move its mesh into the host and still compare before with after, without the
// host holding two meshes while the module runs.
struct ReplacedByEdits {
    struct List {
        PolygonIndex polygon;
        std::uint32_t size;  // its points in `points`, after those of the lists before it
    };
    struct Value {
        std::uint32_t map;  // position in the host's map list: the UV maps, then the others
        PointIndex point;
        PolygonIndex polygon;
        bool had;  // whether there was a value; its components are then next in `components`
    };
    std::vector<List> lists;  // in order of polygon
    std::vector<PointIndex> points;
    std::vector<Value> values;      // in order of map, point, polygon
    std::vector<float> components;  // of the values that were, each of its map's dimension

    bool empty() const { return lists.empty() && values.empty(); }
    // Puts back into `mesh`, the host's mesh or a copy of it, each list and value the edits
    // replaced; every other part of the mesh stays as it is. The record is used up: the lists go
    // once put back, so that they are not held beside the values being put back.
    void restoreIn(Mesh &mesh) &&;
};

struct HostState;

class Host {
public:
    // Takes `mesh` as the committed mesh (move it in: the host needs no copy of its own). Throws
    // std::invalid_argument when a polygon names a point that does not exist, two maps of one type
    // share a name, a map of another type than UV is unsound (vertexMapProblem), or the mesh is too
    // large for identifiers of 4-byte pointers.
    explicit Host(Mesh mesh, HostSettings settings = {});
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    // Activates a module's server as the host does: makes this host the one the entry points
    // reach on this thread, calls activate(version, lookup, MeshEditBegin, serverData) and
    // returns its result. An edit still open afterwards is a fault; it is dropped.
    int activate(ActivateFunc *activate, int version, void *serverData = nullptr);

    // Runs `body` in place of a module's activation function, with the host's lookup function
    // and MeshEditBegin, for tests that drive parts of the module directly. Returns its result.
    int runInActivation(const std::function<int(GlobalFunc *, MeshEditBegin *)> &body);

    HostSettings &settings();
    const HostSettings &settings() const;

    const Mesh &mesh() const;  // the committed mesh
    // What the committed edits replaced, since construction or the last call of this: restoreIn
    // applied to a copy of mesh() gives back the mesh as it was then. Edits ended with another
    // code than 0 add nothing. The host's record is empty afterwards, its memory given back.
    ReplacedByEdits takeReplacedByEdits();
    bool editOpen() const;

    // What happened, from construction or the last clearObservations on.
    const std::vector<std::string> &faults() const;  // tests expect it empty
    const std::vector<ShownMessage> &messages() const;
    const std::vector<EDError> &doneCodes() const;
    const CallCounts &callCounts() const;
    const UvHandleStats &uvHandleStats() const;
    // One line per host call, in order, when settings().logCalls is on; empty otherwise.
    const std::vector<std::string> &callLog() const;
    // The lines of callLog that change the mesh (polPnts and pntVPMap), in order.
    std::vector<std::string> meshChangingCalls() const;
    // polPnts calls per polygon index in the latest edit (empty before the first edit).
    const std::vector<std::uint32_t> &polPntsCallsPerPolygon() const;
    void clearObservations();

    static LWPntID pointId(PointIndex index);
    static LWPolID polygonId(PolygonIndex index);
    // The index an identifier stands for, or nothing when it is not one of this mesh's.
    std::optional<PointIndex> pointIndex(LWPntID id) const;
    std::optional<PolygonIndex> polygonIndex(LWPolID id) const;

private:
    std::unique_ptr<HostState> state_;
};

}  // namespace standin

#endif
