#include "tool/forms/lwo.h"

#include "tool/errors.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <map>
#include <numeric>
#include <stdexcept>

namespace tolvanex {

namespace {

constexpr std::uint32_t ID_LWO2 = makeId("LWO2");
constexpr std::uint32_t ID_LWO3 = makeId("LWO3");
constexpr std::uint32_t ID_LWOB = makeId("LWOB");
constexpr std::uint32_t ID_LWLO = makeId("LWLO");  // LWOB with layers, of Modeler 5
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

constexpr std::uint16_t NO_PARENT = 0xFFFF;  // -1 as the LAYR chunk's parent: a layer at the top
constexpr std::uint32_t MAX_VERTEX_COUNT = 0x3FF;  // the low ten bits of a polygon's count word

// What tells the two forms apart. Their geometry chunks are the same; LWO3 nests surfaces,
// clips and envelopes as FORM chunks of 4-byte-size chunks, which are walked and checked. LWO2
// nests none (its surfaces are chunks of 2-byte-size subchunks, copied unread).
struct FormRules {
    LwoForm form;
    std::uint32_t id;
    const char *name;
    bool walkNestedForms;
};

constexpr FormRules FORMS[] = {
    {LwoForm::Lwo2, ID_LWO2, "LWO2", false},
    {LwoForm::Lwo3, ID_LWO3, "LWO3", true},
};

const FormRules &rulesOf(LwoForm form) {
    return *std::find_if(std::begin(FORMS), std::end(FORMS),
                         [&](const FormRules &rules) { return rules.form == form; });
}

// The form of the file from its FORM header, or an error that says what the file is.
const FormRules &readFormType(const Bytes &bytes) {
    const std::uint32_t type = formType(bytes, "an LWO object");
    for (const FormRules &rules : FORMS) {
        if (rules.id == type) return rules;
    }
    if (type == ID_LWOB || type == ID_LWLO) {
        failAt(8, "an " + idText(type) +
                      " object, the older form of Modeler 5 and earlier, which the tool does not "
                      "read; Modeler opens it and saves it in a newer form (LWO2 or LWO3)");
    }
    failAt(8, "a FORM of type " + idText(type) + ", not LWO2 or LWO3");
}

bool belongsToLayer(std::uint32_t id) {
    return id == ID_PNTS || id == ID_POLS || id == ID_PTAG || id == ID_VMAP || id == ID_VMAD ||
           id == ID_BBOX;
}

struct LayerSpan {
    LwoLayer layer;
    std::size_t first = 0;  // index of its LAYR chunk, or of its first chunk without one
    std::size_t end = 0;    // one past its last chunk
};

// The layers in file order. Chunks of layer data before the first LAYR form a layer numbered 0.
std::vector<LayerSpan> findLayers(const Bytes &bytes, const std::vector<IffChunk> &chunks) {
    std::vector<LayerSpan> layers;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        if (chunks[k].id == ID_LAYR) {
            ChunkReader cursor(bytes, chunks[k]);
            LayerSpan layer;
            layer.layer.number = cursor.u2("the layer number");
            cursor.u2("the layer flags");
            cursor.skip(12, "the layer pivot");
            layer.layer.name = cursor.s0("the layer name");
            // The parent is the last field, and optional: a chunk may end after the name.
            if (cursor.position() + 2 <= chunks[k].dataStart() + chunks[k].size) {
                const std::uint16_t parent = cursor.u2("the parent layer");
                if (parent != NO_PARENT) layer.layer.parent = parent;
            }
            layer.first = k;
            layers.push_back(layer);
        } else if (layers.empty() && belongsToLayer(chunks[k].id)) {
            layers.push_back(LayerSpan{{0, "", std::nullopt}, k, 0});
        }
    }
    for (std::size_t l = 0; l < layers.size(); ++l) {
        layers[l].end = l + 1 < layers.size() ? layers[l + 1].first : chunks.size();
    }
    return layers;
}

std::vector<std::string> readTags(const Bytes &bytes, const std::vector<IffChunk> &chunks) {
    std::vector<std::string> tags;
    for (const IffChunk &chunk : chunks) {
        if (chunk.id != ID_TAGS) continue;
        ChunkReader cursor(bytes, chunk);
        while (!cursor.atEnd()) tags.push_back(cursor.s0("a tag"));
    }
    return tags;
}

// The layer that `wanted` names as Modeler shows layers: by its number (the LAYR number + 1)
// or, failing that, by its name. Throws NotFound listing the layers.
const LayerSpan &chooseLayer(const std::vector<LayerSpan> &layers, const std::string &wanted) {
    const bool digits = !wanted.empty() && wanted.size() <= 6 &&
                        std::all_of(wanted.begin(), wanted.end(),
                                    [](unsigned char c) { return std::isdigit(c) != 0; });
    if (digits) {
        for (const LayerSpan &span : layers) {
            if (modelerLayerNumber(span.layer) == std::stoi(wanted)) return span;
        }
    }
    for (const LayerSpan &span : layers) {
        if (span.layer.name == wanted) return span;
    }
    // Listed as Modeler lists them, by number.
    std::vector<LwoLayer> sorted;
    for (const LayerSpan &span : layers) sorted.push_back(span.layer);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const LwoLayer &a, const LwoLayer &b) { return a.number < b.number; });
    std::string known;
    for (const LwoLayer &each : sorted) {
        known += (known.empty() ? "" : ", ") + std::to_string(modelerLayerNumber(each)) + " \"" +
                 each.name + "\"";
    }
    throw NotFound("no layer has that number or name; the layers are " + known);
}

