// The stand-in host's mesh: one layer of an object, as the host holds it while a module edits.
//
// Points and polygons are addressed by their index; the host turns indices into the opaque
// identifiers that a module sees. UV maps hold two kinds of value: one per point, and values that
// apply to a point within one polygon only (the per-polygon values a spin carries over).
#ifndef TOLVANEX_STANDIN_MESH_H
#define TOLVANEX_STANDIN_MESH_H

#include "host/host_interface.h"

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

struct Mesh {
    std::vector<Point> points;
    std::vector<Polygon> polygons;
    std::vector<UvMap> uvMaps;  // vector position = the map's index in the host's map list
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

}  // namespace standin

#endif
