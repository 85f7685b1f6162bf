// Many objects in one run (INPUT... --out-dir DIR, --in-place): each written as its single run
// writes it, what each says printed in the order given, a failing one named without stopping
// the others, refusals before anything is written, and an interrupt that ends every worker.
#include "spawn_support.h"
#include "tool_support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <sstream>

namespace tolvanex {
namespace {

using namespace spawn_support;
using namespace tool_support;
namespace fs = std::filesystem;

// Runs the program to its end; its streams caught in files beside `folder`.
Outcome run(const std::vector<std::string> &arguments, const std::string &folder) {
    // The streams land beside `folder`, not in it, so a snapshot of the folder or a count of its
    // entries does not see them. The path still leads through `folder`, so the folder has to exist
    // before the call.
    const std::string outPath = folder + "/../stdout.txt", errPath = folder + "/../stderr.txt";
    const Ending ending = waitWithin(startTool(arguments, outPath, errPath), 120s);
    Outcome outcome;
    EXPECT_TRUE(ending.inTime);
    // WEXITSTATUS means something only after a normal exit. A run that a signal ended gives -1
    // instead, which no exit code (0 to 255) can be, so it cannot pass for a code that a test
    // expects.
    outcome.exitCode = WIFEXITED(ending.status) ? WEXITSTATUS(ending.status) : -1;
    outcome.out = fileText(outPath);
    outcome.err = fileText(errPath);
    return outcome;
}

// Order and number both count: the tests take inputs[4] for spider.obj and inputs[0] to inputs[2]
// for LWO objects, and the totals they expect (5 entries in place, 6 objects with the grid added)
// follow from these five names.
const std::vector<std::string> EXAMPLES = {"Subdivision.lwo", "box_2uv_1unused.lwo",
                                           "earth_uv_cylindrical_y.lwo", "hierarchy.lwo",
                                           "spider.obj"};

// A folder "in" of copies of the examples, and an empty folder "out" beside it; the inputs'
// paths.
std::vector<std::string> examplesIn(const std::string &folder) {
    // copy_file without options throws when its target is already there, so each test, and each
    // round of a loop, needs a folder that holds no earlier copies.
    fs::create_directories(folder + "/in");
    fs::create_directories(folder + "/out");
    std::vector<std::string> inputs;
    for (const std::string &name : EXAMPLES) {
        inputs.push_back(folder + "/in/" + name);
        fs::copy_file(examplePath(name), inputs.back());
    }
    return inputs;
}

// What single runs of each input into `outDir` print and write (and report, with `json`), the
// folder emptied again afterwards.
struct SingleRuns {
    std::string out, err;
    std::string both;  // each run's summary, then its warnings
    std::vector<Bytes> objects;
    std::vector<std::string> reports;
};

// The single runs write to the very paths that a batch with --out-dir `outDir` uses: the folder
// plus the input's file name, so /w/in/spider.obj goes to /w/out/spider.obj. Summaries and reports
// contain the output path, so the batch's text can be compared with theirs as a whole only because
// the paths agree.
SingleRuns singleRuns(const std::vector<std::string> &inputs, const std::string &outDir,
                      const std::vector<std::string> &flags = {}) {
    SingleRuns singles;
    for (const std::string &input : inputs) {
        const std::string output = outDir + "/" + fs::path(input).filename().string();
        const std::string report = outDir + "/../report.json";
        std::vector<std::string> arguments{input, output, "--json", report};
        arguments.insert(arguments.end(), flags.begin(), flags.end());
        const Outcome single = run(arguments, outDir);
        singles.out += single.out;
        singles.err += single.err;
        // With --json - a run's summary moves to the error stream, ahead of its warnings. This is
        // the text that the error stream of such a batch is held against.
        singles.both += single.out + single.err;
        singles.objects.push_back(fileBytes(output));
        singles.reports.push_back(fileText(report));
        // Both files have been read by now. Removing them leaves `outDir` empty for the batch,
        // whose entries the tests count, and keeps a later run from being credited with an object
        // that an earlier one wrote.
        fs::remove(output);
        fs::remove(report);
    }
    return singles;
}

// Each line keeps its newline, so it can be compared with a whole report file or a whole message.
// Text after the last newline is dropped: "a\nb\nc" gives "a\n" and "b\n". An empty text gives no
// lines.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> found;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        found.push_back(text.substr(from, end + 1 - from));
    }
    return found;
}

