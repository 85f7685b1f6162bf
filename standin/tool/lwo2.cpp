/*
 * Parses the bytes of an LWO2 object into a mesh for one layer, and builds the bytes of the file
 * again from that object and an edited mesh. Reading goes from the frame to the chunk list, then
 * to the layer spans, and LayerReader walks the chosen span in file order, because indices refer
 * back to the points and polygons already read. The object keeps the bytes, the chunk list and
 * records of the POLS and VMAD chunks beside the mesh; writing needs them to decide chunk by chunk
 * what to copy, rebuild, drop or add. Polygon indices are relative to a POLS chunk in the file and
 * absolute in the mesh, and are converted at the edges. Failures are exceptions, so a half-read
 * object is not returned.
 */
#include "standin/tool/lwo2.h"

#include "standin/tool/errors.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

namespace standin::tool {

namespace {

// Packs four characters big-endian, so that an identifier compares directly with what loadU4
// reads: "FORM" gives 0x464F524D. The array length of 5 admits only four-character literals and
// their NUL, and the casts to std::uint8_t keep a negative char from spreading its sign bit over
// the other bytes.
constexpr std::uint32_t makeId(const char (&text)[5]) {
    return (std::uint32_t(std::uint8_t(text[0])) << 24) |
           (std::uint32_t(std::uint8_t(text[1])) << 16) |
           (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}

constexpr std::uint32_t ID_FORM = makeId("FORM");
constexpr std::uint32_t ID_LWO2 = makeId("LWO2");
constexpr std::uint32_t ID_LWOB = makeId("LWOB");
constexpr std::uint32_t ID_LAYR = makeId("LAYR");
constexpr std::uint32_t ID_PNTS = makeId("PNTS");
constexpr std::uint32_t ID_POLS = makeId("POLS");
constexpr std::uint32_t ID_PTAG = makeId("PTAG");
constexpr std::uint32_t ID_TAGS = makeId("TAGS");
constexpr std::uint32_t ID_VMAP = makeId("VMAP");
constexpr std::uint32_t ID_VMAD = makeId("VMAD");
constexpr std::uint32_t ID_BBOX = makeId("BBOX");
constexpr std::uint32_t ID_SURF = makeId("SURF");
constexpr std::uint32_t ID_PART = makeId("PART");
constexpr std::uint32_t ID_TXUV = makeId("TXUV");

constexpr std::size_t FORM_HEADER = 12;            // "FORM", size, "LWO2"
constexpr std::size_t CHUNK_HEADER = 8;            // identifier, size
constexpr std::uint32_t MAX_VERTEX_COUNT = 0x3FF;  // the low ten bits of a polygon's count word
constexpr std::uint32_t MAX_VX = 0xFFFFFF;         // the largest index a VX can hold

// Does no bounds check of its own: `at` and the byte after it must lie inside `bytes`.
// Cursor::need establishes that before each call.
std::uint16_t loadU2(const Bytes &bytes, std::size_t at) {
    return std::uint16_t((bytes[at] << 8) | bytes[at + 1]);
}

// Needs four bytes from `at` on. The frame reader compares sizes before it calls this, and Cursor
// calls it only after need().
std::uint32_t loadU4(const Bytes &bytes, std::size_t at) {
    return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) |
           (std::uint32_t(bytes[at + 2]) << 8) | std::uint32_t(bytes[at + 3]);
}

// Space counts as an identifier character, since identifiers shorter than four letters are padded
// with spaces.
bool isIdCharacter(std::uint8_t c) { return c >= 0x20 && c <= 0x7E; }

std::string chunkPlace(const Lwo2Chunk &chunk) {
    return idText(chunk.id) + " chunk at byte " + std::to_string(chunk.offset);
}

[[noreturn]] void failAt(std::size_t offset, const std::string &text) {
    throw FormatError("byte " + std::to_string(offset) + ": " + text);
}

// Reads the big-endian values of one chunk's data, checking every read against the chunk's end,
// so that a wrong length inside a chunk is reported where it happens.
class Cursor {
public:
    // Holds references to both arguments, so they must outlive the cursor. The range covers the
    // data without the header or the pad byte: a chunk at byte 12 of size 24 is read from 20 up to
    // 44. readFrame has already checked that this range lies in the file, so the cursor has to
    // compare with the chunk's end only.
    Cursor(const Bytes &bytes, const Lwo2Chunk &chunk)
        : bytes_(bytes),
          chunk_(chunk),
          position_(chunk.offset + CHUNK_HEADER),
          end_(position_ + chunk.size) {}

    // Loops that read entries until this is true accept an empty list, and a last entry that is
    // cut short fails inside the read that crosses the end.
    bool atEnd() const { return position_ >= end_; }
    std::size_t position() const { return position_; }

    // Takes the place of the fault as an argument, because a caller often finds a bad value only
    // after the cursor has moved past it.
    [[noreturn]] void fail(std::size_t at, const std::string &text) const {
        throw FormatError("byte " + std::to_string(at) + " (" + chunkPlace(chunk_) + "): " + text);
    }

    std::uint16_t u2(const char *what) {
        need(2, what);
        const std::uint16_t value = loadU2(bytes_, position_);
        position_ += 2;
        return value;
    }

    std::uint32_t u4(const char *what) {
        need(4, what);
        const std::uint32_t value = loadU4(bytes_, position_);
        position_ += 4;
        return value;
    }

    // Reinterprets the four bytes instead of converting a number, so special values such as NaN
    // are taken as they are.
    float f4(const char *what) { return std::bit_cast<float>(u4(what)); }

    // A variable-length index: two bytes below 0xFF00, else four bytes whose first is 0xFF.
    std::uint32_t vx(const char *what) {
        // One byte must be there before its value can choose the form; u4 or u2 then checks the
        // full length. In the long form the mask removes the 0xFF marker: FF 01 00 00 gives
        // 0x010000, while 01 00 gives 0x0100.
        need(1, what);
        if (bytes_[position_] == 0xFF) return u4(what) & MAX_VX;
        return u2(what);
    }

