// The rewrite of a spun pair: each polygon gives up one end of the shared edge and takes, in its
// slot, the partner's corner just beyond the edge.
#ifndef TOLVANEX_SPIN_REWRITE_H
#define TOLVANEX_SPIN_REWRITE_H

#include "host/host_interface.h"
#include "spin/host_records.h"

// Turns the edge p-q shared by polyA and polyB one step forward or backward along the pair's
// outline. p and q may come in either order. Both new lists are built from the host's unchanged
// lists, rotated to their start corner (four or more points), the UV values of the two moving
// points are carried over, and only then are both lists replaced. Returns false, having changed
// nothing, when the host gives no usable record for either polygon or for a point of a new
// list, or when a polygon would receive a point it already holds elsewhere (which only a
// two-point partner can hand over); the host's answers to the replacements themselves are not
// examined.
bool spinSharedEdge(LWPolID polyA, LWPolID polyB, LWPntID p, LWPntID q, bool forward);

// The same, from copies of both polygons' current lists, so that a caller who has just read
// them need not ask the host again.
bool spinSharedEdgeOf(const PolygonPoints &a, const PolygonPoints &b, LWPntID p, LWPntID q,
                      bool forward);

// The same, with the place of the shared edge in each list already known: the slot of the
// edge's second point in the list's own order, 0 for the closing edge.
bool spinSharedEdgeAt(const PolygonPoints &a, int endInA, const PolygonPoints &b, int endInB,
                      bool forward);

#endif
