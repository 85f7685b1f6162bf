#include "tool/report/picture_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tolvanex {

namespace {

// The tilted view looks from 37 degrees round from +z towards +x, 23 degrees above the
// horizon, y up. The isometric direction (45 and 35.3 degrees) looks along a box's diagonal: its
// far corner falls on its near one, and the diagonals of opposite faces fall end to end on one
// line. Turned off it, no two edges of a box, its face diagonals included, fall on each other.
constexpr double TILTED_AROUND_DEGREES = 37;
constexpr double TILTED_ABOVE_DEGREES = 23;

}  // namespace

std::optional<View> viewNamed(std::string_view name) {
    if (name == "x") return View::AlongX;
    if (name == "y") return View::AlongY;
    if (name == "z") return View::AlongZ;
    if (name == "iso") return View::Tilted;
    return std::nullopt;
}

int leastExtentAxis(const Mesh &mesh) {
    std::vector<bool> used(mesh.points.size());
    for (const Polygon &polygon : mesh.polygons) {
        for (PointIndex p : polygon.points) {
            if (p < used.size()) used[p] = true;
        }
    }
    std::array<double, 3> low{}, high{};
    bool empty = true;
    for (std::size_t p = 0; p < used.size(); ++p) {
        const std::array<double, 3> &position = mesh.points[p].position;
        if (!used[p] || !std::ranges::all_of(position, [](double c) { return std::isfinite(c); }))
            continue;
        for (int k = 0; k < 3; ++k) {
            low[k] = empty ? position[k] : std::min(low[k], position[k]);
            high[k] = empty ? position[k] : std::max(high[k], position[k]);
        }
        empty = false;
    }
    int axis = 2;
    for (int candidate : {1, 0}) {
        if (high[candidate] - low[candidate] < high[axis] - low[axis]) axis = candidate;
    }
    return axis;
}

ScreenAxes screenAxesOf(View view, int leastAxis) {
    const char *names[] = {"x", "y", "z"};
    int axis = leastAxis;
    switch (view) {
        case View::AlongX:
            axis = 0;
            break;
        case View::AlongY:
            axis = 1;
            break;
        case View::AlongZ:
            axis = 2;
            break;
        case View::Tilted: {
            const double around = TILTED_AROUND_DEGREES * std::numbers::pi / 180;
            const double above = TILTED_ABOVE_DEGREES * std::numbers::pi / 180;
            ScreenAxes axes;
            axes.across = {std::cos(around), 0, -std::sin(around)};
            axes.up = {-std::sin(above) * std::sin(around), std::cos(above),
                       -std::sin(above) * std::cos(around)};
            axes.seen = "tilted view from +x +y +z";
            return axes;
        }
        case View::LeastExtent:
            break;
    }
    ScreenAxes axes;
    axes.across[std::size_t((axis + 1) % 3)] = 1;
    axes.up[std::size_t((axis + 2) % 3)] = 1;
    axes.seen = std::string("seen along ") + names[axis];
    return axes;
}

}  // namespace tolvanex