    // A NUL-terminated string, padded with a second NUL to an even length.
    std::string s0(const char *what) {
        // The search stops at the end of the chunk, so a missing NUL cannot run on into the next
        // one. "UV" takes 3 bytes with its NUL and a pad byte makes 4; "UVs" fills 4 without one;
        // an empty string takes 2.
        const std::size_t start = position_;
        const auto first = bytes_.begin() + std::ptrdiff_t(start);
        const auto last = bytes_.begin() + std::ptrdiff_t(end_);
        const auto nul = std::find(first, last, std::uint8_t{0});
        if (nul == last) fail(start, std::string(what) + " has no terminating NUL in the chunk");
        std::string text(first, nul);
        const std::size_t length = text.size() + 1;
        position_ = start + length + (length & 1);
        // Checked after the move, since a chunk may end right behind the NUL of a string that
        // still needs its pad. Throwing here keeps position_ from staying beyond end_.
        if (position_ > end_) fail(start, std::string(what) + " lacks its pad byte");
        return text;
    }

    void skip(std::size_t count, const char *what) {
        need(count, what);
        position_ += count;
    }

private:
    void need(std::size_t count, const char *what) const {
        // Compares the bytes left with `count` instead of adding `count` to the position, so a
        // large count cannot wrap around. The first test protects the subtraction in the second.
        if (position_ > end_ || end_ - position_ < count) {
            fail(position_, std::string("the chunk ends inside ") + what);
        }
    }

    const Bytes &bytes_;
    const Lwo2Chunk &chunk_;
    std::size_t position_;
    std::size_t end_;
};

// The frame of the file: FORM header and chunk list, each chunk inside the FORM.
std::vector<Lwo2Chunk> readFrame(const Bytes &bytes) {
    // The two size tests come first because the loads at bytes 0, 4 and 8 are unchecked and need
    // all 12 header bytes.
    if (bytes.empty()) throw FormatError("empty file; an LWO2 object starts with \"FORM\"");
    if (bytes.size() < FORM_HEADER) {
        throw FormatError("only " + std::to_string(bytes.size()) +
                          " bytes, too few for the 12-byte FORM header of an LWO2 object");
    }
    const std::uint32_t form = loadU4(bytes, 0);
    if (form != ID_FORM) {
        failAt(0, "not an LWO2 object: it starts with " + idText(form) + ", not FORM");
    }
    const std::uint32_t type = loadU4(bytes, 8);
    if (type == ID_LWOB) {
        failAt(8, "an LWOB object (the older object format); only LWO2 objects are read");
    }
    if (type != ID_LWO2) failAt(8, "a FORM of type " + idText(type) + ", not LWO2");
    // The FORM size leaves out the first 8 bytes. Adding them in 64 bits keeps a size near
    // 0xFFFFFFFF from wrapping to a small number that would pass the tests below.
    const std::uint64_t formEnd = std::uint64_t(loadU4(bytes, 4)) + 8;
    if (formEnd < FORM_HEADER) failAt(4, "the FORM size is too small to hold its type");
    if (formEnd > bytes.size()) {
        failAt(4, "the FORM claims " + std::to_string(formEnd) + " bytes, but the file has " +
                      std::to_string(bytes.size()) + " (truncated file?)");
    }
    // The FORM must fill the file exactly. With this, the 12-byte header and the listed chunks
    // account for every byte, and the writer can rebuild the file from them.
    if (formEnd < bytes.size()) {
        failAt(std::size_t(formEnd),
               std::to_string(bytes.size() - formEnd) + " bytes after the end of the FORM");
    }

    std::vector<Lwo2Chunk> chunks;
    std::size_t position = FORM_HEADER;
    const std::size_t end = std::size_t(formEnd);
    while (position < end) {
        // Guarantees the 8 bytes that the identifier and size are loaded from, and keeps the
        // subtraction for `room` from going below zero.
        if (end - position < CHUNK_HEADER) {
            failAt(position, std::to_string(end - position) +
                                 " bytes left, too few for a chunk header (truncated file?)");
        }
        Lwo2Chunk chunk;
        chunk.offset = position;
        chunk.id = loadU4(bytes, position);
        chunk.size = loadU4(bytes, position + 4);
        // The identifier is tested before the size: when an earlier wrong size has put the
        // position in the middle of other data, the message tells of that and not of a meaningless
        // length.
        if (!std::all_of(bytes.begin() + std::ptrdiff_t(position),
                         bytes.begin() + std::ptrdiff_t(position + 4), isIdCharacter)) {
            failAt(position, "no chunk identifier here (" + idText(chunk.id) + "); corrupt file?");
        }
        const std::size_t room = end - position - CHUNK_HEADER;
        if (chunk.size > room) {
            failAt(position, idText(chunk.id) + " chunk claims " + std::to_string(chunk.size) +
                                 " bytes, but only " + std::to_string(room) +
                                 " are left in the file (truncated file?)");
        }
        // Chunks start at even distances, so a size of 5 takes up 6 bytes. The size stored in the
        // chunk stays 5; whoever copies the chunk has to add the pad again.
        const std::size_t padded = std::size_t(chunk.size) + (chunk.size & 1);
        if (padded > room) {
            failAt(position, idText(chunk.id) + " chunk of odd size " + std::to_string(chunk.size) +
                                 " lacks its pad byte");
        }
        chunks.push_back(chunk);
        position += CHUNK_HEADER + padded;
    }
    return chunks;
}

// Decides which chunks can open the unnamed layer 0 when no LAYR came before them. TAGS or surface
// chunks at the start of a file do not open one.
bool belongsToLayer(std::uint32_t id) {
    return id == ID_PNTS || id == ID_POLS || id == ID_PTAG || id == ID_VMAP || id == ID_VMAD ||
           id == ID_BBOX;
}

// A half-open range of chunk indices. The last layer reaches to the end of the file, so its range
// may include chunks that are no layer data; LayerReader passes over those by their identifiers.
struct LayerSpan {
    Lwo2Layer layer;
    std::size_t first = 0;  // index of its LAYR chunk, or of its first chunk without one
    std::size_t end = 0;    // one past its last chunk
};

// The layers in file order. Chunks of layer data before the first LAYR form a layer numbered 0.
std::vector<LayerSpan> findLayers(const Bytes &bytes, const std::vector<Lwo2Chunk> &chunks) {
    std::vector<LayerSpan> layers;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        if (chunks[k].id == ID_LAYR) {
            Cursor cursor(bytes, chunks[k]);
            LayerSpan layer;
            layer.layer.number = cursor.u2("the layer number");
            cursor.u2("the layer flags");
            // The pivot is passed over only to reach the name. What may follow the name in the
            // chunk is left unread, and stays in the file since LAYR chunks are copied whole.
            cursor.skip(12, "the layer pivot");
            layer.layer.name = cursor.s0("the layer name");
            layer.first = k;
            layers.push_back(layer);
        } else if (layers.empty() && belongsToLayer(chunks[k].id)) {
            layers.push_back(LayerSpan{{0, ""}, k, 0});
        }
    }
    // A second pass, because the end of a layer is known only when the start of the next one is.
    for (std::size_t l = 0; l < layers.size(); ++l) {
        layers[l].end = l + 1 < layers.size() ? layers[l + 1].first : chunks.size();
    }
    return layers;
}

// Joins the strings of all TAGS chunks of the file, wherever they stand, into one list. A PTAG
// index counts through that list, so the order must stay that of the file.
std::vector<std::string> readTags(const Bytes &bytes, const std::vector<Lwo2Chunk> &chunks) {
    std::vector<std::string> tags;
    for (const Lwo2Chunk &chunk : chunks) {
        if (chunk.id != ID_TAGS) continue;
        Cursor cursor(bytes, chunk);
        while (!cursor.atEnd()) tags.push_back(cursor.s0("a tag"));
    }
    return tags;
}

// The layer that `wanted` names as Modeler shows layers: by its number (the LAYR number + 1)
// or, failing that, by its name. Throws NotFound listing the layers.
const LayerSpan &chooseLayer(const std::vector<LayerSpan> &layers, const std::string &wanted) {
    // At most six digits keeps std::stoi within the range of int, and is enough: a LAYR number has
    // 16 bits, so the largest number shown is 65536. Longer digit strings are still tried as
    // names.
    const bool digits = !wanted.empty() && wanted.size() <= 6 &&
                        std::all_of(wanted.begin(), wanted.end(),
                                    [](unsigned char c) { return std::isdigit(c) != 0; });
    if (digits) {
        // Numbers go before names, so with layers numbered 1 and 2, the second named "1", asking
        // for "1" gives the first.
        for (const LayerSpan &span : layers) {
            if (modelerLayerNumber(span.layer) == std::stoi(wanted)) return span;
        }
    }
    for (const LayerSpan &span : layers) {
        if (span.layer.name == wanted) return span;
    }
    // Listed as Modeler lists them, by number.
    std::vector<Lwo2Layer> sorted;
    for (const LayerSpan &span : layers) sorted.push_back(span.layer);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Lwo2Layer &a, const Lwo2Layer &b) { return a.number < b.number; });
    std::string known;
    for (const Lwo2Layer &each : sorted) {
        known += (known.empty() ? "" : ", ") + std::to_string(modelerLayerNumber(each)) + " \"" +
                 each.name + "\"";
    }
    throw NotFound("no layer has that number or name; the layers are " + known);
}

