// A picture of an edit: the mesh before and after, side by side, as wireframes.
#ifndef TOLVANEX_TOOL_SVG_H
#define TOLVANEX_TOOL_SVG_H

#include "tool/commands/edit_outcome.h"
#include "tool/mesh_names.h"
#include "tool/report/picture_view.h"
#include "tool/report/run_report.h"

#include <string>

namespace tolvanex {

// SVG text: `before` on the left, `after` on the right, both seen from `view` at the same scale.
// Edges of `after` that `before` lacks (the spun edges) are drawn as <line class="spun">
// elements on the right, the edges that went away as <line class="removed"> on the left; all
// other edges are one <path> per side. An object of many edges is drawn as the pixels its edges
// cross instead. The polygons that the report's warnings concern are filled on the right
// (<polygon class="warned">, or, when there are many, one <path class="warned"> of the pixels
// their outlines cross). The title names the input's file, its layer, the command, symmetry and
// the pairs spun, from `report`.
//
// Where the spun region (the box of the spun and removed edges) is small against the object, a
// second row shows it close up on each side (<g class="inset">), edge by edge at any size of
// object, and a <rect class="inset-frame"> on each panel shows where. When the region holds too
// many edges to draw one by one, the close-up frames a part of it around a spun edge.
std::string drawBeforeAfter(const Mesh &before, const Mesh &after, const EditEdges &edges,
                            const RunReport &report, View view = View::LeastExtent);

// The same, with the edges found here rather than handed over from outcomeOf.
std::string drawBeforeAfter(const Mesh &before, const Mesh &after, const RunReport &report,
                            View view = View::LeastExtent);

}  // namespace tolvanex

#endif
