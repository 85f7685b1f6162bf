// A picture of an edit: the mesh before and after, side by side, as wireframes.
#ifndef TOLVANEX_TOOL_SVG_H
#define TOLVANEX_TOOL_SVG_H

#include "tool/mesh_names.h"
#include "tool/commands/edit_outcome.h"

#include <string>

namespace tolvanex {

// The axis (0 = x, 1 = y, 2 = z) along which the points that polygons use spread least, so that
// a view along it shows the most. On a tie z goes before y before x; 2 for an empty mesh.
int leastExtentAxis(const Mesh &mesh);

// SVG text: `before` on the left, `after` on the right, both seen along the axis of least
// extent at the same scale. Edges of `after` that `before` lacks (the spun edges) are drawn as
// <line class="spun"> elements on the right, the edges that went away as <line class="removed">
// on the left; all other edges are one <path> per side. `title` heads the picture.
std::string drawBeforeAfter(const Mesh &before, const Mesh &after, const std::string &title);

// The same, with the edges that outcomeOf(before, after, &edges) handed back, so that a run
// that counts them does not sort them again.
std::string drawBeforeAfter(const Mesh &before, const Mesh &after, const EditEdges &edges,
                            const std::string &title);

}  // namespace tolvanex

#endif