// Reads the chunks of one layer into `object`.
class LayerReader {
public:
    LayerReader(LwoObject &object, const std::vector<std::string> &tags)
        : object_(object), mesh_(object.mesh), tags_(tags.begin(), tags.end()) {}

    void read(const LayerSpan &layer) {
        mesh_.polygons.reserve(polygonsIn(layer));
        for (std::size_t k = layer.first; k < layer.end; ++k) {
            const IffChunk &chunk = object_.chunks[k];
            if (chunk.id == ID_PNTS) readPoints(k);
            if (chunk.id == ID_POLS) readPolygons(k);
            if (chunk.id == ID_PTAG) readPolygonTags(k);
            if (chunk.id == ID_VMAP) readPointMap(k);
            if (chunk.id == ID_VMAD) readPolygonMap(k);
        }
        checkTags();
        for (std::size_t m = 0; m < mesh_.uvMaps.size(); ++m) {
            mesh_.uvMaps[m].perPoint = fromAssignments(values_.uvPerPoint[m]);
            mesh_.uvMaps[m].perPolygon = fromAssignments(values_.uvPerPolygon[m]);
        }
        for (std::size_t m = 0; m < mesh_.otherMaps.size(); ++m) {
            mesh_.otherMaps[m].perPoint = fromAssignments(values_.perPoint[m]);
            mesh_.otherMaps[m].perPolygon = fromAssignments(values_.perPolygon[m]);
        }
    }

private:
    // A tag index beyond the file's tags: told once the layer is read, so that a problem earlier
    // in the file is told first.
    struct UnknownTag {
        std::uint16_t tag;
        std::size_t offset;
        std::size_t chunk;
    };

    const IffChunk &chunk(std::size_t k) const { return object_.chunks[k]; }

    // The map of the values read, the last read of a key counting; the list read is let go.
    template <typename Key, typename Value>
    static FlatMap<Key, Value> fromAssignments(std::vector<std::pair<Key, Value>> &values) {
        return FlatMap<Key, Value>::fromAssignments(std::exchange(values, {}));
    }

    void readPoints(std::size_t k) {
        ChunkReader cursor(object_.bytes, chunk(k));
        if (pointsSeen_) cursor.fail(chunk(k).offset, "a second PNTS chunk in the layer");
        pointsSeen_ = true;
        if (chunk(k).size % 12 != 0) {
            cursor.fail(chunk(k).offset, "its size " + std::to_string(chunk(k).size) +
                                             " is no multiple of 12 (three F4 per point)");
        }
        if (chunk(k).size / 12 > MAX_VX + 1) {
            cursor.fail(chunk(k).offset, "more points than a VX index can name");
        }
        mesh_.points.reserve(chunk(k).size / 12);
        while (!cursor.atEnd()) {
            Point point;
            for (double &coordinate : point.position) coordinate = cursor.f4("a point");
            mesh_.points.push_back(point);
        }
    }

