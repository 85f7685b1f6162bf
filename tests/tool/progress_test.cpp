// The progress line: only on a terminal and not when quiet; once shown, it names each stage of
// the run in turn and is erased when the run ends. The terminal is a pseudo-terminal.
#include "tool/report/progress.h"
#include "tool/commands/run.h"
#include "tool_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>

namespace tolvanex {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal: the tool writes to `terminal`, the test reads what it shows from `screen`.
struct PseudoTerminal {
    int screen = -1;
    int terminal = -1;
    // A failed openpty is recorded without stopping the test, since gtest's ASSERT macros cannot
    // be used in a constructor.
    PseudoTerminal() { EXPECT_EQ(::openpty(&screen, &terminal, nullptr, nullptr, nullptr), 0); }
    ~PseudoTerminal() {
        ::close(screen);
        ::close(terminal);
    }

    // Reads what the terminal shows until `enough` holds of all read so far, or two seconds
    // pass.
    std::string readUntil(const std::function<bool(const std::string &)> &enough) {
        // Starts empty on each call, so `enough` judges only text read by this call, not what
        // earlier calls returned. Running out of time is not reported as a failure: the caller
        // gets whatever arrived and must check it.
        std::string shown;
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (!enough(shown) && std::chrono::steady_clock::now() < deadline) {
            pollfd wait{screen, POLLIN, 0};
            // Waiting in slices of at most 50 ms lets the loop test `enough` and the deadline
            // again even when the terminal stays silent.
            if (::poll(&wait, 1, 50) <= 0) continue;
            char bytes[4096];
            const ssize_t read = ::read(screen, bytes, sizeof bytes);
            // The bytes carry no terminating null, so the count from read sets the length.
            if (read > 0) shown.append(bytes, std::size_t(read));
        }
        return shown;
    }
    // All the terminal shows within `time`.
    std::string readFor(std::chrono::milliseconds time) {
        // The predicate ignores the text and turns true once `time` has passed, so silence is
        // waited out too. The two-second limit of readUntil still applies, so a longer `time`
        // would be cut short.
        const auto deadline = std::chrono::steady_clock::now() + time;
        return readUntil(
            [&](const std::string &) { return std::chrono::steady_clock::now() >= deadline; });
    }
};

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Carriage return to the first column, then the ANSI sequence that erases from the cursor to the
// end of the line.
constexpr const char ERASE_LINE[] = "\r\033[K";

TEST(Progress, ShownOnlyOnATerminalWhenNotQuiet) {
    PseudoTerminal pty;
    const std::string folder = tool_support::freshFolder("progress_where");
    const int file = ::open((folder + "/err.txt").c_str(), O_WRONLY | O_CREAT, 0644);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // The first two cases share one descriptor and differ only in `quiet`, so a difference in
    // result can come only from that flag.
    const struct {
        const char *name;
        int fd;
        bool quiet;
        bool shown;
    } cases[] = {
        {"a terminal", pty.terminal, false, true},
        {"a terminal, quiet", pty.terminal, true, false},
        {"a file", file, false, false},
        {"a pipe", pipeEnds[1], false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(showsProgress(c.fd, c.quiet), c.shown);
    }
    ::close(file);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST(Progress, NamesEachStageAndErasesItselfAtTheEnd) {
    PseudoTerminal pty;
    std::string shown;
    {
        // With a delay of 0 ms the line is due at once, so the test need not wait for it.
        Progress progress(pty.terminal, 0ms);
        progress.stage("reading in.obj");
        shown = pty.readUntil([](const std::string &s) { return contains(s, "reading in.obj"); });
        progress.stage("spinning");
        shown += pty.readUntil([](const std::string &s) { return contains(s, "spinning"); });
        progress.clear();
        // Any redraw in these 300 ms would put text after the erase sequence and fail the check
        // below.
        shown += pty.readFor(300ms);
        EXPECT_TRUE(shown.ends_with(ERASE_LINE)) << "cleared for other output, and held: " << shown;
        progress.stage("writing out.obj");
        shown += pty.readUntil([](const std::string &s) { return contains(s, "writing out.obj"); });
    }
    // Read after the block ends, so that what the destructor of `progress` writes is included.
    shown += pty.readFor(100ms);
    EXPECT_TRUE(contains(shown, "tolvanex: reading in.obj (0 s)")) << shown;
    EXPECT_TRUE(contains(shown, "tolvanex: spinning")) << shown;
    EXPECT_TRUE(contains(shown, "tolvanex: writing out.obj")) << shown;
    // A newline would survive the terminal's output processing, which at most puts a carriage
    // return before it.
    EXPECT_EQ(shown.find('\n'), std::string::npos) << "one line, drawn over: " << shown;
    EXPECT_TRUE(shown.ends_with(ERASE_LINE)) << shown;
}

// Each new second of the run is drawn again, also for a stage that follows a clear, so that a
// person sees the run go on.
TEST(Progress, CountsTheSecondsAfterAClearToo) {
    PseudoTerminal pty;
    Progress progress(pty.terminal, 0ms);
    progress.stage("spinning");
    progress.clear();
    progress.stage("writing out.obj");
    const auto ticked = [](const std::string &s) { return contains(s, "writing out.obj (1 s)"); };
    std::string shown = pty.readUntil(ticked);
    if (!ticked(shown)) shown += pty.readUntil(ticked);  // a loaded machine
    EXPECT_TRUE(ticked(shown)) << shown;
}

TEST(Progress, NothingForARunShorterThanTheDelay) {
    PseudoTerminal pty;
    {
        Progress progress(pty.terminal, 1000ms);
        progress.stage("reading in.obj");
    }
    // The object is gone well before its 1000 ms delay is up. The empty string rules out even an
    // erase sequence, not just stage text.
    EXPECT_EQ(pty.readFor(200ms), "");
}

// The run as the program makes it, with its line on a terminal from the start.
TEST(Progress, RunShowsWhereItIs) {
    PseudoTerminal pty;
    const std::string folder = tool_support::freshFolder("progress_run");
    tool_support::writeFile(folder + "/in.lwo", tool_support::squareOfTwoTriangles());
    Options options;
    options.input = folder + "/in.lwo";
    options.output = folder + "/out.lwo";
    options.svg = folder + "/out.svg";
    options.plugin = TOLVANEX_MODULE_PATH;
    options.progressFd = pty.terminal;
    options.progressDelay = 0ms;
    std::ostringstream out, err;
    EXPECT_EQ(runTool(options, out, err), ExitCode::Done) << err.str();
    // The run has already finished; its output has been waiting in the pseudo-terminal's buffer.
    const std::string shown = pty.readFor(200ms);
    // "spinning" is wrapped in std::string because the braced list needs elements of one type.
    for (const std::string &stage : {"reading " + options.input, std::string("spinning"),
                                     "drawing " + options.svg, "writing " + options.output}) {
        // The trailing " (" makes sure the stage name is shown whole, directly followed by the
        // bracketed part.
        EXPECT_TRUE(contains(shown, "tolvanex: " + stage + " (")) << stage << " in " << shown;
    }
    EXPECT_TRUE(shown.ends_with(ERASE_LINE)) << shown;
    EXPECT_FALSE(contains(out.str() + err.str(), "\033")) << "the line goes to the terminal only";
}

}  // namespace
}  // namespace tolvanex
