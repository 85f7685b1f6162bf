// An interrupt, termination or hang-up of a real run, at each of its stages, with its errors on a
// terminal and not: the run ends within a second with 128 + the signal's number, no temporary
// file is left beside a target, and each target is as it was or complete.
#include "spawn_support.h"
#include "tool_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tolvanex {
namespace {

using namespace spawn_support;
using namespace tool_support;
namespace fs = std::filesystem;

// The object and what a run that is not interrupted makes of it, once for all the cases.
struct LargeRun {
    std::string folder = freshFolder("interrupt_large");
    std::string input = folder + "/grid.obj";
    Bytes edited;
    Bytes picture;

    LargeRun() {
        // 2.9 million triangles: reading, spinning and writing each take a good part of a
        // second or more.
        writeGridObject(input, 1200);
        const pid_t pid =
            startTool({input, folder + "/edited.obj", "--svg", folder + "/edited.svg"},
                      folder + "/out.txt", folder + "/err.txt");
        const Ending ending = waitWithin(pid, 120s);
        EXPECT_TRUE(ending.inTime && WIFEXITED(ending.status) && WEXITSTATUS(ending.status) == 0)
            << fileText(folder + "/err.txt");
        edited = fileBytes(folder + "/edited.obj");
        picture = fileBytes(folder + "/edited.svg");
    }
};

const LargeRun &largeRun() {
    static const LargeRun run;
    return run;
}

enum class Stage { Reading, Spinning, Drawing, Writing };

const char *nameOf(Stage stage) {
    switch (stage) {
        case Stage::Reading:
            return "reading";
        case Stage::Spinning:
            return "spinning";
        case Stage::Drawing:
            return "drawing";
        default:
            return "writing";
    }
}

TEST(Interrupt, AtEachStageEndsTheRunAtOnceAndLeavesNoTemporaryFile) {
    const LargeRun &large = largeRun();
    ASSERT_FALSE(large.edited.empty());
    const Bytes oldObject = {'o', 'l', 'd', '\n'};
    const struct {
        Stage stage;
        bool onTerminal;
        int signal;
    } cases[] = {
        {Stage::Reading, false, SIGTERM}, {Stage::Reading, true, SIGINT},
        {Stage::Spinning, false, SIGHUP}, {Stage::Spinning, true, SIGTERM},
        {Stage::Drawing, false, SIGINT},  {Stage::Drawing, true, SIGHUP},
        {Stage::Writing, false, SIGTERM}, {Stage::Writing, true, SIGINT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.stage)) + (c.onTerminal ? " on a terminal, " : ", ") +
                     ::strsignal(c.signal));
        const std::string folder = freshFolder("interrupt_run");
        const std::string target = folder + "/edited.obj";
        const std::string picture = folder + "/edited.svg";
        writeFile(target, oldObject);
        std::optional<Screen> screen;
        if (c.onTerminal) screen.emplace();
        const pid_t pid = startTool({large.input, target, "--svg", picture}, folder + "/../out.txt",
                                    folder + "/../err.txt", c.onTerminal ? screen->terminal() : -1);
        // The main thread and the one that waits for signals, and on a terminal the progress
        // line's: the picture's second thread is one more.
        const std::size_t threads = c.onTerminal ? 3 : 2;
        bool reached = false;
        switch (c.stage) {
            case Stage::Reading:
                reached = waitFor([&] { return holdsOpen(pid, large.input); }, 5s);
                std::this_thread::sleep_for(100ms);
                reached = reached && !moduleLoaded(pid);
                break;
            case Stage::Spinning:
                reached = waitFor([&] { return moduleLoaded(pid); }, 20s);
                std::this_thread::sleep_for(100ms);
                break;
            case Stage::Drawing:
                reached = waitFor([&] { return threadCount(pid) > threads; }, 30s);
                break;
            case Stage::Writing:
                // A temporary file that holds less than half the object: the renames are still
                // to come.
                reached = waitFor(
                    [&] {
                        for (const auto &[name, size] : temporariesIn(folder)) {
                            if (name.starts_with(".edited.obj.") && size > 0 &&
                                size < large.edited.size() / 2) {
                                return true;
                            }
                        }
                        return false;
                    },
                    30s);
                break;
        }
        ASSERT_TRUE(reached) << "the run never showed the stage";
        ASSERT_EQ(::kill(pid, c.signal), 0);
        const Ending ending = waitWithin(pid, 1s);
        EXPECT_TRUE(ending.inTime) << "still running a second after the signal";
        EXPECT_TRUE(WIFEXITED(ending.status) && WEXITSTATUS(ending.status) == 128 + c.signal)
            << "status " << ending.status;
        const std::string said = c.onTerminal ? screen->shown() : fileText(folder + "/../err.txt");
        EXPECT_NE(said.find(std::string("tolvanex: interrupted by SIG") + sigabbrev_np(c.signal)),
                  std::string::npos)
            << said;
        EXPECT_TRUE(temporariesIn(folder).empty());
        // Every case signals before the renames: nothing is replaced.
        EXPECT_EQ(fileBytes(target), oldObject);
        EXPECT_FALSE(fs::exists(picture));
    }
}

}  // namespace
}  // namespace tolvanex
