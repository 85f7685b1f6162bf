/*
 * Turns a run's report into an ordered JSON object, that object into one line of text, and the
 * line into an output file, each function building on the one before. The stage the run reached
 * decides which counts are numbers and which are null.
 */
#include "tool/report/report_json.h"

#include "tool/files/file_io.h"

namespace tolvanex {

namespace {

using json = nlohmann::ordered_json;

// Spelled with underscores, unlike the hyphenated kinds in the page, so the two functions are not
// interchangeable.
const char *kindName(WarningKind kind) {
    switch (kind) {
        case WarningKind::RepeatedPolygon:
            return "repeated_polygon";
        case WarningKind::CrowdedEdge:
            return "crowded_edge";
        case WarningKind::PointTwice:
            return "point_twice";
    }
    return "unknown";
}

json orNull(const std::string &text) { return text.empty() ? json() : json(text); }

// A count, or null when the run ended before it was known.
json countOnceReached(const RunReport &report, RunStage stage, std::size_t count) {
    // Relies on the RunStage values being declared in the order a run passes them. A run that
    // stopped at Selected reports `selected` as a number, even when it is 0, and `pairs_spun` as
    // null.
    return report.stage >= stage ? json(count) : json();
}

json warningJson(const MeshWarning &warning, bool withLines) {
    json positions = json::array();
    for (const auto &at : warning.positions) positions.push_back({at[0], at[1], at[2]});
    json object = {{"kind", kindName(warning.kind)},
                   {"count", warning.count},
                   {"polygons", warning.polygons},
                   {"positions", std::move(positions)}};
    // For other forms the key is left out, not set to null.
    if (withLines) object["lines"] = warning.lines;
    return object;
}

}  // namespace

json reportJson(const RunReport &report) {
    const bool read = report.stage >= RunStage::Read;
    json warnings = json::array();
    for (const MeshWarning &warning : report.warnings) {
        // Only an OBJ object's warnings carry line numbers.
        warnings.push_back(warningJson(warning, report.form == "OBJ"));
    }
    std::string message;
    for (const std::string &shown : report.messages) {
        // The newline goes between messages only, so "a" and "b" become "a\nb" with none at either
        // end.
        message += (message.empty() ? "" : "\n") + shown;
    }
    return {
        {"version", REPORT_VERSION},
        {"input", report.input},
        {"output", orNull(report.output)},
        {"picture", orNull(report.picture)},
        {"page", orNull(report.page)},
        {"dry_run", report.dryRun},
        {"form", read ? json(report.form) : json()},
        {"layer", read ? json{{"number", report.layerNumber}, {"name", report.layerName}} : json()},
        {"command", report.command},
        {"symmetry", report.symmetry},
        {"polygons", countOnceReached(report, RunStage::Read, report.polygons)},
        {"selected", countOnceReached(report, RunStage::Selected, report.selected)},
        {"listed", countOnceReached(report, RunStage::Selected, report.listed)},
        {"pairs_spun", countOnceReached(report, RunStage::Edited, report.pairsSpun)},
        {"unpaired", countOnceReached(report, RunStage::Edited, report.unpaired)},
        {"edges_removed", countOnceReached(report, RunStage::Edited, report.edgesRemoved)},
        {"edges_spun", countOnceReached(report, RunStage::Edited, report.edgesSpun)},
        {"warnings", std::move(warnings)},
        {"message", orNull(message)},
        {"error", orNull(report.error)},
        {"exit", int(report.exit)},
    };
}

std::string reportJsonLine(const RunReport &report) {
    // An indent of -1 keeps the dump free of line breaks, and a newline inside a message is
    // written as an escape, so the one added here is the only real one.
    return reportJson(report).dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

void writeReportFile(const RunReport &report, const std::string &path) {
    writeOutputs({{path, reportJsonLine(report)}});
}

}  // namespace tolvanex
