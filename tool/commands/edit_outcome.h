// What an edit did to a mesh's edges, and what it left behind that a modeller would not expect.
//
// The summary and the picture count edges in the same walk, so that they agree. The mess is
// counted only where the edit made it: a polygon or edge that was already so before the edit is
// not counted. Polygons are matched by their index, as an edge spin keeps them.
//
// An object of millions of polygons costs a few passes over compact arrays: each mesh's edge
// uses are grouped by their smaller point and sorted within each group, and repeated polygons
// are found by sorting a hash of each outline, then comparing point by point only the polygons
// whose hashes agree.
#ifndef TOLVANEX_TOOL_EDIT_OUTCOME_H
#define TOLVANEX_TOOL_EDIT_OUTCOME_H

#include "tool/mesh_names.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace tolvanex {

using Edge = std::pair<PointIndex, PointIndex>;  // the smaller point index first

// The edges of the mesh's polygons, ascending, each once: each pair of neighbouring, different
// corners. A polygon of two points is one edge.
std::vector<Edge> edgesOf(const Mesh &mesh);

// One mesh's edges, as edgesOf gives them, and for each whether the other mesh of an edit lacks
// it: the edges that went away on the mesh before, the new ones on the mesh after.
struct SideEdges {
    std::vector<Edge> edges;
    std::vector<bool> onlyHere;  // one flag per edge
};

struct EditEdges {
    SideEdges before;
    SideEdges after;
};

struct EditOutcome {
    std::size_t edgesGone = 0;  // edges of the mesh before that the mesh after lacks
    std::size_t edgesNew = 0;   // edges of the mesh after that the mesh before lacked
    // Polygons that now repeat the points of another polygon, in any rotation or winding: of
    // each set of such polygons, all but the one that may stay (a polygon the edit left as it
    // was, if any, stays).
    std::size_t repeatedPolygons = 0;
    std::size_t crowdedEdges = 0;  // edges of more than two polygons that were not before
    std::size_t polygonsWithRepeatedPoint = 0;  // that name a point twice, and did not before

    // The polygons each of those concerns, by index, ascending, each once, so that a person can
    // find them: every polygon of each set of one outline counted above (the one that may stay
    // included); every polygon on an edge counted above; every polygon counted above.
    std::vector<PolygonIndex> repeatedPolygonList;
    std::vector<PolygonIndex> crowdedEdgePolygonList;
    std::vector<PolygonIndex> repeatedPointPolygonList;
};

// The bits of an outline's hash that group polygons before they are compared point by point.
constexpr unsigned OUTLINE_HASH_BITS = 32;

// `edges`, when given, receives both meshes' edges for a picture, from the same walk that
// counts them. `outlineHashBits` (at most OUTLINE_HASH_BITS) lets a test make different outlines
// share a hash, which the counts must not notice.
EditOutcome outcomeOf(const Mesh &before, const Mesh &after, EditEdges *edges = nullptr,
                      unsigned outlineHashBits = OUTLINE_HASH_BITS);

}  // namespace tolvanex

#endif