// Reads the chunks of one layer into `object`.
class LayerReader {
public:
    // `object` needs its bytes and chunk list filled in already. The mesh is an alias of the
    // object's own, and the tags are held by reference, so both arguments must live until read()
    // returns.
    LayerReader(Lwo2Object &object, const std::vector<std::string> &tags)
        : object_(object), mesh_(object.mesh), tags_(tags) {}

    // Goes strictly forward, because the helpers check each index against what has been read so
    // far: a polygon corner before the PNTS chunk fails, and tag and map entries refer to the
    // latest POLS chunk.
    void read(const LayerSpan &layer) {
        for (std::size_t k = layer.first; k < layer.end; ++k) {
            const Lwo2Chunk &chunk = object_.chunks[k];
            if (chunk.id == ID_PNTS) readPoints(k);
            if (chunk.id == ID_POLS) readPolygons(k);
            if (chunk.id == ID_PTAG) readPolygonTags(k);
            if (chunk.id == ID_VMAP) readPointMap(k);
            if (chunk.id == ID_VMAD) readPolygonMap(k);
        }
        // Runs after the last chunk, so errors in the layout of chunks are reported ahead of tag
        // indices that are out of range.
        resolveTags();
    }

private:
    // A tag index waiting for resolveTags. The polygon is already the mesh's index; the offset and
    // chunk are kept so that a late error can still name the place of the value.
    struct PendingTag {
        PolygonIndex polygon;
        bool surface;  // SURF, else PART
        std::uint16_t tag;
        std::size_t offset;
        std::size_t chunk;
    };

    const Lwo2Chunk &chunk(std::size_t k) const { return object_.chunks[k]; }

    void readPoints(std::size_t k) {
        Cursor cursor(object_.bytes, chunk(k));
        // Point indices have no marker for which PNTS chunk they mean, so a second list would make
        // them ambiguous.
        if (pointsSeen_) cursor.fail(chunk(k).offset, "a second PNTS chunk in the layer");
        pointsSeen_ = true;
        if (chunk(k).size % 12 != 0) {
            cursor.fail(chunk(k).offset, "its size " + std::to_string(chunk(k).size) +
                                             " is no multiple of 12 (three F4 per point)");
        }
        // Indices run from 0 to 0xFFFFFF, which makes 0x1000000 points the most that can be named.
        if (chunk(k).size / 12 > MAX_VX + 1) {
            cursor.fail(chunk(k).offset, "more points than an LWO2 index can name");
        }
        mesh_.points.reserve(chunk(k).size / 12);
        while (!cursor.atEnd()) {
            Point point;
            // The file's 32-bit floats are widened to double, which loses nothing.
            for (double &coordinate : point.position) coordinate = cursor.f4("a point");
            mesh_.points.push_back(point);
        }
    }

