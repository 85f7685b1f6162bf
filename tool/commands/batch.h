// A run of many objects: each object is edited in a worker process of its own (the module keeps
// one module-wide state, so that one loaded module never runs two commands at once), several
// side by side, and written as a single run writes it. The parent only plans the outputs,
// collects each worker's summary, warnings and report, prints them in the order the inputs
// were given, and counts.
#ifndef TOLVANEX_TOOL_BATCH_H
#define TOLVANEX_TOOL_BATCH_H

#include "tool/commands/run.h"
#include "tool/errors.h"

#include <ostream>
#include <string>
#include <vector>

namespace tolvanex {

struct BatchOptions {
    // What every object is run with; its input and output are set per object, and `json` names
    // where the lines of all the reports go.
    Options each;
    std::vector<std::string> inputs;
    std::string outDir;    // each object goes here under its own file name, or
    bool inPlace = false;  // each object replaces its input
    unsigned jobs = 0;     // workers at once; 0: one per core
};

// The output of each input, in the order given. Throws ToolError, before anything is run or
// written: usage, for two inputs that would be written to one file, standard input, a picture or a page
// among many objects, or a report that names an object; bad file, for an output folder that is
// not one.
std::vector<std::string> plannedOutputs(const BatchOptions &batch);

// Runs every input, `batch.jobs` at a time, and prints what each worker said in the order of
// the inputs: its summary to `out` (to `err` when the reports go to standard output), its
// messages, warnings and errors to `err`; with `each.json`, one line of JSON per input, in that
// order. Returns the exit code of the first input that failed, in the order given; 0 when all
// ran.
ExitCode runBatch(const BatchOptions &batch, std::ostream &out, std::ostream &err);

// The command line's run: `options` with `options.input` and, in `rest`, OUTPUT, or with an
// output folder or in place (`batch`) the other inputs. Refuses (usage) several inputs without
// either, both at once, and -j for one object.
ExitCode runOneOrMany(Options options, const std::vector<std::string> &rest, BatchOptions batch,
                      std::ostream &out, std::ostream &err);

}  // namespace tolvanex

#endif
