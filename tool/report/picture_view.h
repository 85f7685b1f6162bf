// The direction the picture looks at the mesh from, and the plane it draws the mesh in.
#ifndef TOLVANEX_TOOL_REPORT_PICTURE_VIEW_H
#define TOLVANEX_TOOL_REPORT_PICTURE_VIEW_H

#include "tool/mesh_names.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tolvanex {

enum class View {
    LeastExtent,  // along the axis over which the object spreads least
    AlongX,
    AlongY,
    AlongZ,
    Tilted,  // from above, between +x and +z: three sides of a box at once
};

// The view that --view names ("x", "y", "z", "iso"); nothing for any other name.
std::optional<View> viewNamed(std::string_view name);

// The axis (0 = x, 1 = y, 2 = z) along which the points that polygons use spread least, so that
// a view along it shows the most. On a tie z goes before y before x; 2 for an empty mesh.
int leastExtentAxis(const Mesh &mesh);

// The picture's plane: a position p is drawn at (p . across, p . up), up pointing up.
struct ScreenAxes {
    std::array<double, 3> across{};
    std::array<double, 3> up{};
    std::string seen;  // what the title says of the view: "seen along z", ...
};

// Along an axis, the picture looks from the axis's positive side, the other two axes in cyclic
// order across and up (along z: x across, y up). For LeastExtent, `leastAxis` is the axis.
ScreenAxes screenAxesOf(View view, int leastAxis);

}  // namespace tolvanex

#endif