// The same inputs go through one worker and then through four. Since the streams are compared as
// whole strings with the joined single runs, a summary that came out in the order of finishing, or
// two that ran into each other, would fail with -j 4.
TEST(Batch, ManyInputsGiveByteForByteWhatSingleRunsGiveInTheOrderGiven) {
    for (const char *jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const std::string folder = freshFolder("batch_same") + "/work";
        std::vector<std::string> inputs = examplesIn(folder);
        // First, an object that takes longer than the others: with -j 4 it ends last.
        writeGridObject(folder + "/in/grid.obj", 400);
        inputs.insert(inputs.begin(), folder + "/in/grid.obj");
        const std::string outDir = folder + "/out";
        const SingleRuns singles = singleRuns(inputs, outDir, {"--backward"});

        std::vector<std::string> arguments = inputs;
        arguments.insert(arguments.end(), {"--out-dir", outDir, "-j", jobs, "--backward"});
        const Outcome batch = run(arguments, folder);
        EXPECT_EQ(batch.exitCode, 0) << batch.err;
        EXPECT_EQ(batch.out, singles.out + "tolvanex: 6 objects done\n");
        EXPECT_EQ(batch.err, singles.err);
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            const std::string name = fs::path(inputs[k]).filename();
            EXPECT_EQ(fileBytes(outDir + "/" + name), singles.objects[k]) << name;
        }
        // Five examples and the grid make six. One entry more would be a temporary file or a
        // report left in the folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(outDir), fs::directory_iterator()), 6);

        // The reports, one line per input in the order given, to standard output or a file:
        // each the single run's report.
        for (const std::string &report : {std::string("-"), folder + "/../reports.jsonl"}) {
            std::vector<std::string> withJson = arguments;
            withJson.insert(withJson.end(), {"--json", report});
            const Outcome reported = run(withJson, folder);
            EXPECT_EQ(reported.exitCode, 0) << reported.err;
            const std::vector<std::string> written =
                lines(report == "-" ? reported.out : fileText(report));
            ASSERT_EQ(written.size(), inputs.size());
            for (std::size_t k = 0; k < inputs.size(); ++k) {
                EXPECT_EQ(written[k], singles.reports[k]);
                EXPECT_EQ(nlohmann::json::parse(written[k]).at("input"), inputs[k]);
            }
            // The summaries make way for the reports on standard output.
            if (report == "-") {
                // The report is alone on standard output, so the error stream has to hold, for
                // each input in turn, the summary and then the warnings, and after them the
                // closing count.
                EXPECT_EQ(reported.err, singles.both + "tolvanex: 6 objects done\n");
            }
        }
    }
}

TEST(Batch, InPlaceReplacesEachInputWithWhatItsSingleRunWrites) {
    const std::string folder = freshFolder("batch_in_place") + "/work";
    const std::vector<std::string> inputs = examplesIn(folder);
    // The single runs have to come first: the batch replaces the inputs, and after it there would
    // be nothing left to run them on.
    const SingleRuns singles = singleRuns(inputs, folder + "/out");
    std::vector<std::string> arguments = inputs;
    arguments.insert(arguments.end(), {"--in-place", "-j", "3", "--quiet"});
    const Outcome batch = run(arguments, folder);
    EXPECT_EQ(batch.exitCode, 0) << batch.err;
    EXPECT_EQ(batch.out, "");
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        EXPECT_EQ(fileBytes(inputs[k]), singles.objects[k]) << inputs[k];
    }
    // Still the five inputs and nothing else, so no temporary file stayed beside an object that
    // was replaced.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder + "/in"), fs::directory_iterator()), 5);
}