    // Notes the position before the read so that an error points at the index itself. Every index
    // returned can be used on mesh_.points without a further test.
    PointIndex pointIndex(Cursor &cursor, const char *what) {
        const std::size_t at = cursor.position();
        const std::uint32_t index = cursor.vx(what);
        if (index >= mesh_.points.size()) {
            cursor.fail(at, std::string(what) + " names point " + std::to_string(index) +
                                ", but the layer has " + std::to_string(mesh_.points.size()) +
                                " points");
        }
        return index;
    }

    // A polygon index relative to the most recent POLS chunk, turned into the mesh's index.
    PolygonIndex polygonIndex(Cursor &cursor, const char *what) {
        const std::size_t at = cursor.position();
        const std::uint32_t index = cursor.vx(what);
        const Lwo2PolygonChunk &polygons = object_.polygonChunks.back();
        if (index >= polygons.count) {
            cursor.fail(at, std::string(what) + " names polygon " + std::to_string(index) +
                                ", but the POLS chunk before it holds " +
                                std::to_string(polygons.count) + " polygons");
        }
        return polygons.first + index;
    }

    void needPolygonChunk(Cursor &cursor, std::size_t k) const {
        if (object_.polygonChunks.empty()) {
            cursor.fail(chunk(k).offset, "no POLS chunk before it in the layer");
        }
    }

    // The record is added only after the whole chunk is read, with the count taken from how far
    // the mesh grew. Each chunk's polygons thus form one unbroken run in the mesh, and the runs
    // together cover all polygons, which writeLwo2 relies on to find a polygon's chunk.
    void readPolygons(std::size_t k) {
        Cursor cursor(object_.bytes, chunk(k));
        Lwo2PolygonChunk polygons;
        polygons.chunk = k;
        polygons.first = PolygonIndex(mesh_.polygons.size());
        polygons.type = cursor.u4("the polygon type");
        while (!cursor.atEnd()) {
            const std::uint16_t word = cursor.u2("a polygon's vertex count");
            Polygon polygon;
            polygon.type = polygons.type;
            // The word holds two values: 0x0404 means 4 corners with flags 1. A count of 0 is
            // accepted and gives a polygon without points.
            const std::uint32_t count = word & MAX_VERTEX_COUNT;
            polygon.points.reserve(count);
            for (std::uint32_t v = 0; v < count; ++v) {
                polygon.points.push_back(pointIndex(cursor, "a polygon corner"));
            }
            // Pushed once per polygon, so flags[p] belongs to mesh polygon first + p. The writer
            // needs the flags to put the count word together again.
            polygons.flags.push_back(std::uint16_t(word >> 10));
            mesh_.polygons.push_back(std::move(polygon));
        }
        polygons.count = std::uint32_t(mesh_.polygons.size() - polygons.first);
        object_.polygonChunks.push_back(std::move(polygons));
    }

    void readPolygonTags(std::size_t k) {
        Cursor cursor(object_.bytes, chunk(k));
        needPolygonChunk(cursor, k);
        const std::uint32_t type = cursor.u4("the tag type");
        while (!cursor.atEnd()) {
            const PolygonIndex polygon = polygonIndex(cursor, "a polygon tag");
            const std::size_t at = cursor.position();
            const std::uint16_t tag = cursor.u2("a polygon tag");
            // Entries of other tag types are still read, so their polygon indices and lengths are
            // checked, but nothing of them is kept.
            if (type == ID_SURF || type == ID_PART) {
                pendingTags_.push_back({polygon, type == ID_SURF, tag, at, k});
            }
        }
    }

    // The header of a VMAP or VMAD chunk: its type, dimension and name.
    struct MapHeader {
        std::uint32_t type = 0;
        std::uint16_t dimension = 0;
        std::string name;
        std::size_t length = 0;
    };

    MapHeader readMapHeader(Cursor &cursor, std::size_t k) {
        MapHeader header;
        header.type = cursor.u4("the map type");
        const std::size_t dimensionAt = cursor.position();
        header.dimension = cursor.u2("the map dimension");
        header.name = cursor.s0("the map name");
        header.length = cursor.position() - chunk(k).offset - CHUNK_HEADER;
        // UV entries are read as exactly two floats; another dimension would put every following
        // entry out of step.
        if (header.type == ID_TXUV && header.dimension != 2) {
            cursor.fail(dimensionAt, "UV map \"" + header.name + "\" of dimension " +
                                         std::to_string(header.dimension) + " (2 expected)");
        }
        if (header.type == 0) cursor.fail(dimensionAt - 4, "a vertex map of type 0");
        return header;
    }

    // The map of the header's type and name: its index in Mesh::uvMaps for a UV map, else in
    // Mesh::otherMaps. A map's VMAP and VMAD chunks must agree on its dimension.
    std::size_t mapNamed(const MapHeader &header, const Cursor &cursor, std::size_t k) {
        const std::pair key{header.type, header.name};
        const auto found = mapIndex_.find(key);
        if (found != mapIndex_.end()) {
            // UV maps need no comparison, as readMapHeader lets only dimension 2 through.
            if (header.type != ID_TXUV &&
                mesh_.otherMaps[found->second].dimension != header.dimension) {
                // Points at the dimension field, which follows the 8-byte chunk header and the
                // 4-byte type.
                cursor.fail(chunk(k).offset + CHUNK_HEADER + 4,
                            idText(header.type) + " map \"" + header.name + "\" of dimension " +
                                std::to_string(header.dimension) + ", but of dimension " +
                                std::to_string(mesh_.otherMaps[found->second].dimension) +
                                " in an earlier chunk");
            }
            return found->second;
        }
        std::size_t index;
        if (header.type == ID_TXUV) {
            mesh_.uvMaps.push_back(UvMap{header.name, {}, {}});
            index = mesh_.uvMaps.size() - 1;
        } else {
            mesh_.otherMaps.push_back(
                VertexMap{header.type, header.name, header.dimension, {}, {}});
            index = mesh_.otherMaps.size() - 1;
        }
        mapIndex_.emplace(key, index);
        return index;
    }

