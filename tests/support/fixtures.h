// Small named meshes and builders shared by the engine and module tests.
#ifndef TOLVANEX_TESTS_FIXTURES_H
#define TOLVANEX_TESTS_FIXTURES_H

#include "standin/mesh.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace fixtures {

using standin::Mesh;
using standin::PointIndex;
using Position = std::array<double, 3>;

// A mesh of the given points and polygons, every polygon selected.
inline Mesh meshOf(const std::vector<Position> &points,
                   const std::vector<std::vector<PointIndex>> &polygons) {
    Mesh mesh;
    for (const Position &p : points) mesh.points.push_back({p});
    for (const auto &list : polygons) {
        standin::Polygon polygon;
        polygon.points = list;
        polygon.selected = true;
        mesh.polygons.push_back(polygon);
    }
    return mesh;
}

// A regular polygon of n points around the origin in the plane z = 0, counter-clockwise.
inline std::vector<Position> ringPoints(int n, double radius) {
    std::vector<Position> points;
    for (int i = 0; i < n; ++i) {
        const double angle = 6.283185307179586 * i / n;
        points.push_back({radius * std::cos(angle), radius * std::sin(angle), 0.0});
    }
    return points;
}

}  // namespace fixtures

#endif
