// Seeded random meshes for the property tests: patches of triangles, quads and larger polygons
// over a grid, with random winding, start points, list order and selection, optionally across
// the plane x = 0, and with polygons that share two edges or a single point with others; and
// the same patches made nasty (nastyMesh), with everything a modeller's mesh can hold.
#ifndef TOLVANEX_TESTS_RANDOM_MESH_H
#define TOLVANEX_TESTS_RANDOM_MESH_H

#include "standin/mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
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
    auto at = [&](int column, int row) {
        return static_cast<PointIndex>(row * (columns + 1) + column);
    };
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
        std::rotate(list.begin(), list.begin() + static_cast<long>(random() % list.size()),
                    list.end());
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
                    if (unit(random) < 0.3)
                        map.perPolygon[{p, poly}] = {float(unit(random)), float(unit(random))};
                }
            }
            mesh.uvMaps.push_back(map);
        }
    }
    return mesh;
}

// What nastyMesh may put into a patch. Each kind is applied to a few random places.
struct NastyMeshOptions {
    int columns = 5;
    int rows = 4;
    bool acrossSymmetryPlane = true;
    bool oddCoordinates = true;     // NaN and infinite coordinates, -0.0 on the plane x = 0
    bool degenerateCorners = true;  // collinear corners, zero-length edges between two points
    bool duplicatePoints = true;    // a point listed twice in one polygon
    bool overlaps = true;           // polygons sharing three or more points with another
    bool tinyPolygons = true;       // polygons of 0, 1 and 2 points
    int bigPolygons = 0;            // rings of 1024 points and of 1025 or more, on the patch
    int uvMaps = 2;
    bool perPolygonUvs = true;  // per-polygon values (stale ones included), not only per point
    int otherMaps = 0;          // maps of other types (colours, normals, weights, selection sets)
};

