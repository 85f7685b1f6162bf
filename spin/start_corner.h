// The start corner of a rewritten polygon of four or more points: its most convex corner.
#ifndef TOLVANEX_SPIN_START_CORNER_H
#define TOLVANEX_SPIN_START_CORNER_H

#include "host/host_interface.h"

// The 32-bit build evaluates three of the sums below in another grouping, and its results are
// matched bit for bit; native test builds can ask for that grouping too.
#if defined(TOLVANEX_X87_SUM_GROUPING) || (defined(_WIN32) && !defined(_WIN64))
inline constexpr bool X87_SUM_GROUPING = true;
#else
inline constexpr bool X87_SUM_GROUPING = false;
#endif

// Scales the vector to unit length; a vector of zero or undefined length becomes (0, 0, 0).
void normalize3(double vector[3]);

// Adds up the turn normals of all corners, weighted by their turning angles, and returns the
// first corner whose own normal agrees best with that sum: a convex corner in a planar polygon.
// 4 <= pointCount <= MAX_POLY_POINTS. Returns 0 when no corner scores above 0, and -1 when the
// host gives no record for one of the points.
int chooseStartCorner(const LWPntID *pointList, int pointCount);

#endif
