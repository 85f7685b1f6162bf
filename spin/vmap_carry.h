// Carrying per-polygon vertex-map values along with the two points that change polygon in a spin.
//
// A vertex map can hold, besides a value per point, values that apply to a point within one
// polygon only: UV seams, painted colour seams, split normals, weights. A spin moves one point
// into each polygon of the pair; each takes along, in every such map, the value it has in the
// polygon it comes from, so that the seams stay where the artist made them.
//
// The maps, in the order visited: the UV maps (TXUV) first, by index; then, for each other map
// type in the order in which the host's map list first names it, that type's maps by index.
// Bounds (host/activation.h): MAX_UV_MAPS UV maps; the types named by the first
// MAX_VMAP_LIST_ENTRIES entries of the list, at most MAX_VMAP_TYPES types and MAX_OTHER_VMAPS
// maps of them in all. Passed over: a map the host cannot name, and a map whose dimension is 0
// (a selection set holds no values), negative or above MAX_VMAP_DIMENSION. A list entry of type
// 0, of UV (visited already) or of a type named before adds nothing, nor does a type with no maps.
#ifndef TOLVANEX_SPIN_VMAP_CARRY_H
#define TOLVANEX_SPIN_VMAP_CARRY_H

#include "host/host_interface.h"

// Forgets the map handles of the previous activation. Called before anything else of an
// activation.
void forgetMapHandles();

// Reads, once per activation, how many UV maps there are and which other map types have how
// many maps, within the bounds above. Needs the activation's object service.
void readMapCounts();

// In every map: removes any value incomingA already had for polyA and incomingB for polyB, then
// gives each the value it has in the polygon it comes from, if it has one there. Runs while the
// host's lists are still those from before the spin. Map handles are kept in the activation's
// handle caches from spin to spin. Makes no host call when the object has no maps.
void carryPerPolygonValues(LWPolID polyA, LWPolID polyB, LWPntID incomingA, LWPntID incomingB);

#endif
