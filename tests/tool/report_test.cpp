// What a run tells from its RunReport alone: the warnings' text that points at polygons, and the
// JSON report, whose nulls say how far a run got.
#include "tool/report/report_json.h"
#include "tool/report/summary.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvanex {
namespace {

// A warning of `polygons` polygons 10, 11, ..., each at (k, 0.5, -1/3), with OBJ lines 100 + k
// when `withLines`.
MeshWarning warningOf(WarningKind kind, std::size_t count, std::size_t polygons, bool withLines) {
    // The count is stored as given, apart from the number of polygons: the CrowdedEdge case below
    // has 2 edges but names 5 polygons. The three lists start empty and are filled by the loop.
    MeshWarning warning{kind, count, {}, {}, {}};
    for (std::size_t k = 0; k < polygons; ++k) {
        warning.polygons.push_back(PolygonIndex(10 + k));
        if (withLines) warning.lines.push_back(100 + k);
        // A third has no exact binary value, so it shows how each output writes numbers: the text
        // rounds it to -0.333333, while the JSON has to give back the same double.
        warning.positions.push_back({double(k), 0.5, -1.0 / 3});
    }
    return warning;
}

// Expected once, after the warnings, in each case below.
const std::string HINT =
    "tolvanex: pairs that meet around a point, or disagree on their winding, spin into each "
    "other; select fewer pairs there, or keep the input (user guide: \"When a spin leaves a "
    "mess\")\n";

TEST(WarningsText, NamesTheFirstFivePolygonsWhereAPersonFindsThemAndCountsTheRest) {
    // The cases lie around the limit of five named polygons: one, exactly five, where no "and 0
    // more" may follow, and seven, where 7 - 5 leaves "and 2 more".
    const struct {
        const char *name;
        MeshWarning warning;
        std::string text;
    } cases[] = {
        {"one polygon of an LWO object", warningOf(WarningKind::PointTwice, 1, 1, false),
         "tolvanex: warning: 1 polygon now names a point twice: polygon 10 at (0, 0.5, "
         "-0.333333)\n"},
        {"five polygons of an OBJ object, all named",
         warningOf(WarningKind::CrowdedEdge, 2, 5, true),
         "tolvanex: warning: 2 edges are now edges of more than two polygons: polygon 10 (line "
         "100) at (0, 0.5, -0.333333), polygon 11 (line 101) at (1, 0.5, -0.333333), polygon 12 "
         "(line 102) at (2, 0.5, -0.333333), polygon 13 (line 103) at (3, 0.5, -0.333333), "
         "polygon 14 (line 104) at (4, 0.5, -0.333333)\n"},
        {"seven polygons: five named, two counted",
         warningOf(WarningKind::RepeatedPolygon, 4, 7, true),
         "tolvanex: warning: 4 polygons now repeat the points of another polygon: polygon 10 "
         "(line 100) at (0, 0.5, -0.333333), polygon 11 (line 101) at (1, 0.5, -0.333333), "
         "polygon 12 (line 102) at (2, 0.5, -0.333333), polygon 13 (line 103) at (3, 0.5, "
         "-0.333333), polygon 14 (line 104) at (4, 0.5, -0.333333), and 2 more\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RunReport report;
        report.warnings = {c.warning};
        EXPECT_EQ(warningsText(report), c.text + HINT);
    }
    // Without warnings the hint is left out too.
    EXPECT_EQ(warningsText(RunReport{}), "");
}

// A report as far as `stage`, with a value in every field.
RunReport reportAt(RunStage stage) {
    RunReport report;
    report.input = "in.obj";
    report.command = "qrn_Tolvanex-";
    report.symmetry = true;
    // The counts below are filled in whatever the stage, so a null in the JSON comes from the
    // stage and not from a missing value. The output, messages, warnings and layer keep their
    // defaults, which the tests rely on.
    report.stage = stage;
    report.form = "OBJ";
    report.polygons = 7;
    report.selected = 6;
    report.listed = 5;
    report.pairsSpun = 2;
    report.unpaired = 1;
    report.edgesRemoved = 2;
    report.edgesSpun = 1;
    report.error = "why";
    report.exit = ExitCode::ModuleRefused;
    return report;
}

TEST(ReportJson, GivesTheCountsKnownByTheStageTheRunReachedAndNullsTheOthers) {
    const char *const read[] = {"form", "layer", "polygons"};
    const char *const selected[] = {"selected", "listed"};
    const char *const edited[] = {"pairs_spun", "unpaired", "edges_removed", "edges_spun"};
    // The comparisons below need the stages declared in this order. At Selected, for example, the
    // first two groups have values and the four edited counts are null.
    for (RunStage stage :
         {RunStage::Started, RunStage::Read, RunStage::Selected, RunStage::Edited}) {
        SCOPED_TRACE(int(stage));
        const nlohmann::json json = nlohmann::json::parse(reportJsonLine(reportAt(stage)));
        // The JSON object is const, and there operator[] requires the key to exist, so a count not
        // yet known must be written as null, not left out.
        for (const char *key : read) EXPECT_EQ(json[key].is_null(), stage < RunStage::Read) << key;
        for (const char *key : selected) {
            EXPECT_EQ(json[key].is_null(), stage < RunStage::Selected) << key;
        }
        for (const char *key : edited) {
            EXPECT_EQ(json[key].is_null(), stage < RunStage::Edited) << key;
        }
        // What the command line gave is known from the start.
        EXPECT_EQ(json["version"], 1);
        EXPECT_EQ(json["input"], "in.obj");
        EXPECT_EQ(json["command"], "qrn_Tolvanex-");
        EXPECT_EQ(json["symmetry"], true);
        EXPECT_EQ(json["dry_run"], false);
        EXPECT_EQ(json["error"], "why");
        EXPECT_EQ(json["exit"], 4);
        // Neither an output nor a message was set, and both are null, whereas an empty list of
        // warnings is still an array.
        EXPECT_TRUE(json["output"].is_null());
        EXPECT_TRUE(json["message"].is_null());
        EXPECT_EQ(json["warnings"], nlohmann::json::array());
    }
    const nlohmann::json full = nlohmann::json::parse(reportJsonLine(reportAt(RunStage::Edited)));
    // The number 1 and the empty name are the defaults of a report whose layer was never set.
    EXPECT_EQ(full["layer"], (nlohmann::json{{"number", 1}, {"name", ""}}));
    EXPECT_EQ(full["polygons"], 7);
    EXPECT_EQ(full["listed"], 5);
    EXPECT_EQ(full["edges_spun"], 1);

    // Several messages, each on a line of its own.
    RunReport shown = reportAt(RunStage::Selected);
    // The messages are joined by a newline, which must be escaped inside the JSON string: a raw
    // one would break the one-line report and fail to parse.
    shown.messages = {"Select polygon pairs.", "polyScan() failed"};
    EXPECT_EQ(nlohmann::json::parse(reportJsonLine(shown))["message"],
              "Select polygon pairs.\npolyScan() failed");
}

TEST(ReportJson, WarningsListEveryPolygonAndForObjTheirLines) {
    RunReport report = reportAt(RunStage::Edited);
    // Eight polygons are more than the five that the text names, so a limit shared with the text
    // would show here.
    report.warnings = {warningOf(WarningKind::CrowdedEdge, 3, 8, true)};
    // Taken by value, since the parsed document is a temporary that ends with this statement.
    nlohmann::json warning = nlohmann::json::parse(reportJsonLine(report))["warnings"][0];
    EXPECT_EQ(warning["kind"], "crowded_edge");
    EXPECT_EQ(warning["count"], 3);
    EXPECT_EQ(warning["polygons"], (nlohmann::json{10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(warning["lines"], (nlohmann::json{100, 101, 102, 103, 104, 105, 106, 107}));
    EXPECT_EQ(warning["positions"][7], (nlohmann::json{7.0, 0.5, -1.0 / 3}));

    report.form = "LWO3";
    report.warnings = {warningOf(WarningKind::PointTwice, 1, 1, false)};
    warning = nlohmann::json::parse(reportJsonLine(report))["warnings"][0];
    EXPECT_EQ(warning["kind"], "point_twice");
    // The key is absent here, not null as the unknown counts are.
    EXPECT_FALSE(warning.contains("lines")) << "an LWO object has no lines";
}

// Names come from the file and the command line in whatever bytes they have; the report is
// still JSON, with U+FFFD where a byte is not UTF-8, and what is UTF-8 is kept.
TEST(ReportJson, TextThatIsNotUtf8IsStillAReport) {
    // The layer is null before this stage, so its name could not be checked at Started.
    RunReport report = reportAt(RunStage::Read);
    report.form = "LWO2";
    // The byte e9 would open a three-byte sequence, but a space follows it. Only that byte is
    // replaced, and the space stays.
    report.layerName = "Kn\xe9 \xc3\xa9";  // a Latin-1 é, then a UTF-8 one
    report.input = "in\xff.lwo";
    const std::string line = reportJsonLine(report);
    ASSERT_TRUE(line.ends_with("}\n"));
    // The first newline found is also the last character, so there is none within the report.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
    const nlohmann::json json = nlohmann::json::parse(line);
    EXPECT_EQ(json["layer"]["name"], "Kn\xef\xbf\xbd \xc3\xa9");
    EXPECT_EQ(json["input"], "in\xef\xbf\xbd.lwo");
}

}  // namespace
}  // namespace tolvanex
