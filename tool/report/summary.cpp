/*
 * Composes the text a person reads after a run, purely from the report's fields: strings are
 * returned, nothing is printed and the report is not changed. The summary joins the object's
 * description, the counts and what was written. The warnings text makes one line per warning,
 * describing a few polygons through pointAt, and closes with a single hint.
 */
#include "tool/report/summary.h"

#include "tool/files/file_io.h"
#include "tool/wording.h"

#include <algorithm>
#include <cstdio>

namespace tolvanex {

namespace {

// The form and the layer, as "LWO2, layer 1", "LWO3, layer 2 \"Legs\"" or "OBJ".
std::string objectDescription(const RunReport &report) {
    // For an OBJ the layer number and name are passed over, even if they are set.
    if (report.form == "OBJ") return report.form;
    return report.form + ", layer " + std::to_string(report.layerNumber) +
           (report.layerName.empty() ? "" : " \"" + report.layerName + "\"");
}

// A coordinate as a person reads it: six significant digits, no trailing zeros.
std::string coordinate(double value) {
    // %g needs at most 13 characters for a finite double, as in -1.23457e+100, so the buffer has
    // room to spare. 1234567 comes out as 1.23457e+06.
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// "polygon 12 (line 40) at (0.5, 0, 1)": the k-th polygon of the warning.
std::string pointAt(const MeshWarning &warning, std::size_t k) {
    // k must be below the number of polygons; only the two lists beside it are checked.
    std::string text = "polygon " + std::to_string(warning.polygons[k]);
    // Lines and positions are tested separately because either may be absent: with no lines the
    // text goes straight from the polygon's number to its position.
    if (k < warning.lines.size()) text += " (line " + std::to_string(warning.lines[k]) + ")";
    if (k < warning.positions.size()) {
        const auto &at = warning.positions[k];
        text +=
            " at (" + coordinate(at[0]) + ", " + coordinate(at[1]) + ", " + coordinate(at[2]) + ")";
    }
    return text;
}

}  // namespace

std::string pairsSpunText(const RunReport &report) {
    return counted(report.pairsSpun, "pair spun", "pairs spun");
}

std::string summaryText(const RunReport &report) {
    // The selected count stands bare because its noun follows the total. The closing pronoun
    // agrees with the edges removed, not with those spun: one removed and two spun reads "1 edge
    // went away, 2 spun edges took its place".
    std::string text = report.command + " on " + nameOfInput(report.input) + " (" +
                       objectDescription(report) + "): " + std::to_string(report.selected) +
                       " of " + counted(report.polygons, "polygon", "polygons") + " selected, " +
                       std::to_string(report.listed) + " listed, " + pairsSpunText(report) + ", " +
                       counted(report.unpaired, "listed polygon", "listed polygons") +
                       " unpaired; " + counted(report.edgesRemoved, "edge", "edges") +
                       " went away, " +
                       counted(report.edgesSpun, "spun edge took", "spun edges took") +
                       (report.edgesRemoved == 1 ? " its" : " their") + " place\n";
    // A dry run takes precedence over an output name, so the object is never reported as written
    // then. Picture and page are reported independently of it.
    if (report.dryRun) {
        text += "dry run: the object is not written\n";
    } else if (!report.output.empty()) {
        text +=
            "wrote " +
            (report.output == STANDARD_OUTPUT ? "the object to standard output" : report.output) +
            "\n";
    }
    if (!report.picture.empty()) text += "wrote " + report.picture + "\n";
    if (!report.page.empty()) text += "wrote " + report.page + "\n";
    return text;
}

std::string warningsText(const RunReport &report) {
    std::string text;
    for (const MeshWarning &warning : report.warnings) {
        struct Wording {
            const char *one;
            const char *many;
        };
        // The last branch takes every kind not tested before it. The same phrases stand in
        // warningCountText, so a change of wording has to be made in both to keep them alike.
        const Wording wording =
            warning.kind == WarningKind::RepeatedPolygon
                ? Wording{"polygon now repeats the points of another polygon",
                          "polygons now repeat the points of another polygon"}
            : warning.kind == WarningKind::CrowdedEdge
                ? Wording{"edge is now an edge of more than two polygons",
                          "edges are now edges of more than two polygons"}
                : Wording{"polygon now names a point twice", "polygons now name a point twice"};
        text += "tolvanex: warning: " + counted(warning.count, wording.one, wording.many);
        // Nine polygons give five named and "and 4 more"; five or fewer give no tail, and an empty
        // list leaves just the count. The tail goes by the list's size, not by warning.count,
        // which may count edges.
        const std::size_t named = std::min(warning.polygons.size(), POLYGONS_NAMED);
        for (std::size_t k = 0; k < named; ++k)
            text += (k == 0 ? ": " : ", ") + pointAt(warning, k);
        if (warning.polygons.size() > named) {
            text += ", and " + std::to_string(warning.polygons.size() - named) + " more";
        }
        text += "\n";
    }
    // Added once after all the lines, however many warnings there are.
    if (!report.warnings.empty()) {
        text +=
            "tolvanex: pairs that meet around a point, or disagree on their winding, spin into "
            "each other; select fewer pairs there, or keep the input (user guide: \"When a "
            "spin leaves a mess\")\n";
    }
    return text;
}

}  // namespace tolvanex
