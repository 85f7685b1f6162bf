// The validity check that ends every mesh test: is the mesh after an edit what spinning the given
// polygon pairs can make of the mesh before it?
#ifndef TOLVANEX_STANDIN_MESH_CHECK_H
#define TOLVANEX_STANDIN_MESH_CHECK_H

#include "standin/mesh.h"

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct PolygonPair {
    PolygonIndex a = 0;
    PolygonIndex b = 0;
};

// Checks `after` against `before` for an edit expected to have spun exactly `spunPairs`:
// - the points, the polygon count, every polygon's selection, type and tags (surface, part,
//   group, object), and every vertex map's name, type, dimension and per-point values are
//   unchanged; every polygon's points exist and its count is kept;
// - no polygon was rewritten more than once (`polPntsCalls`: the host's polPnts calls per
//   polygon, Host::polPntsCallsPerPolygon);
// - no polygon is in two pairs, and a polygon in no pair keeps its point list;
// - each polygon of a pair has its old list, rotated, with one point replaced; the point that
//   left each polygon was on the shared edge, and the point that entered A came from B (and
//   was not in A), the one that entered B came from A.
// Returns the first problem found as a readable text, or an empty string when the edit is valid.
std::string checkSpinEdit(const Mesh &before, const Mesh &after,
                          const std::vector<PolygonPair> &spunPairs,
                          const std::vector<std::uint32_t> &polPntsCalls);

}  // namespace standin

#endif
