// What one run of the tool did, as the summary, the JSON report and the pictures tell it: which
// object, which command, what it selected and spun, and the polygons each warning concerns.
#ifndef TOLVANEX_TOOL_REPORT_RUN_REPORT_H
#define TOLVANEX_TOOL_REPORT_RUN_REPORT_H

#include "tool/commands/edit_outcome.h"
#include "tool/errors.h"
#include "tool/mesh_names.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tolvanex {

// What the spin left that the object did not have before.
enum class WarningKind {
    RepeatedPolygon,  // polygons that now repeat the points of another polygon
    CrowdedEdge,      // edges that are now edges of more than two polygons
    PointTwice,       // polygons that now name a point twice
};

struct MeshWarning {
    WarningKind kind = WarningKind::RepeatedPolygon;
    // What the warning counts: polygons that repeat another (of each set of one outline, all but
    // one), crowded edges, or polygons that name a point twice.
    std::size_t count = 0;
    // Every polygon the warning concerns, by its index in the layer, ascending.
    std::vector<PolygonIndex> polygons;
};

// The warnings of an edit's outcome, in the order the summary gives them, those with a count of
// zero left out.
std::vector<MeshWarning> warningsOf(const EditOutcome &outcome);

struct RunReport {
    std::string input;
    std::string output;  // empty when nothing was written
    std::string form;    // "LWO3", "LWO2" or "OBJ"; empty when the object was not read
    // The layer as Modeler shows it, its number from 1 and its name; an OBJ file is layer 1.
    int layerNumber = 1;
    std::string layerName;
    std::string command;  // "qrn_Tolvanex+" or "qrn_Tolvanex-"
    bool symmetry = false;

    std::size_t polygons = 0;
    std::size_t selected = 0;
    std::size_t listed = 0;  // selected polygons of at most 1024 points, which the command considers
    std::size_t pairsSpun = 0;
    std::size_t unpaired = 0;      // listed polygons that found no partner
    std::size_t edgesRemoved = 0;  // edges no polygon has any more
    std::size_t edgesSpun = 0;     // edges no polygon had before
    std::vector<MeshWarning> warnings;

    std::vector<std::string> messages;  // what the command showed, as Modeler would show it
    std::string error;                  // why the run failed; empty when it did not
    ExitCode exit = ExitCode::Done;
};

}  // namespace tolvanex

#endif
