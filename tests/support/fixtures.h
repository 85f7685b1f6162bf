// Small named meshes and builders shared by the engine and module tests.
#ifndef TOLVANEX_TESTS_FIXTURES_H
#define TOLVANEX_TESTS_FIXTURES_H

#include "standin/mesh.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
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

// `quads` unit quads in a row along x, each sharing an edge with the next, listed first; then two
// regular polygons of 1024 points that share one edge and nothing else (the second is the
// first turned half round the middle of that edge). The quads' few hundred points put the two
// big lists at once beyond what the listed points' room grows to by half again.
inline Mesh bigPairAfterQuads(int quads) {
    std::vector<Position> points;
    std::vector<std::vector<PointIndex>> lists;
    for (int i = 0; i <= quads; ++i) {
        points.push_back({-50.0 + i, -50.0, 0.0});
        points.push_back({-50.0 + i, -49.0, 0.0});
    }
    for (PointIndex i = 0; i < static_cast<PointIndex>(quads); ++i) {
        lists.push_back({2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1});
    }
    constexpr int n = 1024;
    const auto first = static_cast<PointIndex>(points.size());
    const std::vector<Position> ring = ringPoints(n, 10.0);
    const double middleX = (ring[0][0] + ring[1][0]) / 2, middleY = (ring[0][1] + ring[1][1]) / 2;
    std::vector<PointIndex> a, b = {first + 1, first};
    for (int i = 0; i < n; ++i) {
        a.push_back(static_cast<PointIndex>(points.size()));
        points.push_back(ring[i]);
    }
    for (int i = 2; i < n; ++i) {
        b.push_back(static_cast<PointIndex>(points.size()));
        points.push_back({2 * middleX - ring[i][0], 2 * middleY - ring[i][1], 0.0});
    }
    lists.push_back(a);
    lists.push_back(b);
    return meshOf(points, lists);
}

// `copies` copies of one triangle, windings alternating, then a triangle on one of its edges:
// every copy's edges are shared by all the copies, so that the polygons' pairs along edges come
// near or above the number of their edges.
inline Mesh stackedTrianglesAndNeighbour(int copies) {
    std::vector<std::vector<PointIndex>> lists;
    for (int k = 0; k < copies; ++k) {
        lists.push_back(k % 2 == 0 ? std::vector<PointIndex>{0, 1, 2}
                                   : std::vector<PointIndex>{2, 1, 0});
    }
    lists.push_back({1, 0, 3});
    return meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, -1, 0}}, lists);
}

// `count` two-point polygons on the same two points, directions alternating, listed after a
// triangle on the edge they make when `besideTriangle`: each two-point polygon has its one edge
// twice, so that edge is listed more often than all the mesh's other edges together.
inline Mesh twoPointPolygonsOnOneEdge(int count, bool besideTriangle) {
    std::vector<std::vector<PointIndex>> lists;
    if (besideTriangle) lists.push_back({0, 1, 2});
    for (int k = 0; k < count; ++k) {
        lists.push_back(k % 2 == 0 ? std::vector<PointIndex>{0, 1} : std::vector<PointIndex>{1, 0});
    }
    return meshOf({{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}}, lists);
}

struct NamedMesh {
    std::string name;
    Mesh mesh;
};

// The selections that crowd the pairing passes' storage most: two big polygons added at once,
// and edges shared by more polygons than a mesh usually has.
inline std::vector<NamedMesh> crowdedSelections() {
    std::vector<NamedMesh> meshes = {
        {"two 1024-point polygons after 100 quads", bigPairAfterQuads(100)}};
    for (int copies : {2, 3, 5}) {
        meshes.push_back({std::to_string(copies) + " stacked triangles and a neighbour",
                          stackedTrianglesAndNeighbour(copies)});
    }
    meshes.push_back({"2 two-point polygons on one edge", twoPointPolygonsOnOneEdge(2, false)});
    for (int count : {2, 4}) {
        meshes.push_back(
            {"a triangle and " + std::to_string(count) + " two-point polygons on its edge",
             twoPointPolygonsOnOneEdge(count, true)});
    }
    return meshes;
}

}  // namespace fixtures

#endif
