// What an edit did to a mesh's edges, and what it left behind that a modeller would not expect.
//
// The summary and the picture count edges with the same functions, so that they agree. The
// mess is counted only where the edit made it: a polygon or edge that was already so before
// the edit is not counted. Polygons are matched by their index, as an edge spin keeps them.
//
// Edges are counted with one sort of every polygon's edges, not with a tree per mesh, so that
// an object of millions of polygons costs a few passes over one array.
#ifndef TOLVANEX_STANDIN_TOOL_EDIT_OUTCOME_H
#define TOLVANEX_STANDIN_TOOL_EDIT_OUTCOME_H

#include "standin/mesh.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace standin::tool {

using Edge = std::pair<PointIndex, PointIndex>;  // the smaller point index first

// The edges of the mesh's polygons, ascending, each once: each pair of neighbouring, different
// corners. A polygon of two points is one edge.
std::vector<Edge> edgesOf(const Mesh &mesh);

// The edges of `a` that `b` lacks; both ascending and each edge once, as edgesOf gives them.
std::vector<Edge> edgesOnlyIn(const std::vector<Edge> &a, const std::vector<Edge> &b);

struct EditOutcome {
    std::size_t edgesGone = 0;  // edges of the mesh before that the mesh after lacks
    std::size_t edgesNew = 0;   // edges of the mesh after that the mesh before lacked
    // Polygons that now repeat the points of another polygon, in any rotation or winding: of
    // each set of such polygons, all but the one that may stay (a polygon the edit left as it
    // was, if any, stays).
    std::size_t repeatedPolygons = 0;
    std::size_t crowdedEdges = 0;  // edges of more than two polygons that were not before
    std::size_t polygonsWithRepeatedPoint = 0;  // that name a point twice, and did not before
};

EditOutcome outcomeOf(const Mesh &before, const Mesh &after);

}  // namespace standin::tool

#endif