    PointIndex pointIndex(ChunkReader &cursor, const char *what) {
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
    PolygonIndex polygonIndex(ChunkReader &cursor, const char *what) {
        const std::size_t at = cursor.position();
        const std::uint32_t index = cursor.vx(what);
        const LwoPolygonChunk &polygons = object_.polygonChunks.back();
        if (index >= polygons.count) {
            cursor.fail(at, std::string(what) + " names polygon " + std::to_string(index) +
                                ", but the POLS chunk before it holds " +
                                std::to_string(polygons.count) + " polygons");
        }
        return polygons.first + index;
    }

    void needPolygonChunk(ChunkReader &cursor, std::size_t k) const {
        if (object_.polygonChunks.empty()) {
            cursor.fail(chunk(k).offset, "no POLS chunk before it in the layer");
        }
    }

    // How many polygons the layer's POLS chunks hold, counted ahead of reading them so that the
    // mesh's polygons are allocated once. Only counted: a chunk that ends inside a polygon is
    // told so when it is read.
    std::size_t polygonsIn(const LayerSpan &layer) const {
        std::size_t count = 0;
        for (std::size_t k = layer.first; k < layer.end; ++k) {
            if (chunk(k).id != ID_POLS) continue;
            const Bytes &bytes = object_.bytes;
            const std::size_t end = chunk(k).dataStart() + chunk(k).size;
            std::size_t at = chunk(k).dataStart() + 4;
            while (at + 2 <= end) {
                std::uint32_t corners = loadU2(bytes, at) & MAX_VERTEX_COUNT;
                at += 2;
                for (; corners > 0 && at < end; --corners) at += bytes[at] == 0xFF ? 4 : 2;
                ++count;
            }
        }
        return count;
    }

    void readPolygons(std::size_t k) {
        ChunkReader cursor(object_.bytes, chunk(k));
        LwoPolygonChunk polygons;
        polygons.chunk = k;
        polygons.first = PolygonIndex(mesh_.polygons.size());
        polygons.type = cursor.u4("the polygon type");
        while (!cursor.atEnd()) {
            const std::uint16_t word = cursor.u2("a polygon's vertex count");
            Polygon &polygon = mesh_.polygons.emplace_back();
            polygon.type = polygons.type;
            const std::uint32_t count = word & MAX_VERTEX_COUNT;
            polygon.points.resize(count);
            for (PointIndex &point : polygon.points) point = pointIndex(cursor, "a polygon corner");
            polygons.flags.push_back(std::uint16_t(word >> 10));
        }
        polygons.count = std::uint32_t(mesh_.polygons.size() - polygons.first);
        object_.polygonChunks.push_back(std::move(polygons));
    }

    void readPolygonTags(std::size_t k) {
        ChunkReader cursor(object_.bytes, chunk(k));
        needPolygonChunk(cursor, k);
        const std::uint32_t type = cursor.u4("the tag type");
        while (!cursor.atEnd()) {
            const PolygonIndex polygon = polygonIndex(cursor, "a polygon tag");
            const std::size_t at = cursor.position();
            const std::uint16_t tag = cursor.u2("a polygon tag");
            if (type != ID_SURF && type != ID_PART) continue;
            if (tag >= tags_.size()) {
                if (!unknownTag_) unknownTag_ = UnknownTag{tag, at, k};
                continue;
            }
            Polygon &tagged = mesh_.polygons[polygon];
            if (type == ID_SURF) {
                tagged.surface = tags_[tag];
            } else {
                tagged.part = tags_[tag];
                tagged.group = tags_[tag];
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

    MapHeader readMapHeader(ChunkReader &cursor, std::size_t k) {
        MapHeader header;
        header.type = cursor.u4("the map type");
        const std::size_t dimensionAt = cursor.position();
        header.dimension = cursor.u2("the map dimension");
        header.name = cursor.s0("the map name");
        header.length = cursor.position() - chunk(k).dataStart();
        if (header.type == ID_TXUV && header.dimension != 2) {
            cursor.fail(dimensionAt, "UV map \"" + header.name + "\" of dimension " +
                                         std::to_string(header.dimension) + " (2 expected)");
        }
        if (header.type == 0) cursor.fail(dimensionAt - 4, "a vertex map of type 0");
        return header;
    }

    // The map of the header's type and name: its index in Mesh::uvMaps for a UV map, else in
    // Mesh::otherMaps. A map's VMAP and VMAD chunks must agree on its dimension.
    std::size_t mapNamed(const MapHeader &header, const ChunkReader &cursor, std::size_t k) {
        const std::pair key{header.type, header.name};
        const auto found = mapIndex_.find(key);
        if (found != mapIndex_.end()) {
            if (header.type != ID_TXUV &&
                mesh_.otherMaps[found->second].dimension != header.dimension) {
                cursor.fail(chunk(k).dataStart() + 4,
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
            values_.uvPerPoint.emplace_back();
            values_.uvPerPolygon.emplace_back();
        } else {
            mesh_.otherMaps.push_back(
                VertexMap{header.type, header.name, header.dimension, {}, {}});
            index = mesh_.otherMaps.size() - 1;
            values_.perPoint.emplace_back();
            values_.perPolygon.emplace_back();
        }
        mapIndex_.emplace(key, index);
        return index;
    }

    UvValue uvValue(ChunkReader &cursor) {
        const float u = cursor.f4("a UV value");
        const float v = cursor.f4("a UV value");
        return {u, v};
    }

    MapValue mapValue(ChunkReader &cursor, std::uint16_t dimension) {
        MapValue value(dimension);
        for (float &component : value) component = cursor.f4("a map value");
        return value;
    }

    void readPointMap(std::size_t k) {
        ChunkReader cursor(object_.bytes, chunk(k));
        const MapHeader header = readMapHeader(cursor, k);
        const std::size_t map = mapNamed(header, cursor, k);
        object_.firstPointChunk.emplace(std::pair{header.type, map}, k);
        while (!cursor.atEnd()) {
            const PointIndex point = pointIndex(cursor, "a map entry");
            if (header.type == ID_TXUV) {
                values_.uvPerPoint[map].emplace_back(point, uvValue(cursor));
            } else {
                values_.perPoint[map].emplace_back(point, mapValue(cursor, header.dimension));
            }
        }
    }

    void readPolygonMap(std::size_t k) {
        ChunkReader cursor(object_.bytes, chunk(k));
        const MapHeader header = readMapHeader(cursor, k);
        needPolygonChunk(cursor, k);
        LwoMapChunk mapChunk;
        mapChunk.chunk = k;
        mapChunk.type = header.type;
        mapChunk.map = mapNamed(header, cursor, k);
        mapChunk.polygonChunk = object_.polygonChunks.size() - 1;
        mapChunk.headerLength = header.length;
        while (!cursor.atEnd()) {
            const PointIndex point = pointIndex(cursor, "a map entry");
            const PolygonIndex polygon = polygonIndex(cursor, "a map entry");
            mapChunk.entries.push_back({point, polygon, cursor.position()});
            if (header.type == ID_TXUV) {
                values_.uvPerPolygon[mapChunk.map].emplace_back(PointInPolygon{point, polygon},
                                                                uvValue(cursor));
            } else {
                values_.perPolygon[mapChunk.map].emplace_back(PointInPolygon{point, polygon},
                                                              mapValue(cursor, header.dimension));
            }
        }
        object_.mapChunks.push_back(std::move(mapChunk));
    }

    void checkTags() const {
        if (!unknownTag_) return;
        ChunkReader(object_.bytes, chunk(unknownTag_->chunk))
            .fail(unknownTag_->offset, "tag index " + std::to_string(unknownTag_->tag) +
                                           ", but the TAGS chunks hold " +
                                           std::to_string(tags_.size()) + " tags");
    }

    LwoObject &object_;
    Mesh &mesh_;
    // The map values in the order read, by map; into the mesh's maps once the layer is read,
    // where of values for one point (in one polygon) the last read counts.
    struct ValuesRead {
        std::vector<std::vector<std::pair<PointIndex, UvValue>>> uvPerPoint;
        std::vector<std::vector<std::pair<PointInPolygon, UvValue>>> uvPerPolygon;
        std::vector<std::vector<std::pair<PointIndex, MapValue>>> perPoint;
        std::vector<std::vector<std::pair<PointInPolygon, MapValue>>> perPolygon;
    } values_;
    const std::vector<Name> tags_;  // made Names once, not once per polygon
    bool pointsSeen_ = false;
    std::map<std::pair<std::uint32_t, std::string>, std::size_t> mapIndex_;  // (type, name)
    std::optional<UnknownTag> unknownTag_;
};

// Reads the layer of `span` into `object`, in place of the layer it held.
void readLayer(LwoObject &object, const LayerSpan &span, const std::vector<std::string> &tags) {
    object.layer = span.layer;
    object.mesh = Mesh{};
    object.polygonChunks.clear();
    object.mapChunks.clear();
    object.firstPointChunk.clear();
    LayerReader(object, tags).read(span);
    object.mesh.layer = modelerLayerNumber(span.layer);
}

// ---- Writing ---------------------------------------------------------------------------------

// Map values are compared by their bits, as they are read and written: a NaN is a value like any
// other, equal to itself, and -0 is not 0.
bool sameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Two values of a map, of any dimension (0 included).
bool sameValue(const auto &a, const auto &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameBits);
}

// Two maps from points, or from (point, polygon) keys, to values.
bool sameValues(const auto &a, const auto &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto &x, const auto &y) {
        return x.first == y.first && sameValue(x.second, y.second);
    });
}

// Whether a value of `dimension` components has the bits of the F4s at `at` in the file.
bool sameAsFile(const float *value, int dimension, const Bytes &bytes, std::size_t at) {
    for (int d = 0; d < dimension; ++d) {
        if (std::bit_cast<std::uint32_t>(value[d]) != loadU4(bytes, at + 4 * std::size_t(d))) {
            return false;
        }
    }
    return true;
}

// The maps of a mesh in one numbering: the UV maps, then the others.
struct MapInfo {
    std::uint32_t type;
    const std::string *name;
    int dimension;
};

std::size_t mapSlot(const Mesh &mesh, std::uint32_t type, std::size_t map) {
    return type == ID_TXUV ? map : mesh.uvMaps.size() + map;
}

MapInfo mapInfo(const Mesh &mesh, std::size_t slot) {
    if (slot < mesh.uvMaps.size()) return {ID_TXUV, &mesh.uvMaps[slot].name, 2};
    const VertexMap &map = mesh.otherMaps[slot - mesh.uvMaps.size()];
    return {map.type, &map.name, map.dimension};
}

// The per-polygon values of one map of a mesh, whatever its type, read where the mesh holds them:
// by their index in key order.
class PolygonValues {
    const FlatMap<PointInPolygon, UvValue> *uv_ = nullptr;
    const FlatMap<PointInPolygon, MapValue> *other_ = nullptr;
    std::vector<std::uint32_t> firstOfPoint_;  // by point, once indexByPoint made it

    // `read` of whichever map it is (defined ahead of its uses, which deduce its type).
    template <typename Read>
    auto visit(Read read) const {
        return uv_ ? read(*uv_) : read(*other_);
    }

public:
    PolygonValues(const Mesh &mesh, std::size_t slot) {
        if (slot < mesh.uvMaps.size()) {
            uv_ = &mesh.uvMaps[slot].perPolygon;
        } else {
            other_ = &mesh.otherMaps[slot - mesh.uvMaps.size()].perPolygon;
        }
    }

    std::size_t size() const {
        return visit([](const auto &values) { return values.size(); });
    }
    PointInPolygon key(std::size_t k) const {
        return visit([k](const auto &values) { return values.begin()[std::ptrdiff_t(k)].first; });
    }
    const float *value(std::size_t k) const {
        return visit(
            [k](const auto &values) { return values.begin()[std::ptrdiff_t(k)].second.data(); });
    }
    // Lets find() search among the values of the key's point only, for a map that is searched
    // once per entry of its VMAD chunks: a point has values in a few polygons, so that a search
    // touches a few values, not the steps of a search through all of them.
    void indexByPoint(std::size_t pointCount) {
        firstOfPoint_.assign(pointCount + 1, 0);
        for (std::size_t k = 0; k < size(); ++k) ++firstOfPoint_[key(k).first + 1];
        std::partial_sum(firstOfPoint_.begin(), firstOfPoint_.end(), firstOfPoint_.begin());
    }

    // The index of the value of `key`, or size() when it has none.
    std::size_t find(const PointInPolygon &key) const {
        return visit([&](const auto &values) {
            auto first = values.begin();
            auto last = values.end();
            if (!firstOfPoint_.empty()) {
                last = first + std::ptrdiff_t(firstOfPoint_[key.first + 1]);
                first += std::ptrdiff_t(firstOfPoint_[key.first]);
            }
            const auto at = std::lower_bound(
                first, last, key, [](const auto &entry, const auto &k) { return entry.first < k; });
            return at != last && at->first == key ? std::size_t(at - values.begin()) : size();
        });
    }
};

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
    if (edited.polygons.size() != original.polygons.size()) {
        throw FormatError("the edited layer has " + std::to_string(edited.polygons.size()) +
                          " polygons, the file " + std::to_string(original.polygons.size()));
    }
    for (std::size_t p = 0; p < edited.polygons.size(); ++p) {
        const Polygon &polygon = edited.polygons[p];
        if (polygon.type != original.polygons[p].type) {
            throw FormatError("polygon " + std::to_string(p) + " changed its type");
        }
        if (polygon.points.size() > MAX_VERTEX_COUNT) {
            throw FormatError("polygon " + std::to_string(p) + " has " +
                              std::to_string(polygon.points.size()) +
                              " points; an LWO polygon holds at most 1023");
        }
        requireExistingPoints(edited, p);
    }
    if (edited.uvMaps.size() != original.uvMaps.size()) {
        throw FormatError("the edited layer has a different number of UV maps");
    }
    for (std::size_t m = 0; m < edited.uvMaps.size(); ++m) {
        if (edited.uvMaps[m].name != original.uvMaps[m].name ||
            !sameValues(edited.uvMaps[m].perPoint, original.uvMaps[m].perPoint)) {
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
            !sameValues(map.perPoint, old.perPoint)) {
            throw FormatError(name + " changed its type, name, dimension or per-point values");
        }
        checkPolygonValueKeys(edited, name, map.perPolygon);
    }
    if (const auto problem = vertexMapProblem(edited)) throw FormatError(*problem);
}

// The bytes of a POLS chunk's data written anew from `mesh`.
std::size_t polygonsLength(const LwoPolygonChunk &chunk, const Mesh &mesh) {
    std::size_t length = 4;  // the polygon type
    for (PolygonIndex p = chunk.first; p < chunk.first + chunk.count; ++p) {
        length += 2;
        for (PointIndex point : mesh.polygons[p].points) length += vxLength(point);
    }
    return length;
}

// A written chunk's data, made a piece at a time in a small buffer that goes on to the output
// whenever it fills, so that a chunk of millions of polygons is never held whole.
class ChunkPieces {
public:
    explicit ChunkPieces(OutputStream &out) : out_(out) { bytes.reserve(2 * PIECE); }
    ~ChunkPieces() = default;
    ChunkPieces(const ChunkPieces &) = delete;
    ChunkPieces &operator=(const ChunkPieces &) = delete;

    Bytes bytes;  // appended to by the iff helpers
    void handOnWhenFull() {
        if (bytes.size() >= PIECE) handOn();
    }
    void handOn() {
        out_.append(bytes.data(), bytes.size());
        bytes.clear();
    }

private:
    static constexpr std::size_t PIECE = std::size_t{1} << 16;
    OutputStream &out_;
};

void appendPolygons(ChunkPieces &out, const LwoPolygonChunk &chunk, const Mesh &mesh) {
    appendU4(out.bytes, chunk.type);
    for (std::uint32_t p = 0; p < chunk.count; ++p) {
        const Polygon &polygon = mesh.polygons[chunk.first + p];
        appendU2(out.bytes,
                 (std::uint32_t(chunk.flags[p]) << 10) | std::uint32_t(polygon.points.size()));
        for (PointIndex point : polygon.points) appendVx(out.bytes, point);
        out.handOnWhenFull();
    }
}

// An entry of a VMAD chunk as it is written. Its value is the edited mesh's, or, for an entry that
// a later one of the same point and polygon overrides, the entry's own bytes in the file.
struct EntryOut {
    PointIndex point;
    PolygonIndex polygon;
    const float *value;     // of the map's dimension; null for the file's bytes at `fileValue`
    std::size_t fileValue;  // in LwoObject::bytes
};

std::size_t entriesLength(const std::vector<EntryOut> &entries, PolygonIndex firstPolygon,
                          int dimension) {
    std::size_t length = 0;
    for (const EntryOut &entry : entries) {
        length += vxLength(entry.point) + vxLength(entry.polygon - firstPolygon) +
                  4 * std::size_t(dimension);
    }
    return length;
}

void appendEntries(ChunkPieces &out, const std::vector<EntryOut> &entries,
                   PolygonIndex firstPolygon, int dimension, const Bytes &file) {
    const auto valueLength = std::ptrdiff_t(4 * dimension);
    for (const EntryOut &entry : entries) {
        appendVx(out.bytes, entry.point);
        appendVx(out.bytes, entry.polygon - firstPolygon);
        if (entry.value) {
            for (int d = 0; d < dimension; ++d) appendF4(out.bytes, entry.value[d]);
        } else {
            const auto from = file.begin() + std::ptrdiff_t(entry.fileValue);
            out.bytes.insert(out.bytes.end(), from, from + valueLength);
        }
        out.handOnWhenFull();
    }
}

// The chunk after which a new VMAD for the polygons of POLS chunk `polygonsChunk` goes: the
// last of the PTAG and VMAD chunks that directly follow it.
std::size_t insertionPoint(const std::vector<IffChunk> &chunks, std::size_t polygonsChunk) {
    std::size_t last = polygonsChunk;
    while (last + 1 < chunks.size() &&
           (chunks[last + 1].id == ID_PTAG || chunks[last + 1].id == ID_VMAD)) {
        ++last;
    }
    return last;
}

}  // namespace

const char *formName(LwoForm form) { return rulesOf(form).name; }

int modelerLayerNumber(const LwoLayer &layer) { return layer.number + 1; }

std::optional<int> modelerParentNumber(const LwoLayer &layer) {
    if (!layer.parent) return std::nullopt;
    return *layer.parent + 1;
}

LwoObject readLwo(Bytes bytes, const std::optional<std::string> &layer) {
    LwoObject object;
    object.bytes = std::move(bytes);
    const FormRules &rules = readFormType(object.bytes);
    object.form = rules.form;
    object.chunks = readFormChunks(object.bytes, rules.walkNestedForms);
    const std::vector<LayerSpan> layers = findLayers(object.bytes, object.chunks);
    for (const LayerSpan &span : layers) object.layers.push_back(span.layer);
    if (layers.empty()) throw FormatError("the object has no layer (no LAYR or PNTS chunk)");

    const LayerSpan &chosen = layer ? chooseLayer(layers, *layer) : layers.front();
    readLayer(object, chosen, readTags(object.bytes, object.chunks));
    return object;
}

void readEveryLwoLayer(LwoObject &object, const std::function<void(const LwoObject &)> &each) {
    const std::vector<std::string> tags = readTags(object.bytes, object.chunks);
    for (const LayerSpan &span : findLayers(object.bytes, object.chunks)) {
        readLayer(object, span, tags);
        each(object);
    }
}

void writeLwo(const LwoObject &object, const Mesh &edited, OutputStream &out) {
    checkEditable(object.mesh, edited);

    // What becomes of each chunk of the file: copied as it was, written anew from the edited
    // mesh (from LwoObject::polygonChunks or ::mapChunks[source]), or left out.
    enum class Fate : std::uint8_t { Copied, Polygons, Entries, LeftOut };
    std::vector<Fate> fates(object.chunks.size(), Fate::Copied);
    std::vector<std::size_t> source(object.chunks.size(), 0);
    for (std::size_t c = 0; c < object.polygonChunks.size(); ++c) {
        const LwoPolygonChunk &chunk = object.polygonChunks[c];
        for (PolygonIndex p = chunk.first; p < chunk.first + chunk.count; ++p) {
            if (edited.polygons[p].points != object.mesh.polygons[p].points) {
                fates[chunk.chunk] = Fate::Polygons;
                source[chunk.chunk] = c;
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

    const std::size_t mapCount = edited.uvMaps.size() + edited.otherMaps.size();
    std::vector<PolygonValues> values;
    values.reserve(mapCount);
    for (std::size_t slot = 0; slot < mapCount; ++slot) values.emplace_back(edited, slot);
    auto slotOf = [&](const LwoMapChunk &chunk) { return mapSlot(edited, chunk.type, chunk.map); };
    std::vector<bool> indexed(mapCount, false);
    for (const LwoMapChunk &chunk : object.mapChunks) {
        if (chunk.entries.empty() || indexed[slotOf(chunk)]) continue;
        values[slotOf(chunk)].indexByPoint(edited.points.size());
        indexed[slotOf(chunk)] = true;
    }

    // Each value read belongs to the last VMAD entry that held it, as the reader let the last
    // one win; earlier copies, in another chunk or the same one, stay as they were unless the
    // value was removed, so that a chunk whose values did not change is copied as it was. Walked
    // from the last entry, the first entry met of a value is the one that holds it.
    std::vector<std::vector<bool>> held(mapCount);
    for (std::size_t slot = 0; slot < mapCount; ++slot) held[slot].resize(values[slot].size());
    std::vector<std::vector<EntryOut>> entries(object.mapChunks.size());
    std::vector<bool> changed(object.mapChunks.size(), false);
    for (std::size_t u = object.mapChunks.size(); u-- > 0;) {
        const LwoMapChunk &chunk = object.mapChunks[u];
        const std::size_t slot = slotOf(chunk);
        const int dimension = mapInfo(edited, slot).dimension;
        std::vector<EntryOut> &kept = entries[u];
        kept.reserve(chunk.entries.size());
        for (auto entry = chunk.entries.rbegin(); entry != chunk.entries.rend(); ++entry) {
            const std::size_t at = values[slot].find({entry->point, entry->polygon});
            if (at == values[slot].size() || !stillApplies(entry->point, entry->polygon)) {
                changed[u] = true;
                continue;
            }
            const bool holds = !held[slot][at];
            held[slot][at] = true;
            const float *value = holds ? values[slot].value(at) : nullptr;
            if (value && !sameAsFile(value, dimension, object.bytes, entry->valueAt)) {
                changed[u] = true;
            }
            kept.push_back({entry->point, entry->polygon, value, entry->valueAt});
        }
        std::reverse(kept.begin(), kept.end());
    }

    // New values go to the first VMAD of their map that follows their polygon's POLS chunk, or
    // else into a new VMAD chunk there; keyed by (POLS chunk, map slot).
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> firstMapChunk;
    for (std::size_t u = 0; u < object.mapChunks.size(); ++u) {
        const LwoMapChunk &chunk = object.mapChunks[u];
        firstMapChunk.emplace(std::pair{chunk.polygonChunk, slotOf(chunk)}, u);
    }
    std::map<std::pair<std::size_t, std::size_t>, std::vector<EntryOut>> added;
    for (std::size_t slot = 0; slot < mapCount; ++slot) {
        for (std::size_t k = 0; k < values[slot].size(); ++k) {
            const auto [point, polygon] = values[slot].key(k);
            if (held[slot][k] || !stillApplies(point, polygon)) continue;
            // The last POLS chunk that starts at or before the polygon holds it (one before it
            // that starts there too is empty).
            const auto after = std::upper_bound(
                object.polygonChunks.begin(), object.polygonChunks.end(), polygon,
                [](PolygonIndex p, const LwoPolygonChunk &c) { return p < c.first; });
            const std::size_t polygonChunk = std::size_t(after - object.polygonChunks.begin()) - 1;
            const EntryOut entry{point, polygon, values[slot].value(k), 0};
            const auto vmad = firstMapChunk.find({polygonChunk, slot});
            if (vmad != firstMapChunk.end()) {
                entries[vmad->second].push_back(entry);
                changed[vmad->second] = true;
            } else {
                added[{polygonChunk, slot}].push_back(entry);
            }
        }
    }

    // A VMAD chunk that lost every entry goes only where an earlier chunk of its map stays in the
    // layer: the maps are numbered by where each first appears, so a map's first chunk stays,
    // empty if need be, and every map keeps its place (and its name) in the object. Walked in
    // file order, so that whether an earlier VMAD chunk stays is known when a later one is met.
    std::vector<std::size_t> firstStaying(mapCount, object.chunks.size());  // by slot
    const auto stays = [&](std::size_t slot, std::size_t chunk) {
        firstStaying[slot] = std::min(firstStaying[slot], chunk);
    };
    for (const auto &[map, chunk] : object.firstPointChunk)
        stays(mapSlot(edited, map.first, map.second), chunk);
    // A new VMAD chunk follows the chunk at its insertion point, so it comes before the next.
    for (const auto &[where, newEntries] : added) {
        stays(where.second,
              insertionPoint(object.chunks, object.polygonChunks[where.first].chunk) + 1);
    }
    for (std::size_t u = 0; u < object.mapChunks.size(); ++u) {
        const LwoMapChunk &chunk = object.mapChunks[u];
        const std::size_t slot = slotOf(chunk);
        if (changed[u] && entries[u].empty() && firstStaying[slot] < chunk.chunk) {
            fates[chunk.chunk] = Fate::LeftOut;
            continue;
        }
        stays(slot, chunk.chunk);
        if (!changed[u]) continue;
        fates[chunk.chunk] = Fate::Entries;
        source[chunk.chunk] = u;
    }

    // The length of each chunk's data as written, known before the first byte goes out: the
    // header of each chunk is written with its size, and nothing is written of a file that cannot
    // be. New VMAD chunks follow the chunk at insertionPoint, in the order of `added`, which is
    // that of the chunks they follow.
    const auto firstPolygonOf = [&](const LwoMapChunk &chunk) {
        return object.polygonChunks[chunk.polygonChunk].first;
    };
    std::size_t total = FORM_HEADER;
    std::vector<std::size_t> dataLength(object.chunks.size(), 0);
    for (std::size_t k = 0; k < object.chunks.size(); ++k) {
        if (fates[k] == Fate::Copied) {
            total += object.chunks[k].end() - object.chunks[k].offset;
            continue;
        }
        if (fates[k] == Fate::Polygons) {
            dataLength[k] = polygonsLength(object.polygonChunks[source[k]], edited);
        } else if (fates[k] == Fate::Entries) {
            const LwoMapChunk &chunk = object.mapChunks[source[k]];
            dataLength[k] =
                chunk.headerLength + entriesLength(entries[source[k]], firstPolygonOf(chunk),
                                                   mapInfo(edited, slotOf(chunk)).dimension);
        }
        if (fates[k] == Fate::LeftOut) continue;
        checkChunkSize(object.chunks[k].id, dataLength[k]);
        total += chunkLength(dataLength[k]);
    }
    struct NewChunk {
        std::size_t after;  // the index of the chunk it follows
        PolygonIndex firstPolygon;
        MapInfo map;
        const std::vector<EntryOut> *entries;
        std::size_t dataLength;
    };
    // A new chunk names its map where it goes, which may be before the map's first chunk, and
    // before the first chunk of a map numbered ahead of it: such a map gets an empty VMAD chunk
    // just before the new one, so that the maps keep their order. firstWritten is, by slot, the
    // chunk after which the map has appeared in what is written.
    std::vector<std::size_t> firstWritten(mapCount, object.chunks.size());
    for (const auto &[map, chunk] : object.firstPointChunk) {
        const std::size_t slot = mapSlot(edited, map.first, map.second);
        firstWritten[slot] = std::min(firstWritten[slot], chunk);
    }
    for (const LwoMapChunk &chunk : object.mapChunks) {
        if (fates[chunk.chunk] == Fate::LeftOut) continue;
        firstWritten[slotOf(chunk)] = std::min(firstWritten[slotOf(chunk)], chunk.chunk);
    }
    static const std::vector<EntryOut> noEntries;
    std::vector<NewChunk> newChunks;
    const auto addChunk = [&](std::size_t after, const LwoPolygonChunk &polygons, std::size_t slot,
                              const std::vector<EntryOut> &newEntries) {
        const MapInfo map = mapInfo(edited, slot);
        const std::size_t length =
            4 + 2 + s0Length(*map.name) + entriesLength(newEntries, polygons.first, map.dimension);
        checkChunkSize(ID_VMAD, length);
        newChunks.push_back({after, polygons.first, map, &newEntries, length});
        total += chunkLength(length);
        firstWritten[slot] = std::min(firstWritten[slot], after);
    };
    for (const auto &[where, newEntries] : added) {
        const auto [polygonChunk, slot] = where;
        const LwoPolygonChunk &polygons = object.polygonChunks[polygonChunk];
        const std::size_t after = insertionPoint(object.chunks, polygons.chunk);
        // UV maps and maps of other types are numbered apart.
        const std::size_t firstOfItsKind = slot < edited.uvMaps.size() ? 0 : edited.uvMaps.size();
        for (std::size_t ahead = firstOfItsKind; ahead < slot; ++ahead) {
            if (firstWritten[ahead] > after) addChunk(after, polygons, ahead, noEntries);
        }
        addChunk(after, polygons, slot, newEntries);
    }
    if (total - CHUNK_HEADER > 0xFFFFFFFFu) throw FormatError("the FORM is too large");

    const std::size_t start = out.size();
    ChunkPieces pieces(out);
    appendU4(pieces.bytes, ID_FORM);
    appendU4(pieces.bytes, std::uint32_t(total - CHUNK_HEADER));
    pieces.bytes.insert(pieces.bytes.end(), object.bytes.begin() + CHUNK_HEADER,
                        object.bytes.begin() + FORM_HEADER);
    const auto copy = [&](std::size_t from, std::size_t length) {
        pieces.handOn();
        out.append(object.bytes.data() + from, length);
    };
    const auto beginData = [&](std::uint32_t id, std::size_t length) {
        appendU4(pieces.bytes, id);
        appendU4(pieces.bytes, std::uint32_t(length));
    };
    const auto endData = [&](std::size_t length) {
        if (length & 1) pieces.bytes.push_back(0);
        pieces.handOnWhenFull();
    };
    auto newChunk = newChunks.begin();
    for (std::size_t k = 0; k < object.chunks.size(); ++k) {
        const IffChunk &chunk = object.chunks[k];
        if (fates[k] == Fate::Copied) {
            copy(chunk.offset, chunk.end() - chunk.offset);
        } else if (fates[k] == Fate::Polygons) {
            beginData(chunk.id, dataLength[k]);
            appendPolygons(pieces, object.polygonChunks[source[k]], edited);
            endData(dataLength[k]);
        } else if (fates[k] == Fate::Entries) {
            const LwoMapChunk &mapChunk = object.mapChunks[source[k]];
            beginData(chunk.id, dataLength[k]);
            const auto header = object.bytes.begin() + std::ptrdiff_t(chunk.dataStart());
            pieces.bytes.insert(pieces.bytes.end(), header,
                                header + std::ptrdiff_t(mapChunk.headerLength));
            appendEntries(pieces, entries[source[k]], firstPolygonOf(mapChunk),
                          mapInfo(edited, slotOf(mapChunk)).dimension, object.bytes);
            endData(dataLength[k]);
        }
        for (; newChunk != newChunks.end() && newChunk->after == k; ++newChunk) {
            const std::size_t length = newChunk->dataLength;
            beginData(ID_VMAD, length);
            appendU4(pieces.bytes, newChunk->map.type);
            appendU2(pieces.bytes, std::uint32_t(newChunk->map.dimension));
            appendS0(pieces.bytes, *newChunk->map.name);
            appendEntries(pieces, *newChunk->entries, newChunk->firstPolygon,
                          newChunk->map.dimension, object.bytes);
            endData(length);
        }
    }
    pieces.handOn();
    // The sizes in the headers were worked out beforehand: a file whose length disagrees with
    // them would be unreadable, so it is not written.
    if (out.size() - start != total) {
        throw std::logic_error("the LWO writer wrote " + std::to_string(out.size() - start) +
                               " bytes of a file of " + std::to_string(total));
    }
}

Bytes writeLwo(const LwoObject &object, const Mesh &edited) {
    OutputStream kept;
    writeLwo(object, edited, kept);
    const std::string bytes = kept.take();
    return Bytes(bytes.begin(), bytes.end());
}

}  // namespace tolvanex