// A random patch (randomMesh) made nasty as the options say, polygons shuffled again after the
// additions, each selected or not at random.
inline standin::Mesh nastyMesh(std::mt19937 &random, const NastyMeshOptions &options) {
    using standin::PointIndex;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    RandomMeshOptions patchOptions;
    patchOptions.columns = options.columns;
    patchOptions.rows = options.rows;
    patchOptions.acrossSymmetryPlane = options.acrossSymmetryPlane;
    patchOptions.selectedShare = 1.0;
    standin::Mesh mesh = randomMesh(random, patchOptions);
    std::vector<std::vector<PointIndex>> lists;
    for (const standin::Polygon &polygon : mesh.polygons) lists.push_back(polygon.points);
    // One of the patch's own polygons: three points or more.
    const std::size_t patchPolygons = lists.size();
    auto somePolygon = [&]() -> std::vector<PointIndex> & { return lists[below(patchPolygons)]; };

    if (options.oddCoordinates) {
        const double odd[] = {std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
        std::vector<standin::Point> &points = mesh.points.edit();
        for (int k = 0; k < 3; ++k) {
            points[below(points.size())].position[below(3)] = odd[below(3)];
        }
        for (standin::Point &point : points) {
            if (point.position[0] == 0.0 && unit(random) < 0.5) point.position[0] = -0.0;
        }
    }
    if (options.degenerateCorners) {
        for (int k = 0; k < 2; ++k) {
            // A corner moved onto the middle of its neighbours, and a point moved onto the one
            // before it in a polygon: an edge of zero length between two points.
            const auto &list = somePolygon();
            const std::size_t n = list.size();
            const std::size_t i = below(n);
            std::vector<standin::Point> &points = mesh.points.edit();
            const auto before = points[list[(i + n - 1) % n]].position;
            const auto after = points[list[(i + 1) % n]].position;
            auto &corner = points[list[i]].position;
            for (int c = 0; c < 3; ++c) corner[c] = before[c] * 0.5 + after[c] * 0.5;
            const auto &other = somePolygon();
            const std::size_t j = below(other.size());
            points[other[(j + 1) % other.size()]].position = points[other[j]].position;
        }
    }
    if (options.duplicatePoints) {
        for (int k = 0; k < 2; ++k) {
            auto &list = somePolygon();
            const PointIndex point = list[below(list.size())];
            list.insert(list.begin() + static_cast<long>(below(list.size() + 1)), point);
        }
    }
    if (options.overlaps) {
        // Three corners of a polygon with a point of its own, and a polygon listed twice.
        const auto source = somePolygon();
        if (source.size() >= 3) {
            mesh.points.push_back({{unit(random) * 4.0, unit(random) * 4.0, 1.0}});
            lists.push_back(
                {source[0], source[1], source[2], static_cast<PointIndex>(mesh.points.size() - 1)});
        }
        lists.push_back(somePolygon());
    }
    if (options.tinyPolygons) {
        const auto source = somePolygon();
        lists.push_back({source[1], source[0]});
        lists.push_back({source[0]});
        lists.push_back({});
    }
    for (int k = 0; k < options.bigPolygons; ++k) {
        // A ring through one edge of the patch: 1024 points, or 1025 and more, never listed.
        const std::size_t n = unit(random) < 0.5 ? 1024 : 1025 + below(8);
        const auto source = somePolygon();
        std::vector<PointIndex> ring = {source[1], source[0]};
        const double radius = 40.0 + 10.0 * k;
        for (std::size_t i = 2; i < n; ++i) {
            const double angle =
                6.283185307179586 * static_cast<double>(i) / static_cast<double>(n);
            ring.push_back(static_cast<PointIndex>(mesh.points.size()));
            mesh.points.push_back({{radius * std::cos(angle), radius * std::sin(angle), 0.0}});
        }
        lists.push_back(ring);
    }

    std::shuffle(lists.begin(), lists.end(), random);
    mesh.polygons.clear();
    for (auto &list : lists) {
        standin::Polygon polygon;
        polygon.points = list;
        polygon.selected = unit(random) < 0.85;
        mesh.polygons.push_back(polygon);
    }
    for (int m = 0; m < options.uvMaps; ++m) {
        standin::UvMap map;
        map.name = "uv" + std::to_string(m);
        for (PointIndex p = 0; p < mesh.points.size(); ++p) {
            if (unit(random) < 0.5) map.perPoint[p] = {float(unit(random)), float(unit(random))};
        }
        if (options.perPolygonUvs) {
            for (standin::PolygonIndex poly = 0; poly < mesh.polygons.size(); ++poly) {
                for (PointIndex p : mesh.polygons[poly].points) {
                    if (unit(random) < 0.4)
                        map.perPolygon[{p, poly}] = {float(unit(random)), float(unit(random))};
                }
                // A value left over for a point that is not in the polygon (yet).
                if (unit(random) < 0.2) {
                    map.perPolygon[{PointIndex(below(mesh.points.size())), poly}] = {9.0f, 9.0f};
                }
            }
        }
        mesh.uvMaps.push_back(map);
    }
    // Maps of the standard types other than UV, of their own dimensions, with values like the UV
    // maps' (stale ones included).
    const std::pair<LWID, int> kinds[] = {{LWVMAP_RGBA, 4}, {LWVMAP_NORM, 3}, {LWVMAP_WGHT, 1},
                                          {LWVMAP_RGB, 3},  {LWVMAP_MNVW, 1}, {LWVMAP_PICK, 0}};
    for (int m = 0; m < options.otherMaps; ++m) {
        // Not a structured binding: clang 14, which builds the macOS test hosts, cannot capture
        // one in the lambda below.
        const std::pair<LWID, int> kind = kinds[below(std::size(kinds))];
        const int dimension = kind.second;
        standin::VertexMap map{kind.first, "map" + std::to_string(m), dimension, {}, {}};
        auto value = [&] {
            std::vector<float> v(static_cast<std::size_t>(dimension));
            for (float &component : v) component = float(unit(random));
            return v;
        };
        for (PointIndex p = 0; p < mesh.points.size(); ++p) {
            if (unit(random) < 0.3) map.perPoint[p] = value();
        }
        for (standin::PolygonIndex poly = 0; poly < mesh.polygons.size(); ++poly) {
            for (PointIndex p : mesh.polygons[poly].points) {
                if (unit(random) < 0.4) map.perPolygon[{p, poly}] = value();
            }
            if (unit(random) < 0.2)
                map.perPolygon[{PointIndex(below(mesh.points.size())), poly}] = value();
        }
        mesh.otherMaps.push_back(map);
    }
    return mesh;
}

}  // namespace fixtures

#endif
