// The objects the activation benchmarks run on: square grids of selected triangles or quads,
// listed in grid order or shuffled.
#ifndef TOLVANEX_BENCH_BENCH_OBJECTS_H
#define TOLVANEX_BENCH_BENCH_OBJECTS_H

#include "standin/mesh.h"

namespace bench {

enum class Shape { Triangles, Quads, ShuffledTriangles, ShuffledQuads };

const char *shapeName(Shape shape);

// A square grid with about `polygons` polygons, every one selected; triangles split each cell
// along alternating diagonals. The shuffled shapes hold the same polygons in a fixed random
// order. Across the symmetry plane, the grid's middle column of points lies at x = 0.
standin::Mesh gridMesh(long polygons, Shape shape, bool acrossSymmetryPlane = false);

}  // namespace bench

#endif