    UvValue uvValue(Cursor &cursor) {
        const float u = cursor.f4("a UV value");
        const float v = cursor.f4("a UV value");
        return {u, v};
    }

    // With dimension 0 the value is empty and no bytes are read: an entry is then just its
    // indices.
    MapValue mapValue(Cursor &cursor, std::uint16_t dimension) {
        MapValue value(dimension);
        for (float &component : value) component = cursor.f4("a map value");
        return value;
    }

    void readPointMap(std::size_t k) {
        Cursor cursor(object_.bytes, chunk(k));
        const MapHeader header = readMapHeader(cursor, k);
        const std::size_t map = mapNamed(header, cursor, k);
        // Recorded even when the chunk has no entries, because the writer asks only whether some
        // VMAP chunk keeps the map's type and name in the file.
        object_.mapsWithPointChunks.insert({header.type, map});
        while (!cursor.atEnd()) {
            const PointIndex point = pointIndex(cursor, "a map entry");
            if (header.type == ID_TXUV) {
                // Assignment, so a point listed twice ends up with its later value.
                mesh_.uvMaps[map].perPoint[point] = uvValue(cursor);
            } else {
                mesh_.otherMaps[map].perPoint[point] = mapValue(cursor, header.dimension);
            }
        }
    }

    // Stores each value twice on purpose: the mesh keeps one value per point and polygon, the
    // chunk record keeps every entry in file order. From the record the writer can tell which
    // chunk a value came from and whether that chunk changed.
    void readPolygonMap(std::size_t k) {
        Cursor cursor(object_.bytes, chunk(k));
        const MapHeader header = readMapHeader(cursor, k);
        // Must come before the first polygonIndex call and before the index below is computed,
        // since with no POLS chunk size() - 1 would wrap around.
        needPolygonChunk(cursor, k);
        Lwo2MapChunk mapChunk;
        mapChunk.chunk = k;
        mapChunk.type = header.type;
        mapChunk.map = mapNamed(header, cursor, k);
        mapChunk.polygonChunk = object_.polygonChunks.size() - 1;
        mapChunk.headerLength = header.length;
        while (!cursor.atEnd()) {
            const PointIndex point = pointIndex(cursor, "a map entry");
            const PolygonIndex polygon = polygonIndex(cursor, "a map entry");
            if (header.type == ID_TXUV) {
                const UvValue value = uvValue(cursor);
                mesh_.uvMaps[mapChunk.map].perPolygon[{point, polygon}] = value;
                mapChunk.entries.push_back({point, polygon, {value[0], value[1]}});
            } else {
                MapValue value = mapValue(cursor, header.dimension);
                mesh_.otherMaps[mapChunk.map].perPolygon[{point, polygon}] = value;
                mapChunk.entries.push_back({point, polygon, std::move(value)});
            }
        }
        object_.mapChunks.push_back(std::move(mapChunk));
    }

    // Works through the tags in the order read, so the last SURF or PART tag of a polygon wins.
    // Polygon indices were checked when the entries were read; only the tag index is still open.
    void resolveTags() {
        for (const PendingTag &pending : pendingTags_) {
            if (pending.tag >= tags_.size()) {
                Cursor(object_.bytes, chunk(pending.chunk))
                    .fail(pending.offset, "tag index " + std::to_string(pending.tag) +
                                              ", but the TAGS chunks hold " +
                                              std::to_string(tags_.size()) + " tags");
            }
            Polygon &polygon = mesh_.polygons[pending.polygon];
            if (pending.surface) {
                polygon.surface = tags_[pending.tag];
            } else {
                polygon.part = tags_[pending.tag];
                polygon.group = tags_[pending.tag];
            }
        }
    }

    Lwo2Object &object_;
    Mesh &mesh_;
    const std::vector<std::string> &tags_;
    bool pointsSeen_ = false;
    // Lives as long as the reader, that is for one layer, so maps of the same name in other layers
    // do not mix with these.
    std::map<std::pair<std::uint32_t, std::string>, std::size_t> mapIndex_;  // (type, name)
    std::vector<PendingTag> pendingTags_;
};

// ---- Writing ---------------------------------------------------------------------------------

void appendU2(Bytes &out, std::uint32_t value) {
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value));
}

void appendU4(Bytes &out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

// The inverse of Cursor::vx. From 0xFF00 on the short form would begin with the 0xFF marker, so
// the long form is needed even though two bytes could hold the number: 0xFEFF becomes FE FF, and
// 0xFF00 becomes FF 00 FF 00.
void appendVx(Bytes &out, std::uint32_t value) {
    if (value > MAX_VX) throw FormatError("index " + std::to_string(value) + " too large for LWO2");
    if (value < 0xFF00) {
        appendU2(out, value);
    } else {
        appendU4(out, 0xFF000000u | value);
    }
}

void appendF4(Bytes &out, float value) { appendU4(out, std::bit_cast<std::uint32_t>(value)); }

// The size field gets the length without the pad byte, as the frame reader expects: 5 bytes of
// data give a size of 5 and 14 bytes in all. The limit also leaves room for the pad in 32 bits.
void appendChunk(Bytes &out, std::uint32_t id, const Bytes &data) {
    if (data.size() > 0xFFFFFFFFu - 1) throw FormatError(idText(id) + " chunk too large to write");
    appendU4(out, id);
    appendU4(out, std::uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1) out.push_back(0);
}

// Order counts as well as content. Values are compared as bytes, so a NaN equals the same NaN,
// while 0.0 and -0.0 differ.
bool sameEntries(const std::vector<Lwo2MapChunk::Entry> &a,
                 const std::vector<Lwo2MapChunk::Entry> &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto &x, const auto &y) {
        return x.point == y.point && x.polygon == y.polygon && x.value.size() == y.value.size() &&
               std::memcmp(x.value.data(), y.value.data(), x.value.size() * sizeof(float)) == 0;
    });
}

// The per-polygon values of a map, whatever its type, as vectors of its dimension.
using PolygonValues = std::map<std::pair<PointIndex, PolygonIndex>, MapValue>;

