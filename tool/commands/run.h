// One run of the tool: read the object, select, activate the command as Modeler would, report,
// and write the edited object (and its picture) only when the command ran to its end.
#ifndef TOLVANEX_TOOL_RUN_H
#define TOLVANEX_TOOL_RUN_H

#include "tool/errors.h"
#include "tool/report/run_report.h"

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tolvanex {

struct Options {
    std::string input;   // "-": standard input
    std::string output;  // "-": standard output; may be empty in a dry run
    std::string plugin;  // the module file to load
    bool backward = false;
    bool symmetry = false;
    bool pointMode = false;
    bool quiet = false;
    std::vector<std::string> select;   // --select terms; none selects all
    std::optional<std::string> layer;  // LWO2: a layer's number as Modeler shows it, or its name
    std::string svg;                   // empty: no picture
    std::string view;                  // the picture's: x, y, z or iso; empty: least extent
    std::string json;                  // where the JSON report goes; "-": standard output
    bool dryRun = false;               // everything but writing the object
    std::string html;                  // empty: no 3-D page
    // Where the line that says where a long run is goes (a terminal), -1 for nowhere; and how
    // long a run takes before it appears.
    int progressFd = -1;
    std::chrono::milliseconds progressDelay{1000};
};

// Runs the tool on one input, and gives the report of what it did, how it failed included. The
// summary goes to `out` (unless quiet; to `err` when the object or the JSON report goes to
// standard output), messages, warnings and errors to `err`. Writes no JSON report.
RunReport runReported(const Options &options, std::ostream &out, std::ostream &err);

// Runs the tool as runReported does, then writes the JSON report where `options.json` names,
// for every run that gets that far, failed runs too. Returns the exit code.
ExitCode runTool(const Options &options, std::ostream &out, std::ostream &err);

}  // namespace tolvanex

#endif
