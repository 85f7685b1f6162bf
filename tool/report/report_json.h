// A run's report as JSON, for scripts: one object per run, made from its RunReport alone, so that
// a run of one input writes it to a file and a run of many can write one line per input.
//
// The keys, their types and when each is null are the interface the README documents; within
// a version (REPORT_VERSION) keys are only ever added, never renamed, removed or changed in type.
#ifndef TOLVANEX_TOOL_REPORT_REPORT_JSON_H
#define TOLVANEX_TOOL_REPORT_REPORT_JSON_H

#include "tool/report/run_report.h"

#include <nlohmann/json.hpp>

#include <string>

namespace tolvanex {

inline constexpr int REPORT_VERSION = 1;

// The report: the counts known by the stage the run reached, null those it did not reach.
nlohmann::ordered_json reportJson(const RunReport &report);

// The report as one line of JSON text, newline included. Text that is not UTF-8 (a file or
// layer name in another encoding) has each invalid byte replaced by U+FFFD, since JSON holds
// only Unicode text.
std::string reportJsonLine(const RunReport &report);

// Writes the report's line to `path` (STANDARD_OUTPUT for standard output) as every output is
// written: through a temporary file renamed over the target. Throws ToolError (bad file).
void writeReportFile(const RunReport &report, const std::string &path);

}  // namespace tolvanex

#endif