// The maps of a mesh in one numbering: the UV maps, then the others.
struct MapInfo {
    std::uint32_t type;
    const std::string *name;
    int dimension;
};

// With two UV maps, UV map 1 has slot 1 and the first of the other maps has slot 2. mapInfo and
// polygonValues turn a slot back into a map, so all three must keep the same numbering.
std::size_t mapSlot(const Mesh &mesh, std::uint32_t type, std::size_t map) {
    return type == ID_TXUV ? map : mesh.uvMaps.size() + map;
}

MapInfo mapInfo(const Mesh &mesh, std::size_t slot) {
    if (slot < mesh.uvMaps.size()) return {ID_TXUV, &mesh.uvMaps[slot].name, 2};
    const VertexMap &map = mesh.otherMaps[slot - mesh.uvMaps.size()];
    return {map.type, &map.name, map.dimension};
}

// Returns a copy. UV pairs become vectors of two floats, so that the writer handles both kinds of
// map with the same code.
PolygonValues polygonValues(const Mesh &mesh, std::size_t slot) {
    if (slot >= mesh.uvMaps.size()) return mesh.otherMaps[slot - mesh.uvMaps.size()].perPolygon;
    PolygonValues values;
    for (const auto &[key, uv] : mesh.uvMaps[slot].perPolygon) values[key] = {uv[0], uv[1]};
    return values;
}

// Keys are (point, polygon). The writer indexes the polygon list with them and expects to find
// each polygon's POLS chunk, so a key out of range has to be stopped here.
void checkPolygonValueKeys(const Mesh &edited, const std::string &map, const auto &values) {
    for (const auto &entry : values) {
        const auto &key = entry.first;
        if (key.first >= edited.points.size() || key.second >= edited.polygons.size()) {
            throw FormatError(map + " has a value for a point or polygon that does not exist");
        }
    }
}

// An edge spin changes point lists and per-polygon map values, nothing else; anything more would
// be lost in writing, so it is refused.
void checkEditable(const Mesh &original, const Mesh &edited) {
    if (!(edited.points == original.points)) {
        throw FormatError("the edited layer's points differ from those read");
    }
    // The counts are compared before the loop, which uses one index for both lists.
    if (edited.polygons.size() != original.polygons.size()) {
        throw FormatError("the edited layer has " + std::to_string(edited.polygons.size()) +
                          " polygons, the file " + std::to_string(original.polygons.size()));
    }
    for (std::size_t p = 0; p < edited.polygons.size(); ++p) {
        const Polygon &polygon = edited.polygons[p];
        if (polygon.type != original.polygons[p].type) {
            throw FormatError("polygon " + std::to_string(p) + " changed its type");
        }
        // The count has only ten bits; a larger one would run into the flags that share its word.
        if (polygon.points.size() > MAX_VERTEX_COUNT) {
            throw FormatError("polygon " + std::to_string(p) + " has " +
                              std::to_string(polygon.points.size()) +
                              " points; an LWO2 polygon holds at most 1023");
        }
        requireExistingPoints(edited, p);
    }
    if (edited.uvMaps.size() != original.uvMaps.size()) {
        throw FormatError("the edited layer has a different number of UV maps");
    }
    // Per-point values have to be the same because VMAP chunks are copied from the bytes read; a
    // change to them would vanish without notice.
    for (std::size_t m = 0; m < edited.uvMaps.size(); ++m) {
        if (edited.uvMaps[m].name != original.uvMaps[m].name ||
            edited.uvMaps[m].perPoint != original.uvMaps[m].perPoint) {
            throw FormatError("UV map \"" + original.uvMaps[m].name +
                              "\" changed its name or its per-point values");
        }
        checkPolygonValueKeys(edited, "UV map \"" + original.uvMaps[m].name + "\"",
                              edited.uvMaps[m].perPolygon);
    }
    if (edited.otherMaps.size() != original.otherMaps.size()) {
        throw FormatError("the edited layer has a different number of vertex maps");
    }
    for (std::size_t m = 0; m < edited.otherMaps.size(); ++m) {
        const VertexMap &map = edited.otherMaps[m];
        const VertexMap &old = original.otherMaps[m];
        const std::string name = idText(old.type) + " map \"" + old.name + "\"";
        if (map.type != old.type || map.name != old.name || map.dimension != old.dimension ||
            map.perPoint != old.perPoint) {
            throw FormatError(name + " changed its type, name, dimension or per-point values");
        }
        checkPolygonValueKeys(edited, name, map.perPolygon);
    }
    if (const auto problem = vertexMapProblem(edited)) throw FormatError(*problem);
}

// Rebuilds the whole chunk, unchanged polygons included, because corners take two or four bytes
// and a changed one can shift all that follows. The order of polygons stays, so the relative
// indices of PTAG and VMAD chunks still hold. Flags 1 with 5 points give the word 0x0405.
Bytes polygonChunkData(const Lwo2PolygonChunk &chunk, const Mesh &mesh) {
    Bytes data;
    appendU4(data, chunk.type);
    for (std::uint32_t p = 0; p < chunk.count; ++p) {
        const Polygon &polygon = mesh.polygons[chunk.first + p];
        appendU2(data,
                 (std::uint32_t(chunk.flags[p]) << 10) | std::uint32_t(polygon.points.size()));
        for (PointIndex point : polygon.points) appendVx(data, point);
    }
    return data;
}

// Undoes the conversion made by the reader: mesh polygon 12 in a chunk that starts at 10 is
// written as 2. Each entry's polygon must lie in that POLS chunk, or the unsigned subtraction
// gives a wrong index.
void appendMapEntries(Bytes &data, const std::vector<Lwo2MapChunk::Entry> &entries,
                      PolygonIndex firstPolygon) {
    for (const Lwo2MapChunk::Entry &entry : entries) {
        appendVx(data, entry.point);
        appendVx(data, entry.polygon - firstPolygon);
        for (float component : entry.value) appendF4(data, component);
    }
}

