#include "tool/commands/batch.h"

#include "tool/files/file_io.h"
#include "tool/files/interrupts.h"
#include "tool/report/progress.h"
#include "tool/report/report_json.h"
#include "tool/report/run_report.h"
#include "tool/wording.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

namespace tolvanex {

namespace {

// What a worker hands back: what it would have printed, and its report as a line of JSON.
struct WorkerResult {
    std::string out;
    std::string err;
    std::string json;
    ExitCode exit = ExitCode::Done;
};

// A worker's pieces go through its pipe each as its length, then its bytes.
void appendPiece(std::string &message, const std::string &piece) {
    const std::uint64_t size = piece.size();
    message.append(reinterpret_cast<const char *>(&size), sizeof size);
    message += piece;
}

bool takePiece(std::string_view &message, std::string &piece) {
    std::uint64_t size = 0;
    if (message.size() < sizeof size) return false;
    std::memcpy(&size, message.data(), sizeof size);
    message.remove_prefix(sizeof size);
    if (message.size() < size) return false;
    piece = std::string(message.substr(0, std::size_t(size)));
    message.remove_prefix(std::size_t(size));
    return true;
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // a parent that went away takes nothing
        bytes.remove_prefix(std::size_t(written));
    }
}

// The worker's side, in the child just forked: runs the one object, hands back what it said, and
// ends without running anything of the parent's (its threads are not in the child).
[[noreturn]] void work(const Options &options, int resultFd, bool wantsJson) {
    watchInterrupts(false);
    std::ostringstream out, err;
    const RunReport report = runReported(options, out, err);
    std::string said = err.str();
    // Among many objects, an error that names no file (an option the object does not suit, the
    // module's refusal) is told with the input it concerns.
    const std::string input = nameOfInput(options.input);
    if (!report.error.empty() && !report.error.starts_with(input + ": ")) {
        const std::string line = "tolvanex: " + report.error + "\n";
        const std::size_t at = said.rfind(line);
        if (at != std::string::npos) said.insert(at + std::strlen("tolvanex: "), input + ": ");
    }
    std::string message;
    appendPiece(message, out.str());
    appendPiece(message, said);
    appendPiece(message, wantsJson ? reportJsonLine(report) : "");
    writeAll(resultFd, message);
    ::_exit(int(report.exit));
}

const char *nameOfSignal(int signal) {
    const char *name = ::sigabbrev_np(signal);
    return name ? name : "an unknown signal";
}

// What a worker that ended without handing back its result (a crash) is reported as.
WorkerResult lostWorker(const std::string &input, int status, bool wantsJson) {
    WorkerResult result;
    const bool signalled = WIFSIGNALED(status);
    const int code = signalled           ? 128 + WTERMSIG(status)
                     : WIFEXITED(status) ? WEXITSTATUS(status)
                                         : 2;
    result.exit = ExitCode(code == 0 ? int(ExitCode::BadFile) : code);
    const std::string why = nameOfInput(input) + ": the run ended without a report (" +
                            (signalled ? std::string("SIG") + nameOfSignal(WTERMSIG(status))
                                       : "exit " + std::to_string(code)) +
                            ")";
    result.err = "tolvanex: " + why + "\n";
    if (wantsJson) {
        RunReport report;
        report.input = input;
        report.error = why;
        report.exit = result.exit;
        result.json = reportJsonLine(report);
    }
    return result;
}

WorkerResult decode(const std::string &input, const std::string &message, int status,
                    bool wantsJson) {
    WorkerResult result;
    std::string_view rest = message;
    if (!WIFEXITED(status) || !takePiece(rest, result.out) || !takePiece(rest, result.err) ||
        !takePiece(rest, result.json) || !rest.empty()) {
        return lostWorker(input, status, wantsJson);
    }
    result.exit = ExitCode(WEXITSTATUS(status));
    return result;
}

// The workers running now. An interrupt of the parent is passed on to each and waited for, so
// that their temporary files are gone before the parent ends.
class Workers {
public:
    Workers() {
        stop_ = addInterruptStop([this](int signal) { endAll(signal); });
    }
    ~Workers() { removeInterruptStop(stop_); }
    Workers(const Workers &) = delete;
    Workers &operator=(const Workers &) = delete;

    // Forks a worker for `options`, with the progress line's thread held still; the parent's
    // end of its result pipe, or -1 when the system refuses (with errno set).
    int start(std::size_t index, const Options &options, bool wantsJson, Progress &progress) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
        // What the parent's streams hold goes out now, not again from the child's copy of them.
        std::cout.flush();
        std::cerr.flush();
        const std::lock_guard lock(mutex_);
        // The other threads are then each at rest: this one, the interrupts' in sigwait.
        std::unique_lock still = progress.holdStill();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ends[0]);
            work(options, ends[1], wantsJson);
        }
        const int error = errno;
        still.unlock();
        ::close(ends[1]);
        if (pid < 0) {
            ::close(ends[0]);
            errno = error;
            return -1;
        }
        running_[ends[0]] = {pid, index};
        return ends[0];
    }

    // Reaps the worker whose pipe `fd` ended: its index and its status.
    std::pair<std::size_t, int> reap(int fd) {
        const std::lock_guard lock(mutex_);
        const auto [pid, index] = running_.at(fd);
        running_.erase(fd);
        ::close(fd);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return {index, status};
    }

    std::vector<int> fds() {
        const std::lock_guard lock(mutex_);
        std::vector<int> open;
        for (const auto &[fd, worker] : running_) open.push_back(fd);
        return open;
    }

