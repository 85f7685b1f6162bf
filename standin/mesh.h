// The stand-in host's mesh: one layer of an object, as the host holds it while a module edits.
//
// Points and polygons are addressed by their index; the host turns indices into the opaque
// identifiers that a module sees. Vertex maps hold two kinds of value: one per point, and values
// that apply to a point within one polygon only (the per-polygon values a spin carries over). UV
// maps, the common kind, have a type of their own; maps of every other type (colours, normals,
// weights, selection sets, an object's own kinds) are VertexMaps of any dimension.
#ifndef TOLVANEX_STANDIN_MESH_H
#define TOLVANEX_STANDIN_MESH_H

#include "host/host_interface.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace standin {

using PointIndex = uint32_t;
using PolygonIndex = uint32_t;
using UvValue = std::array<float, 2>;

struct Point {
    std::array<double, 3> position{};

    // Bitwise, so that a NaN coordinate compares equal to itself and -0.0 differs from 0.0.
    friend bool operator==(const Point &a, const Point &b) {
        return std::memcmp(a.position.data(), b.position.data(), sizeof a.position) == 0;
    }
};

struct Polygon {
    std::vector<PointIndex> points;  // in winding order
    bool selected = false;
    LWID type = LWPOLTYPE_FACE;  // as the host's record gives it: FACE, SUBD, PTCH, CURV, ...
    std::string surface;  // material or surface name, for selection by surface
    std::string part;     // part name, for selection by part
    std::string group;    // group name, for selection by group
    std::string object;   // OBJ object (o) name, for selection by object

    friend bool operator==(const Polygon &, const Polygon &) = default;
};

struct UvMap {
    std::string name;
    std::map<PointIndex, UvValue> perPoint;
    std::map<std::pair<PointIndex, PolygonIndex>, UvValue> perPolygon;  // key: (point, polygon)

    friend bool operator==(const UvMap &, const UvMap &) = default;
};

// A vertex map of any type but TXUV; every value has `dimension` components.
using MapValue = std::vector<float>;
struct VertexMap {
    LWID type = 0;  // LWVMAP_RGBA, LWVMAP_NORM, ...
    std::string name;
    int dimension = 0;  // 0 for a selection set, whose values are empty
    std::map<PointIndex, MapValue> perPoint;
    std::map<std::pair<PointIndex, PolygonIndex>, MapValue> perPolygon;  // key: (point, polygon)

    friend bool operator==(const VertexMap &, const VertexMap &) = default;
};

struct Mesh {
    std::vector<Point> points;
    std::vector<Polygon> polygons;
    // The host's map list: the UV maps first, then the maps of the other types.
    std::vector<UvMap> uvMaps;
    std::vector<VertexMap> otherMaps;
    int layer = 1;              // the host's 1-based number of this layer

    friend bool operator==(const Mesh &, const Mesh &) = default;
};

// Why a mesh cannot be handed to a host: a polygon that names a point the mesh does not have,
// as "polygon 3 names point 17, which does not exist"; nothing when every named point exists.
inline std::optional<std::string> missingPointProblem(const Mesh &mesh) {
    for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
        for (PointIndex point : mesh.polygons[p].points) {
            if (point >= mesh.points.size()) {
                return "polygon " + std::to_string(p) + " names point " + std::to_string(point) +
                       ", which does not exist";
            }
        }
    }
    return std::nullopt;
}

// Why the mesh's maps of other types cannot be handed to a host: a map of type 0 or TXUV (UV
// maps are Mesh::uvMaps), a negative dimension, or a value with another number of components
// than the map's dimension; nothing when every map is sound.
inline std::optional<std::string> vertexMapProblem(const Mesh &mesh) {
    for (const VertexMap &map : mesh.otherMaps) {
        const std::string name = "map \"" + map.name + "\"";
        if (map.type == 0 || map.type == LWVMAP_TXUV) return name + " has type 0 or TXUV";
        if (map.dimension < 0) return name + " has a negative dimension";
        const auto wrongSize = [&](const auto &entry) {
            return entry.second.size() != std::size_t(map.dimension);
        };
        if (std::any_of(map.perPoint.begin(), map.perPoint.end(), wrongSize) ||
            std::any_of(map.perPolygon.begin(), map.perPolygon.end(), wrongSize)) {
            return name + " has a value without " + std::to_string(map.dimension) + " components";
        }
    }
    return std::nullopt;
}

}  // namespace standin

#endif
