// The test that decides whether two listed polygons are spun, and in which direction.
#ifndef TOLVANEX_SPIN_SHARED_EDGE_H
#define TOLVANEX_SPIN_SHARED_EDGE_H

#include "host/host_interface.h"
#include "spin/host_records.h"

// Spins polyA and polyB when they share exactly one edge: exactly two shared points, neighbours
// in both point lists. In the symmetry-plane pass an edge lying in the plane x = 0 is left for
// the later pass; in symmetry mode a pair reaching into negative x turns the other way.
// Returns true when both polygons were rewritten; false leaves the mesh unchanged, which is
// also the answer when the host gives no usable record for either polygon or for a point.
bool trySpinPair(LWPolID polyA, LWPolID polyB, bool symmetryPlanePass, bool forward);

// The same test and spin on point lists already read from the host, which must still be the
// polygons' current lists.
bool trySpinCopiedPair(const PolygonPoints &a, const PolygonPoints &b, bool symmetryPlanePass,
                       bool forward);

#endif
