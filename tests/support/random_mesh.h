// Seeded random meshes for the property tests: patches of triangles, quads and larger polygons
// over a grid, with random winding, start points, list order and selection, optionally across
// the plane x = 0, and with polygons that share two edges or a single point with others.
#ifndef TOLVANEX_TESTS_RANDOM_MESH_H
#define TOLVANEX_TESTS_RANDOM_MESH_H

#include "standin/mesh.h"

#include <algorithm>
#include <random>
#include <vector>

namespace fixtures {

struct RandomMeshOptions {
    int columns = 6;
    int rows = 5;
    bool acrossSymmetryPlane = false;  // the grid's middle column of points lies at x = 0
    double selectedShare = 0.85;
    bool withUvMaps = false;
};

inline standin::Mesh randomMesh(std::mt19937 &random, const RandomMeshOptions &options) {
    using standin::PointIndex;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    standin::Mesh mesh;
    const int columns = options.columns;
    const int rows = options.rows;
    auto at = [&](int column, int row) { return static_cast<PointIndex>(row * (columns + 1) + column); };
    for (int row = 0; row <= rows; ++row) {
        for (int column = 0; column <= columns; ++column) {
            double x = column - (options.acrossSymmetryPlane ? columns / 2 : 0);
            // Some jitter so that start corners are decided by geometry, not by rounding.
            const double z = unit(random) < 0.5 ? 0.0 : unit(random) * 0.3;
            if (x != 0.0) x += (unit(random) - 0.5) * 0.2;
            mesh.points.push_back({{x, row + (unit(random) - 0.5) * 0.2, z}});
        }
    }
    std::vector<std::vector<PointIndex>> lists;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const PointIndex a = at(column, row), b = at(column + 1, row);
            const PointIndex c = at(column + 1, row + 1), d = at(column, row + 1);
            const double kind = unit(random);
            if (kind < 0.4) {
                lists.push_back({a, b, c, d});
            } else if (kind < 0.6) {
                lists.push_back({a, b, c});
                lists.push_back({a, c, d});
            } else if (kind < 0.8) {
                lists.push_back({a, b, d});
                lists.push_back({b, c, d});
            } else if (kind < 0.9 && column + 1 < columns) {
                // A hexagon over two cells.
                const PointIndex e = at(column + 2, row), f = at(column + 2, row + 1);
                lists.push_back({a, b, e, f, c, d});
                ++column;
            } else {
                lists.push_back({a, b, c, d});
                // A triangle over the same cell's corners: shares two edges with the quad.
                if (unit(random) < 0.5) lists.push_back({a, b, c});
            }
        }
    }
    // A triangle touching the patch at a single corner.
    const PointIndex far = static_cast<PointIndex>(mesh.points.size());
    mesh.points.push_back({{-50.0, -50.0, 0.0}});
    mesh.points.push_back({{-51.0, -50.0, 0.0}});
    lists.push_back({0, far, far + 1});

    std::shuffle(lists.begin(), lists.end(), random);
    for (auto &list : lists) {
        if (unit(random) < 0.5) std::reverse(list.begin(), list.end());
        std::rotate(list.begin(), list.begin() + static_cast<long>(random() % list.size()), list.end());
        standin::Polygon polygon;
        polygon.points = list;
        polygon.selected = unit(random) < options.selectedShare;
        mesh.polygons.push_back(polygon);
    }
    if (options.withUvMaps) {
        for (const char *name : {"uv", "detail"}) {
            standin::UvMap map;
            map.name = name;
            for (PointIndex p = 0; p < mesh.points.size(); ++p) {
                map.perPoint[p] = {float(unit(random)), float(unit(random))};
            }
            for (standin::PolygonIndex poly = 0; poly < mesh.polygons.size(); ++poly) {
                for (PointIndex p : mesh.polygons[poly].points) {
                    if (unit(random) < 0.3) map.perPolygon[{p, poly}] = {float(unit(random)), float(unit(random))};
                }
            }
            mesh.uvMaps.push_back(map);
        }
    }
    return mesh;
}

}  // namespace fixtures

#endif
