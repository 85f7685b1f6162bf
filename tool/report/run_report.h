// What one run of the tool did, as the summary, the JSON report and the pictures tell it: which
// object, which command, what it selected and spun, and the polygons each warning concerns.
#ifndef TOLVANEX_TOOL_REPORT_RUN_REPORT_H
#define TOLVANEX_TOOL_REPORT_RUN_REPORT_H

#include "tool/commands/edit_outcome.h"
#include "tool/errors.h"
#include "tool/mesh_names.h"

#include <array>
#include <cstddef>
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
    // Beside each polygon, where a person finds it: for an OBJ object the line its face begins
    // on in the input (counted from 1; empty for LWO), and the mean of its points in the edited
    // mesh.
    std::vector<std::size_t> lines;
    std::vector<std::array<double, 3>> positions;
};

// The warnings of an edit's outcome, in the order the summary gives them, those with a count of
// zero left out; each polygon's position taken from `edited`, its lines left to the caller.
std::vector<MeshWarning> warningsOf(const EditOutcome &outcome, const Mesh &edited);

// How far a run got, and so which of its counts are known.
enum class RunStage {
    Started,   // nothing is known of the object
    Read,      // the object was read: its form, layer and polygons
    Selected,  // the polygons were selected: selected and listed
    Edited,    // the command ran to its end: the pairs, edges and warnings
};

struct RunReport {
    std::string input;    // as given; "-" for standard input
    std::string output;   // empty when nothing was written
    std::string picture;  // the SVG written; empty when none was
    std::string page;     // the 3-D page written; empty when none was
    bool dryRun = false;
    RunStage stage = RunStage::Started;
    std::string form;  // "LWO3", "LWO2" or "OBJ", once read
    // The layer as Modeler shows it, its number from 1 and its name; an OBJ file is layer 1.
    int layerNumber = 1;
    std::string layerName;
    std::string command;  // "qrn_Tolvanex+" or "qrn_Tolvanex-"
    bool symmetry = false;

    std::size_t polygons = 0;
    std::size_t selected = 0;
    std::size_t listed =
        0;  // selected polygons of at most 1024 points, which the command considers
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