TEST(Batch, AFailingInputIsNamedTheOthersWrittenTheExitCodeThatOfTheFirstToFail) {
    const std::string folder = freshFolder("batch_failing") + "/work";
    examplesIn(folder);
    const std::string in = folder + "/in/", outDir = folder + "/out";
    // Cut short: a damaged object (exit 2). With --layer 2, only hierarchy.lwo has the layer;
    // box_2uv_1unused.lwo has one layer (exit 1).
    const Bytes whole = fileBytes(in + "hierarchy.lwo");
    writeFile(in + "damaged.lwo", Bytes(whole.begin(), whole.begin() + 100));
    // A second good object, given last in both cases, so that it comes after both failures. It is
    // written only if the batch goes on past them.
    fs::copy_file(in + "hierarchy.lwo", in + "second.lwo");
    // The exit code follows the order given, not the larger code or the failure that happened
    // first in time: damaged.lwo before box_2uv_1unused.lwo gives 2, the other way round gives 1.
    // The closing line lists the failures in that order too.
    const struct {
        std::vector<std::string> names;
        int exitCode;
        std::string failedLine;
    } cases[] = {
        {{"hierarchy.lwo", "damaged.lwo", "box_2uv_1unused.lwo", "second.lwo"},
         2,
         "tolvanex: 2 of 4 objects failed: " + in + "damaged.lwo (exit 2), " + in +
             "box_2uv_1unused.lwo (exit 1)\n"},
        {{"box_2uv_1unused.lwo", "hierarchy.lwo", "damaged.lwo", "second.lwo"},
         1,
         "tolvanex: 2 of 4 objects failed: " + in + "box_2uv_1unused.lwo (exit 1), " + in +
             "damaged.lwo (exit 2)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.names.front());
        fs::remove_all(outDir);
        fs::create_directories(outDir);
        std::vector<std::string> arguments;
        for (const std::string &name : c.names) arguments.push_back(in + name);
        arguments.insert(arguments.end(), {"--out-dir", outDir, "--layer", "2", "-j", "4"});
        const Outcome batch = run(arguments, folder);
        EXPECT_EQ(batch.exitCode, c.exitCode);
        const std::vector<std::string> said = lines(batch.err);
        ASSERT_EQ(said.size(), 3u) << batch.err;
        // In the order given, each naming its input.
        const std::size_t damagedAt = c.exitCode == 2 ? 0 : 1;
        EXPECT_TRUE(said[damagedAt].starts_with("tolvanex: " + in + "damaged.lwo: ")) << batch.err;
        EXPECT_TRUE(said[1 - damagedAt].starts_with("tolvanex: " + in + "box_2uv_1unused.lwo: "))
            << batch.err;
        EXPECT_EQ(said[2], c.failedLine);
        // The two inputs have the same bytes, so their outputs must agree. The next check makes
        // sure that the command changed something, as two untouched copies would agree as well.
        EXPECT_EQ(fileBytes(outDir + "/hierarchy.lwo"), fileBytes(outDir + "/second.lwo"));
        EXPECT_NE(fileBytes(outDir + "/hierarchy.lwo"), whole);
        EXPECT_EQ(std::distance(fs::directory_iterator(outDir), fs::directory_iterator()), 2);
    }
}

TEST(Batch, RefusesBeforeWritingAnything) {
    const std::string folder = freshFolder("batch_refused") + "/work";
    const std::vector<std::string> inputs = examplesIn(folder);
    fs::create_directories(folder + "/other");
    fs::copy_file(inputs[4], folder + "/other/spider.obj");
    const std::string outDir = folder + "/out";
    // Eight of the refusals concern what was asked for and exit with 1. The last one comes from
    // the file system, a folder that does not exist, and exits with 2. Each message is compared
    // whole, including which of two clashing paths is named first.
    const struct {
        const char *what;
        std::vector<std::string> arguments;
        int exitCode;
        std::string error;
    } cases[] = {
        {"two inputs of one name",
         {inputs[0], inputs[4], folder + "/other/spider.obj", "--out-dir", outDir},
         1,
         "tolvanex: " + inputs[4] + " and " + folder +
             "/other/spider.obj would both be written to spider.obj in " + outDir +
             "; nothing written\n"},
        {"one file twice in place",
         {inputs[4], folder + "/in/../in/spider.obj", "--in-place"},
         1,
         "tolvanex: " + folder + "/in/../in/spider.obj and " + inputs[4] +
             " are one file; give each input once\n"},
        {"standard input among many",
         {inputs[0], "-", "--out-dir", outDir},
         1,
         "tolvanex: - (standard input) has no name to write it under; give it alone, with "
         "OUTPUT\n"},
        {"a picture of many",
         {inputs[0], inputs[1], "--out-dir", outDir, "--svg", folder + "/p.svg"},
         1,
         "tolvanex: --svg shows one object; leave it out with --out-dir or --in-place\n"},
        {"a page of many",
         {inputs[0], inputs[1], "--in-place", "--html", folder + "/p.html"},
         1,
         "tolvanex: --html shows one object; leave it out with --out-dir or --in-place\n"},
        {"a report over an input",
         {inputs[0], inputs[1], "--in-place", "--json", inputs[1]},
         1,
         "tolvanex: --json " + inputs[1] + ": names the object " + inputs[1] +
             "; give the report a file of its own\n"},
        {"many inputs, no folder",
         {inputs[0], inputs[1], inputs[2]},
         1,
         "tolvanex: several inputs need --out-dir DIR or --in-place; one INPUT takes one "
         "OUTPUT\n"},
        {"both ways at once",
         {inputs[0], inputs[1], "--in-place", "--out-dir", outDir},
         1,
         "tolvanex: --out-dir and --in-place: give one of them\n"},
        {"a folder that is not there",
         {inputs[0], inputs[1], "--out-dir", folder + "/none"},
         2,
         "tolvanex: --out-dir " + folder + "/none: No such file or directory\n"},
    };
    // Taken once for all cases: no refused run may change the folder, so the same picture of it
    // has to hold after each of them.
    const auto before = snapshot(folder);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome refused = run(c.arguments, folder);
        EXPECT_EQ(refused.exitCode, c.exitCode);
        EXPECT_EQ(refused.err, c.error);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(snapshot(folder), before);
    }
}

