/*
 * Builds the grids as meshes and gives the text that labels each shape in the results. The points
 * go in first, row by row, so that cells can name them by index; each cell then adds one quad or
 * two triangles. Shuffling comes last and moves whole polygons, so the points keep grid order and
 * a shuffled shape differs from its plain one in polygon order alone.
 */
#include "bench/bench_objects.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace bench {

using standin::Mesh;
using standin::PointIndex;

const char *shapeName(Shape shape) {
    switch (shape) {
        case Shape::Triangles:
            return "triangles";
        case Shape::Quads:
            return "quads";
        case Shape::ShuffledTriangles:
            return "triangles, shuffled";
        case Shape::ShuffledQuads:
            return "quads, shuffled";
    }
    return "";
}

Mesh gridMesh(long polygons, Shape shape, bool acrossSymmetryPlane) {
    const bool quads = shape == Shape::Quads || shape == Shape::ShuffledQuads;
    const long cells = quads ? polygons : polygons / 2;
    // The side is rounded to a whole number of cells, so the count only comes near the request:
    // 10,000 triangles want 5,000 cells, the side becomes 71, and 10,082 triangles come out.
    const long side = std::max(1L, static_cast<long>(std::lround(std::sqrt(double(cells)))));
    const long middle = acrossSymmetryPlane ? side / 2 : 0;
    Mesh mesh;
    for (long row = 0; row <= side; ++row) {
        for (long column = 0; column <= side; ++column) {
            mesh.points.push_back({{double(column - middle), double(row),
                                    0.05 * double((row * 7 + column * 3) % 5)}});
        }
    }
    auto at = [&](long column, long row) {
        return static_cast<PointIndex>(row * (side + 1) + column);
    };
    for (long row = 0; row < side; ++row) {
        for (long column = 0; column < side; ++column) {
            const PointIndex a = at(column, row), b = at(column + 1, row);
            const PointIndex c = at(column + 1, row + 1), d = at(column, row + 1);
            std::vector<std::vector<PointIndex>> lists;
            if (quads) {
                lists = {{a, b, c, d}};
            } else if ((row + column) % 2 == 0) {
                // The two triangles run along their shared diagonal in opposite directions, so
                // both wind the same way.
                lists = {{a, b, c}, {a, c, d}};
            } else {
                lists = {{a, b, d}, {b, c, d}};
            }
            for (auto &list : lists) {
                standin::Polygon polygon;
                polygon.points = std::move(list);
                polygon.selected = true;
                mesh.polygons.push_back(std::move(polygon));
            }
        }
    }
    if (shape == Shape::ShuffledTriangles || shape == Shape::ShuffledQuads) {
        std::mt19937 random(20261222);
        std::shuffle(mesh.polygons.begin(), mesh.polygons.end(), random);
    }
    return mesh;
}

}  // namespace bench
