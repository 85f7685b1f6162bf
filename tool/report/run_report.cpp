/*
 * Turns the counts and polygon lists of an edit's outcome into warnings, and gives each kind of
 * warning a fixed identifier and a worded count. warningsOf sets up one candidate per kind, drops
 * those that count nothing and works out a position for each polygon of the rest, so that
 * positions runs parallel to polygons. The two wording functions need only the kind and the count,
 * and keep no state.
 */
#include "tool/report/run_report.h"

#include "tool/wording.h"

namespace tolvanex {

const char *warningKindName(WarningKind kind) {
    switch (kind) {
        case WarningKind::RepeatedPolygon:
            return "repeated_polygon";
        case WarningKind::CrowdedEdge:
            return "crowded_edge";
        case WarningKind::PointTwice:
            return "point_twice";
    }
    // Reached only by a value that is none of the enumerators. Without a default case, a compiler
    // that checks enum switches can point out a kind added later.
    return "unknown";
}

std::string warningCountText(const MeshWarning &warning) {
    switch (warning.kind) {
        case WarningKind::RepeatedPolygon:
            return counted(warning.count, "polygon now repeats the points of another polygon",
                           "polygons now repeat the points of another polygon");
        case WarningKind::CrowdedEdge:
            return counted(warning.count, "edge is now an edge of more than two polygons",
                           "edges are now edges of more than two polygons");
        case WarningKind::PointTwice:
            return counted(warning.count, "polygon now names a point twice",
                           "polygons now name a point twice");
    }
    return "";
}

namespace {

// The mean of the polygon's points: a place inside or on it that a person can look for.
std::array<double, 3> meanOfPoints(const Mesh &mesh, PolygonIndex polygon) {
    std::array<double, 3> sum{};
    // Neither the polygon nor its points are range-checked here, so the index must belong to this
    // very mesh.
    const auto &points = mesh.polygons[polygon].points;
    // A point named twice weighs twice: x values 0, 0 and 3 give a mean of 1, since the divisor
    // counts the repeat too.
    for (PointIndex point : points) {
        for (int axis = 0; axis < 3; ++axis) sum[axis] += mesh.points[point].position[axis];
    }
    // Without points the division would be 0/0, a NaN; the result stays at the origin instead.
    if (!points.empty()) {
        for (double &value : sum) value /= double(points.size());
    }
    return sum;
}

}  // namespace

std::vector<MeshWarning> warningsOf(const EditOutcome &outcome, const Mesh &edited) {
    // The order of these entries is the order of the result. For crowded edges the count is of
    // edges but the list is of polygons, so the two sizes need not agree.
    const MeshWarning all[] = {
        {WarningKind::RepeatedPolygon,
         outcome.repeatedPolygons,
         outcome.repeatedPolygonList,
         {},
         {}},
        {WarningKind::CrowdedEdge, outcome.crowdedEdges, outcome.crowdedEdgePolygonList, {}, {}},
        {WarningKind::PointTwice,
         outcome.polygonsWithRepeatedPoint,
         outcome.repeatedPointPolygonList,
         {},
         {}},
    };
    std::vector<MeshWarning> warnings;
    for (const MeshWarning &warning : all) {
        // The count alone decides, whatever the polygon list holds.
        if (warning.count == 0) continue;
        warnings.push_back(warning);
        for (PolygonIndex polygon : warning.polygons) {
            warnings.back().positions.push_back(meanOfPoints(edited, polygon));
        }
    }
    return warnings;
}

}  // namespace tolvanex
