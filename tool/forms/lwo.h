// LWO objects, in both forms the tool reads: reading one layer into the stand-in host's mesh,
// and writing the edited mesh back in the form it was read in.
//
// An LWO file is an IFF FORM (see iff.h) of type LWO2 (Modeler 6 to 2015, and what most other
// programs export) or LWO3 (what Modeler saves since its 2018 release). The geometry chunks of
// the two are the same, byte for byte; what differs is a short table in lwo.cpp. LWO3 nests
// surfaces, clips and envelopes as FORM chunks of their own, which the reader walks to check that
// each fits in its parent, and copies. An LWOB object (Modeler 5 and earlier) is refused with an
// error that says what it is.
//
// The reader checks the framing of every chunk and the contents of the chunks that make up the
// chosen layer: its PNTS, POLS, PTAG, VMAP and VMAD chunks, plus the file's TAGS. A problem is a
// FormatError that names the byte offset and the chunk; nothing is trusted before it is checked.
//
// What the mesh gets from the layer:
// - every point of its PNTS chunk, and every polygon of every POLS chunk, whatever its type
//   (FACE, PTCH, SUBD, CURV, ...), in file order; the type is kept in Polygon::type;
// - from PTAG chunks: SURF tags as the polygon's surface, PART tags as both its part and its
//   group (parts are the polygon groups of an LWO object; SMGP smoothing groups, COLR colours
//   and other tag types only ride along in the file);
// - every vertex map, of every type (TXUV, RGB, RGBA, NORM, WGHT, MNVW, PICK, ... and types of an
//   object's own) with the dimension its chunks give: VMAP values as per-point values, VMAD
//   values as per-polygon values. TXUV maps go to Mesh::uvMaps, the others to Mesh::otherMaps,
//   each numbered in the order in which its type and name first appear in the layer; the chunks
//   of one map must agree on its dimension. When one point and polygon has values in several
//   VMAD entries of a map, the last one read is the mesh's.
// The polygon indices of PTAG and VMAD entries count from the first polygon of the most recent
// POLS chunk of the layer, as LWO writers lay them out (one POLS chunk per polygon type).
//
// Writing starts from the bytes that were read and rewrites only what an edge spin can change:
// the chosen layer's POLS chunks whose point lists changed, and its VMAD chunks, of any type,
// whose per-polygon values changed (compared by their bits, so that a NaN is a value like any
// other). Every other chunk is copied byte for byte, so writing an unedited mesh gives the file
// that was read. A per-polygon value that no VMAD chunk of its map could hold gets a new VMAD
// chunk after its polygon's POLS chunk and the PTAG and VMAD chunks that follow it, preceded by
// an empty VMAD of each map numbered before its own that has not appeared by then. A per-polygon
// value applies to a polygon's own points only: the entries of a point that a rewritten polygon
// no longer holds are left out, and a VMAD chunk left without entries is left out with them
// where an earlier chunk of its map stays in the layer; otherwise it stays, without entries, so
// that every map keeps its name and first appears where it did, and the maps keep their order.
#ifndef TOLVANEX_TOOL_LWO_H
#define TOLVANEX_TOOL_LWO_H

#include "tool/files/output_stream.h"
#include "tool/forms/iff.h"
#include "tool/mesh_names.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvanex {

// The form an object was read in, and is written in.
enum class LwoForm { Lwo2, Lwo3 };

// "LWO2" or "LWO3".
const char *formName(LwoForm form);

// One POLS chunk of the chosen layer: which mesh polygons it holds.
struct LwoPolygonChunk {
    std::size_t chunk = 0;  // index into LwoObject::chunks
    PolygonIndex first = 0;
    std::uint32_t count = 0;
    std::uint32_t type = 0;
    std::vector<std::uint16_t> flags;  // the high six bits of each polygon's vertex count word
};

// One VMAD chunk of the chosen layer and its entries, in file order; their values are read where
// the file holds them.
struct LwoMapChunk {
    struct Entry {
        PointIndex point = 0;
        PolygonIndex polygon = 0;  // the mesh's polygon index, not the chunk-relative one
        std::size_t valueAt = 0;   // where its F4 components start in LwoObject::bytes
    };
    std::size_t chunk = 0;
    std::uint32_t type = 0;        // the map's type
    std::size_t map = 0;           // index into Mesh::uvMaps for TXUV, else Mesh::otherMaps
    std::size_t polygonChunk = 0;  // index into LwoObject::polygonChunks
    std::size_t headerLength = 0;  // type, dimension and padded name, copied when rewritten
    std::vector<Entry> entries;
};

// A layer as its LAYR chunk names it. Chunks of layer data before the first LAYR chunk form a
// layer numbered 0 without a name.
struct LwoLayer {
    LwoLayer() = default;
    LwoLayer(int number_, std::string name_, std::optional<int> parent_ = std::nullopt)
        : number(number_), name(std::move(name_)), parent(parent_) {}

    int number = 0;  // the LAYR number, from 0
    std::string name;
    // The LAYR number of the layer it hangs under in the hierarchy; none when the chunk ends
    // after the name or holds -1 (0xFFFF) there. Kept as the file has it, even when no layer has
    // that number.
    std::optional<int> parent;

    friend bool operator==(const LwoLayer &, const LwoLayer &) = default;
};

// The number Modeler shows for a layer: its LAYR number + 1.
int modelerLayerNumber(const LwoLayer &layer);
// The number Modeler shows for a layer's parent, if it has one.
std::optional<int> modelerParentNumber(const LwoLayer &layer);

struct LwoObject {
    LwoForm form = LwoForm::Lwo2;
    Bytes bytes;                   // the file as read
    std::vector<IffChunk> chunks;  // every chunk of the FORM, in order (not those nested in them)
    LwoLayer layer;                // the chosen layer
    std::vector<LwoLayer> layers;  // every layer, in file order
    Mesh mesh;                     // the chosen layer
    std::vector<LwoPolygonChunk> polygonChunks;
    std::vector<LwoMapChunk> mapChunks;
    // The maps, as (type, LwoMapChunk::map), that have a VMAP chunk in the layer, each with the
    // index in `chunks` of its first one.
    std::map<std::pair<std::uint32_t, std::size_t>, std::size_t> firstPointChunk;
};

// Reads an LWO2 or LWO3 file from its bytes. `layer` picks the layer as Modeler shows it: by its
// number (the LAYR number + 1) if a layer has that number, else by its name; without it, the first
// layer in the file is read. Throws FormatError for a malformed file, NotFound listing the
// layers' numbers and names when no layer is the one asked for.
LwoObject readLwo(Bytes bytes, const std::optional<std::string> &layer = std::nullopt);

// Reads each layer of the file of `object` (as readLwo read it) in turn, in file order, into
// `object`: its layer, mesh, polygon and map chunks become those of that layer, as readLwo would
// read them had it been chosen, and `each` is called with it. One layer's mesh is held at a time.
// Throws FormatError for a malformed layer, as readLwo does for the chosen one; `object` then
// holds no layer whole.
void readEveryLwoLayer(LwoObject &object, const std::function<void(const LwoObject &)> &each);

// The file of `object` with the chosen layer replaced by `edited`, which must be the object's
// mesh with only polygon point lists and per-polygon map values changed (as an edge spin changes
// them), in the object's form. Throws FormatError when `edited` differs in anything else or cannot
// be stored; what it appended to `out` by then is no file, and is to be thrown away.
void writeLwo(const LwoObject &object, const Mesh &edited, OutputStream &out);
// The same, as the bytes of the file.
Bytes writeLwo(const LwoObject &object, const Mesh &edited);

}  // namespace tolvanex

#endif
