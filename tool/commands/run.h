// One run of the tool: read the object, select, activate the command as Modeler would, report,
// and write the edited object (and its picture) only when the command ran to its end.
#ifndef TOLVANEX_TOOL_RUN_H
#define TOLVANEX_TOOL_RUN_H

#include "tool/errors.h"

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tolvanex {

struct Options {
    std::string input;
    std::string output;  // "-": standard output
    std::string plugin;  // the module file to load
    bool backward = false;
    bool symmetry = false;
    bool pointMode = false;
    bool quiet = false;
    std::vector<std::string> select;   // --select terms; none selects all
    std::optional<std::string> layer;  // LWO2: a layer's number as Modeler shows it, or its name
    std::string svg;                   // empty: no picture
    std::string html;                  // empty: no 3-D page
    // Where the line that says where a long run is goes (a terminal), -1 for nowhere; and how
    // long a run takes before it appears.
    int progressFd = -1;
    std::chrono::milliseconds progressDelay{1000};
};

// Runs the tool. The summary goes to `out` (unless quiet; to `err` when the object goes to
// standard output), messages, warnings and errors to `err`. Returns the exit code.
ExitCode runTool(const Options &options, std::ostream &out, std::ostream &err);

}  // namespace tolvanex

#endif