private:
    // On the interrupt's thread: each worker gets the signal and removes its own temporary
    // files; one that has not ended within most of a second is killed, so that the parent ends
    // in time. The lock is kept until the process ends, so that the main thread, seeing a
    // worker's pipe close meanwhile, waits for the end rather than reap a worker reaped here.
    void endAll(int signal) {
        mutex_.lock();
        for (const auto &[fd, worker] : running_) ::kill(worker.first, signal);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
        for (const auto &[fd, worker] : running_) {
            while (::waitpid(worker.first, nullptr, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    ::kill(worker.first, SIGKILL);
                    ::waitpid(worker.first, nullptr, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }

    std::mutex mutex_;
    std::map<int, std::pair<pid_t, std::size_t>> running_;  // by the pipe: the pid and the input
    int stop_ = -1;
};

std::string countLine(std::size_t done, std::size_t failed, std::size_t all) {
    return std::to_string(done) + " of " + counted(all, "object", "objects") + " done, " +
           std::to_string(failed) + " failed";
}

}  // namespace

std::vector<std::string> plannedOutputs(const BatchOptions &batch) {
    const Options &each = batch.each;
    for (const auto &[option, path] : {std::pair{"--svg", &each.svg}, {"--html", &each.html}}) {
        if (!path->empty()) {
            throw ToolError(ExitCode::Usage, std::string(option) +
                                                 " shows one object; leave it out with --out-dir "
                                                 "or --in-place");
        }
    }
    if (!batch.outDir.empty()) {
        struct stat info {};
        if (::stat(batch.outDir.c_str(), &info) != 0) {
            throw ToolError(ExitCode::BadFile,
                            "--out-dir " + batch.outDir + ": " + std::strerror(errno));
        }
        if (!S_ISDIR(info.st_mode)) {
            throw ToolError(ExitCode::BadFile, "--out-dir " + batch.outDir + ": not a folder");
        }
    }
    std::vector<std::string> outputs;
    std::map<std::string, std::string> inputOfName;  // for --out-dir: by the file name
    for (const std::string &input : batch.inputs) {
        if (input == STANDARD_INPUT) {
            throw ToolError(ExitCode::Usage,
                            "- (standard input) has no name to write it under; give it alone, "
                            "with OUTPUT");
        }
        if (batch.inPlace) {
            for (std::size_t k = 0; k < outputs.size(); ++k) {
                if (samePath(outputs[k], input)) {
                    throw ToolError(ExitCode::Usage, input + " and " + outputs[k] +
                                                         " are one file; give each input once");
                }
            }
            outputs.push_back(input);
            continue;
        }
        const std::string name = std::filesystem::path(input).filename().string();
        const auto [earlier, isNew] = inputOfName.emplace(name, input);
        if (!isNew) {
            throw ToolError(ExitCode::Usage, earlier->second + " and " + input +
                                                 " would both be written to " + name + " in " +
                                                 batch.outDir + "; nothing written");
        }
        outputs.push_back((std::filesystem::path(batch.outDir) / name).string());
    }
    if (!each.json.empty() && each.json != STANDARD_OUTPUT) {
        for (std::size_t k = 0; k < outputs.size(); ++k) {
            for (const std::string *object : {&batch.inputs[k], &std::as_const(outputs)[k]}) {
                if (samePath(each.json, *object)) {
                    throw ToolError(ExitCode::Usage, "--json " + each.json + ": names the object " +
                                                         *object +
                                                         "; give the report a file of its own");
                }
            }
        }
        replaceableFile(each.json);
    }
    return outputs;
}

ExitCode runBatch(const BatchOptions &batch, std::ostream &out, std::ostream &err) {
    std::vector<std::string> outputs;
    try {
        outputs = plannedOutputs(batch);
    } catch (const ToolError &error) {
        err << "tolvanex: " << error.what() << "\n";
        return error.code();
    }
    const std::size_t all = batch.inputs.size();
    const bool wantsJson = !batch.each.json.empty();
    const bool jsonToStandardOutput = batch.each.json == STANDARD_OUTPUT;
    std::ostream &summary = jsonToStandardOutput ? err : out;
    const std::size_t jobs =
        batch.jobs > 0 ? batch.jobs : std::max(1u, std::thread::hardware_concurrency());

    std::vector<std::optional<WorkerResult>> results(all);
    std::map<int, std::string> received;  // by the pipe: what its worker sent so far
    std::size_t next = 0, printed = 0, done = 0, failed = 0;
    std::string jsonLines;
    std::vector<std::size_t> failures;
    Progress progress(batch.each.progressFd, batch.each.progressDelay);
    progress.stage(countLine(0, 0, all));
    Workers workers;

    // Prints each result whose turn has come: those of all inputs before it are out.
    const auto printReady = [&] {
        if (printed == all || !results[printed]) return;
        progress.clear();
        while (printed < all && results[printed]) {
            const WorkerResult &result = *results[printed];
            out << result.out << std::flush;
            err << result.err << std::flush;
            if (jsonToStandardOutput) {
                out << result.json << std::flush;
            } else {
                jsonLines += result.json;
            }
            ++printed;
        }
        progress.stage(countLine(done, failed, all));
    };
    const auto finishWorker = [&](std::size_t index, WorkerResult result) {
        ++done;
        if (result.exit != ExitCode::Done) {
            ++failed;
            failures.push_back(index);
        }
        results[index] = std::move(result);
        printReady();
    };

    while (printed < all) {
        while (next < all && workers.fds().size() < jobs) {
            Options options = batch.each;
            options.input = batch.inputs[next];
            options.output = outputs[next];
            options.progressFd = -1;
            const int fd = workers.start(next, options, wantsJson, progress);
            if (fd < 0) {
                WorkerResult refused;
                refused.exit = ExitCode::BadFile;
                refused.err = "tolvanex: " + batch.inputs[next] +
                              ": cannot start a worker: " + std::strerror(errno) + "\n";
                if (wantsJson) {
                    RunReport report;
                    report.input = batch.inputs[next];
                    report.error = refused.err.substr(10, refused.err.size() - 11);
                    report.exit = refused.exit;
                    refused.json = reportJsonLine(report);
                }
                finishWorker(next++, std::move(refused));
                continue;
            }
            received[fd];
            ++next;
        }
        std::vector<pollfd> waiting;
        for (int fd : workers.fds()) waiting.push_back({fd, POLLIN, 0});
        if (waiting.empty()) continue;
        if (::poll(waiting.data(), waiting.size(), -1) < 0) continue;  // EINTR: again
        for (const pollfd &worker : waiting) {
            if (worker.revents == 0) continue;
            char block[1 << 16];
            const ssize_t n = ::read(worker.fd, block, sizeof block);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                received[worker.fd].append(block, std::size_t(n));
                continue;
            }
            // The end of the pipe: the worker has said all it will.
            const auto [index, status] = workers.reap(worker.fd);
            WorkerResult result =
                decode(batch.inputs[index], received[worker.fd], status, wantsJson);
            received.erase(worker.fd);
            finishWorker(index, std::move(result));
        }
    }
    progress.finish();

    ExitCode exit = ExitCode::Done;
    if (!failures.empty()) {
        std::sort(failures.begin(), failures.end());
        exit = results[failures.front()]->exit;
        std::string named;
        for (std::size_t index : failures) {
            named += (named.empty() ? "" : ", ") + nameOfInput(batch.inputs[index]) + " (exit " +
                     std::to_string(int(results[index]->exit)) + ")";
        }
        err << "tolvanex: " << failed << " of " << counted(all, "object", "objects")
            << " failed: " << named << "\n";
    } else if (!batch.each.quiet) {
        summary << "tolvanex: " << counted(all, "object", "objects") << " done\n";
    }
    if (wantsJson && !jsonToStandardOutput) {
        try {
            writeOutputs({{batch.each.json, jsonLines}});
        } catch (const ToolError &error) {
            err << "tolvanex: " << error.what() << "\n";
            if (exit == ExitCode::Done) exit = error.code();
        }
    }
    return exit;
}

ExitCode runOneOrMany(Options options, const std::vector<std::string> &rest, BatchOptions batch,
                      std::ostream &out, std::ostream &err) {
    const auto refuse = [&err](const std::string &why) {
        err << "tolvanex: " << why << "\n";
        return ExitCode::Usage;
    };
    if (!batch.outDir.empty() || batch.inPlace) {
        if (!batch.outDir.empty() && batch.inPlace) {
            return refuse("--out-dir and --in-place: give one of them");
        }
        batch.inputs.push_back(options.input);
        batch.inputs.insert(batch.inputs.end(), rest.begin(), rest.end());
        batch.each = std::move(options);
        return runBatch(batch, out, err);
    }
    if (rest.size() > 1) {
        return refuse(
            "several inputs need --out-dir DIR or --in-place; one INPUT takes one OUTPUT");
    }
    if (batch.jobs > 0) return refuse("-j is for several inputs, with --out-dir DIR or --in-place");
    if (!rest.empty()) options.output = rest.front();
    return runTool(options, out, err);
}

}  // namespace tolvanex