// The chunk after which a new VMAD for the polygons of POLS chunk `polygonsChunk` goes: the
// last of the PTAG and VMAD chunks that directly follow it.
std::size_t insertionPoint(const std::vector<Lwo2Chunk> &chunks, std::size_t polygonsChunk) {
    std::size_t last = polygonsChunk;
    while (last + 1 < chunks.size() &&
           (chunks[last + 1].id == ID_PTAG || chunks[last + 1].id == ID_VMAD)) {
        ++last;
    }
    return last;
}

}  // namespace

// Falls back to eight hexadecimal digits as soon as one character is unprintable, so error
// messages stay readable: 1 becomes 0x00000001.
std::string idText(std::uint32_t id) {
    std::string text;
    bool printable = true;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = std::uint8_t(id >> shift);
        printable = printable && isIdCharacter(c);
        text += char(c);
    }
    if (printable) return text;
    static const char digits[] = "0123456789ABCDEF";
    std::string hex = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) hex += digits[(id >> shift) & 0xF];
    return hex;
}

int modelerLayerNumber(const Lwo2Layer &layer) { return layer.number + 1; }

// The bytes are moved into the object first, since all chunk offsets refer to them there. The
// empty test has to precede front(), and `layers` and `tags` stay alive here while the chosen span
// and the reader refer to them.
Lwo2Object readLwo2(Bytes bytes, const std::optional<std::string> &layer) {
    Lwo2Object object;
    object.bytes = std::move(bytes);
    object.chunks = readFrame(object.bytes);
    const std::vector<LayerSpan> layers = findLayers(object.bytes, object.chunks);
    for (const LayerSpan &span : layers) object.layers.push_back(span.layer);
    if (layers.empty()) throw FormatError("the object has no layer (no LAYR or PNTS chunk)");

    const LayerSpan &chosen = layer ? chooseLayer(layers, *layer) : layers.front();
    object.layer = chosen.layer;
    const std::vector<std::string> tags = readTags(object.bytes, object.chunks);
    LayerReader(object, tags).read(chosen);
    object.mesh.layer = modelerLayerNumber(chosen.layer);
    return object;
}