// The processes `parent` started that are still running.
std::vector<pid_t> childrenOf(pid_t parent) {
    // On Linux this file lists the processes that one thread started. The id of a process's first
    // thread is the id of the process, hence the same number twice in the path. An empty list
    // gives an empty vector.
    std::istringstream listed(procText(parent, "task/" + std::to_string(parent) + "/children"));
    std::vector<pid_t> children;
    for (pid_t child; listed >> child;) children.push_back(child);
    return children;
}

TEST(Batch, AWorkerThatDiesIsNamedAndTheOthersAreStillWritten) {
    const std::string folder = freshFolder("batch_worker_dies") + "/work";
    const std::vector<std::string> inputs = examplesIn(folder);
    const std::string grid = folder + "/in/grid.obj", outDir = folder + "/out";
    writeGridObject(grid, 600);
    // The tool runs on while the test looks for its workers. The grid is large so that its worker
    // is still busy when it is found, and two workers let spider.obj go through beside it.
    const pid_t pid = startTool({grid, inputs[4], "--out-dir", outDir, "-j", "2"},
                                folder + "/../out.txt", folder + "/../err.txt");
    // The worker of the grid, killed as the system kills a process that takes too much memory.
    pid_t gridWorker = -1;
    ASSERT_TRUE(waitFor(
        [&] {
            for (pid_t child : childrenOf(pid)) {
                // Workers are told apart by the file they hold open, as the process list alone
                // does not say which one has the grid.
                if (holdsOpen(child, grid)) gridWorker = child;
            }
            return gridWorker > 0;
        },
        10s));
    // The assertion before this line matters: `gridWorker` starts at -1, and kill with -1 would
    // signal every process the user may signal, not one worker.
    ASSERT_EQ(::kill(gridWorker, SIGKILL), 0);
    const Ending ending = waitWithin(pid, 60s);
    // The parent itself exits normally, with the code a shell gives for a killed program: 128 + 9
    // = 137, the same number the closing line names.
    EXPECT_TRUE(WIFEXITED(ending.status) && WEXITSTATUS(ending.status) == 128 + SIGKILL);
    // Position 0 means that this message is the first thing on the error stream. The cut to 200
    // characters has to hold the whole message, the path of the grid included.
    EXPECT_EQ(fileText(folder + "/../err.txt")
                  .substr(0, 200)
                  .find("tolvanex: " + grid +
                        ": the run ended without a "
                        "report (SIGKILL)\n"),
              0u)
        << fileText(folder + "/../err.txt");
    EXPECT_NE(fileText(folder + "/../err.txt")
                  .find("tolvanex: 1 of 2 objects failed: " + grid + " (exit 137)\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(outDir + "/grid.obj"));
    EXPECT_TRUE(fs::exists(outDir + "/spider.obj"));
    // SIGKILL cannot be caught, so the dead worker had no chance to remove a file it had begun.
    // The folder must be free of temporary files all the same.
    EXPECT_TRUE(temporariesIn(outDir).empty());
}

TEST(Batch, AnInterruptEndsEveryWorkerAndKeepsTheObjectsAlreadyComplete) {
    const std::string folder = freshFolder("batch_interrupt") + "/work";
    fs::create_directories(folder + "/out");
    const std::string outDir = folder + "/out";
    // 1.4 million triangles each: a second or so per object.
    writeGridObject(folder + "/g1.obj", 850);
    const std::vector<std::string> names = {"g1.obj", "g2.obj", "g3.obj", "g4.obj"};
    std::vector<std::string> arguments;
    for (const std::string &name : names) {
        // All four inputs are copies of the first, so one single run gives the bytes and the size
        // expected of each of them.
        if (name != names.front()) fs::copy_file(folder + "/g1.obj", folder + "/" + name);
        arguments.push_back(folder + "/" + name);
    }
    arguments.insert(arguments.end(), {"--out-dir", outDir, "-j", "1"});
    const SingleRuns singles = singleRuns({folder + "/g1.obj"}, outDir);
    const std::size_t size = singles.objects[0].size();
    for (const bool onTerminal : {false, true}) {
        const int signal = onTerminal ? SIGINT : SIGTERM;
        SCOPED_TRACE(::strsignal(signal));
        fs::remove_all(outDir);
        fs::create_directories(outDir);
        // The screen lives as long as one round of the loop, so the terminal stays open until the
        // run has ended and its text has been read.
        std::optional<Screen> screen;
        if (onTerminal) screen.emplace();
        const pid_t pid = startTool(arguments, folder + "/../out.txt", folder + "/../err.txt",
                                    onTerminal ? screen->terminal() : -1);
        // At least one object written (and on a terminal, the line that counts them shown,
        // once the run has taken a second), the next being written: less than half of it.
        std::set<std::string> complete;
        const bool reached = waitFor(
            [&] {
                if (!fs::exists(outDir + "/g1.obj")) return false;
                if (onTerminal && screen->shownNow().find(" of 4 objects done, 0 failed (") ==
                                      std::string::npos) {
                    return false;
                }
                for (const auto &[name, written] : temporariesIn(outDir)) {
                    // Less than half written leaves time for the signal to arrive before this
                    // object is complete. Of 1000 bytes, 499 would do and 500 would not. An empty
                    // file is passed over, as its writing has not begun.
                    if (written == 0 || written >= size / 2) continue;
                    // Cleared on each attempt, so the set holds the objects that were in place at
                    // the moment the partly written one was seen.
                    complete.clear();
                    for (const std::string &object : names) {
                        if (fs::exists(outDir + "/" + object)) complete.insert(object);
                    }
                    return true;
                }
                return false;
            },
            60s);
        ASSERT_TRUE(reached);
        // The signal goes to the parent alone, not to a whole process group as Ctrl-C in a
        // terminal sends it. That the workers end as well has to be the parent's doing.
        ASSERT_EQ(::kill(pid, signal), 0);
        const Ending ending = waitWithin(pid, 1s);
        EXPECT_TRUE(ending.inTime);
        EXPECT_TRUE(WIFEXITED(ending.status) && WEXITSTATUS(ending.status) == 128 + signal)
            << ending.status;
        // No worker goes on writing once the parent has ended.
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(temporariesIn(outDir).empty());
        // Those complete when the signal came stay; the one being written and those after it
        // are not there.
        ASSERT_LT(complete.size(), names.size());
        for (const std::string &object : names) {
            if (complete.contains(object)) {
                EXPECT_EQ(fileBytes(outDir + "/" + object), singles.objects[0]) << object;
            } else {
                EXPECT_FALSE(fs::exists(outDir + "/" + object)) << object;
            }
        }
        if (onTerminal) {
            const std::string shown = screen->shown();
            EXPECT_NE(shown.find("tolvanex: " + std::to_string(complete.size()) +
                                 " of 4 objects done, 0 failed ("),
                      std::string::npos)
                << shown;
            EXPECT_NE(shown.find("tolvanex: interrupted by SIGINT"), std::string::npos) << shown;
        } else {
            // Once, by the parent: the workers leave it to it.
            EXPECT_EQ(fileText(folder + "/../err.txt"), "tolvanex: interrupted by SIGTERM\n");
        }
    }
}

}  // namespace
}  // namespace tolvanex
