#include "tool/report/run_report.h"

namespace tolvanex {

std::vector<MeshWarning> warningsOf(const EditOutcome &outcome) {
    const MeshWarning all[] = {
        {WarningKind::RepeatedPolygon, outcome.repeatedPolygons, outcome.repeatedPolygonList},
        {WarningKind::CrowdedEdge, outcome.crowdedEdges, outcome.crowdedEdgePolygonList},
        {WarningKind::PointTwice, outcome.polygonsWithRepeatedPoint,
         outcome.repeatedPointPolygonList},
    };
    std::vector<MeshWarning> warnings;
    for (const MeshWarning &warning : all) {
        if (warning.count > 0) warnings.push_back(warning);
    }
    return warnings;
}

}  // namespace tolvanex