// Works out in turn which POLS chunks change, which entries each VMAD chunk keeps, where new
// values go and which VMAD chunks are dropped, and only then assembles the file. `replaced` and
// `leftOut` are keyed by index into object.chunks, whereas `entries` runs parallel to
// object.mapChunks; mixing up the two numberings would alter the wrong chunk.
Bytes writeLwo2(const Lwo2Object &object, const Mesh &edited) {
    checkEditable(object.mesh, edited);

    // New data per chunk index, for the chunks that change.
    std::map<std::size_t, Bytes> replaced;
    // One changed polygon is enough to rebuild its chunk, so the search stops there. Chunks
    // without a change get no entry in `replaced` and are copied.
    for (const Lwo2PolygonChunk &chunk : object.polygonChunks) {
        for (PolygonIndex p = chunk.first; p < chunk.first + chunk.count; ++p) {
            if (edited.polygons[p].points != object.mesh.polygons[p].points) {
                replaced[chunk.chunk] = polygonChunkData(chunk, edited);
                break;
            }
        }
    }

    // A per-polygon value applies to a polygon's own points: a rewritten polygon keeps the values
    // of the points it still holds only. (A polygon that was not rewritten keeps what it had.)
    auto stillApplies = [&](PointIndex point, PolygonIndex polygon) {
        const auto &now = edited.polygons[polygon].points;
        return now == object.mesh.polygons[polygon].points ||
               std::find(now.begin(), now.end(), point) != now.end();
    };

    // Each value read belongs to the last VMAD chunk that held it, as the reader let the last
    // one win; earlier copies stay as they were unless the value was removed.
    const std::size_t mapCount = edited.uvMaps.size() + edited.otherMaps.size();
    std::vector<PolygonValues> values(mapCount);
    for (std::size_t slot = 0; slot < mapCount; ++slot) values[slot] = polygonValues(edited, slot);
    auto slotOf = [&](const Lwo2MapChunk &chunk) { return mapSlot(edited, chunk.type, chunk.map); };
    using Key = std::tuple<std::size_t, PointIndex, PolygonIndex>;
    // Later chunks overwrite earlier ones: if map chunks 0 and 2 both hold a value for point 5 in
    // polygon 7, the owner is 2.
    std::map<Key, std::size_t> owner;
    for (std::size_t u = 0; u < object.mapChunks.size(); ++u) {
        for (const auto &entry : object.mapChunks[u].entries) {
            owner[{slotOf(object.mapChunks[u]), entry.point, entry.polygon}] = u;
        }
    }
    std::vector<std::vector<Lwo2MapChunk::Entry>> entries(object.mapChunks.size());
    for (std::size_t u = 0; u < object.mapChunks.size(); ++u) {
        const Lwo2MapChunk &chunk = object.mapChunks[u];
        const std::size_t slot = slotOf(chunk);
        for (const auto &entry : chunk.entries) {
            // A value missing from the edited mesh, or whose point has left its polygon, is
            // dropped from every chunk that held it. Dropping it only from the owner would let an
            // earlier copy become the value at the next read.
            const auto found = values[slot].find({entry.point, entry.polygon});
            if (found == values[slot].end() || !stillApplies(entry.point, entry.polygon)) continue;
            // Only the owner takes the edited value. Other chunks keep their own number, which the
            // owner's entry overrides when the file is read.
            const bool owns = owner[{slot, entry.point, entry.polygon}] == u;
            entries[u].push_back({entry.point, entry.polygon, owns ? found->second : entry.value});
        }
    }
    // New values go to the first VMAD of their map that follows their polygon's POLS chunk, or
    // else into a new VMAD chunk there; keyed by (POLS chunk, map).
    std::map<std::pair<std::size_t, std::size_t>, std::vector<Lwo2MapChunk::Entry>> added;
    for (std::size_t slot = 0; slot < mapCount; ++slot) {
        for (const auto &[key, value] : values[slot]) {
            // Values with an owner were dealt with above; those left did not come from any VMAD
            // chunk. They are visited in key order, by point and then polygon, which fixes the
            // order of the entries written.
            if (owner.count({slot, key.first, key.second})) continue;
            if (!stillApplies(key.first, key.second)) continue;
            // Always finds a chunk, because the keys have passed checkEditable and the POLS chunks
            // cover all mesh polygons. A chunk without polygons cannot match, as nothing is below
            // a count of 0.
            const auto home = std::find_if(
                object.polygonChunks.begin(), object.polygonChunks.end(), [&](const auto &c) {
                    return key.second >= c.first && key.second - c.first < c.count;
                });
            const std::size_t polygonChunk = std::size_t(home - object.polygonChunks.begin());
            const Lwo2MapChunk::Entry entry{key.first, key.second, value};
            // The VMAD must belong to the same POLS chunk as well as to the same map, since its
            // entries can only name polygons of that chunk.
            const auto vmad = std::find_if(
                object.mapChunks.begin(), object.mapChunks.end(), [&](const Lwo2MapChunk &c) {
                    return slotOf(c) == slot && c.polygonChunk == polygonChunk;
                });
            if (vmad != object.mapChunks.end()) {
                entries[std::size_t(vmad - object.mapChunks.begin())].push_back(entry);
            } else {
                added[{polygonChunk, slot}].push_back(entry);
            }
        }
    }
    // A VMAD chunk that lost every entry goes, unless no other chunk of its map would stay.
    std::set<std::size_t> leftOut;
    std::set<std::size_t> mapsStaying;  // by slot
    for (const auto &[type, map] : object.mapsWithPointChunks)
        mapsStaying.insert(mapSlot(edited, type, map));
    for (std::size_t u = 0; u < object.mapChunks.size(); ++u) {
        // A chunk that had no entries when read is unchanged and will be copied, so it too keeps
        // its map in the file.
        if (!entries[u].empty() || object.mapChunks[u].entries.empty())
            mapsStaying.insert(slotOf(object.mapChunks[u]));
    }
    for (const auto &[where, newEntries] : added) mapsStaying.insert(where.second);
    for (std::size_t u = 0; u < object.mapChunks.size(); ++u) {
        const Lwo2MapChunk &chunk = object.mapChunks[u];
        // An equal list means the chunk's bytes can be copied, so it goes neither into `replaced`
        // nor into `leftOut`.
        if (sameEntries(entries[u], chunk.entries)) continue;
        if (entries[u].empty() && mapsStaying.count(slotOf(chunk))) {
            leftOut.insert(chunk.chunk);
            continue;
        }
        // Makes the first emptied chunk the one that stays. If a map has two VMAD chunks, no VMAP
        // chunk, and both lose all entries, the first is written with its header alone and the
        // second, finding the map marked here, is left out.
        mapsStaying.insert(slotOf(chunk));
        const std::size_t headerStart = object.chunks[chunk.chunk].offset + CHUNK_HEADER;
        // Type, dimension and name are taken from the bytes read, so only the entries behind them
        // change.
        Bytes data(object.bytes.begin() + std::ptrdiff_t(headerStart),
                   object.bytes.begin() + std::ptrdiff_t(headerStart + chunk.headerLength));
        appendMapEntries(data, entries[u], object.polygonChunks[chunk.polygonChunk].first);
        replaced[chunk.chunk] = std::move(data);
    }
    // A multimap, because several maps may need a new chunk at the same place; chunks with equal
    // keys come out in the order they were inserted.
    std::multimap<std::size_t, Bytes> inserted;  // new chunks, after the chunk of this index
    for (const auto &[where, newEntries] : added) {
        const auto [polygonChunk, slot] = where;
        const MapInfo map = mapInfo(edited, slot);
        Bytes data;
        // Lays out the header as readMapHeader takes it apart: type, dimension, name, NUL, and a
        // pad byte if name and NUL together are odd in length. For "UV" that is 3 bytes and one
        // pad.
        appendU4(data, map.type);
        appendU2(data, std::uint32_t(map.dimension));
        data.insert(data.end(), map.name->begin(), map.name->end());
        data.push_back(0);
        if ((map.name->size() + 1) & 1) data.push_back(0);
        appendMapEntries(data, newEntries, object.polygonChunks[polygonChunk].first);
        inserted.emplace(insertionPoint(object.chunks, object.polygonChunks[polygonChunk].chunk),
                         std::move(data));
    }

    // Takes over the 12 header bytes with the size as read; the size is corrected at the end, when
    // the new length is known.
    Bytes out(object.bytes.begin(), object.bytes.begin() + FORM_HEADER);
    out.reserve(object.bytes.size());
    for (std::size_t k = 0; k < object.chunks.size(); ++k) {
        const Lwo2Chunk &chunk = object.chunks[k];
        const auto replacement = replaced.find(k);
        if (leftOut.count(k)) {
            // A VMAD chunk whose entries all went.
        } else if (replacement != replaced.end()) {
            appendChunk(out, chunk.id, replacement->second);
        } else {
            // Includes the header and the pad byte, so the chunk comes out exactly as it stood,
            // whatever its kind.
            const std::size_t length = CHUNK_HEADER + chunk.size + (chunk.size & 1);
            out.insert(out.end(), object.bytes.begin() + std::ptrdiff_t(chunk.offset),
                       object.bytes.begin() + std::ptrdiff_t(chunk.offset + length));
        }
        // Done for every chunk, also one that was just left out: a new VMAD chunk may be due after
        // the place where a dropped one stood.
        const auto [first, last] = inserted.equal_range(k);
        for (auto it = first; it != last; ++it) appendChunk(out, ID_VMAD, it->second);
    }
    // The FORM size excludes the identifier and the size field itself, hence the 8. The test must
    // precede the cast, which would otherwise cut the number to 32 bits.
    if (out.size() - 8 > 0xFFFFFFFFu) throw FormatError("the object is too large for LWO2");
    const auto formSize = std::uint32_t(out.size() - 8);
    // Overwrites bytes 4 to 7 with the size, highest byte first: b = 0 shifts by 24, b = 3 by 0.
    for (int b = 0; b < 4; ++b) out[4 + std::size_t(b)] = std::uint8_t(formSize >> (24 - 8 * b));
    return out;
}

}  // namespace standin::tool
