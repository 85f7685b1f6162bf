// Helpers of the tests that run the program as a process of its own and signal it while it
// runs: starting it with its streams in files or on a pseudo-terminal, watching what it does
// through /proc, waiting for its end with a time limit, and a large object to keep it busy.
#ifndef TOLVANEX_TESTS_TOOL_SPAWN_SUPPORT_H
#define TOLVANEX_TESTS_TOOL_SPAWN_SUPPORT_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace spawn_support {

using namespace std::chrono_literals;

// Starts the program with `arguments`: standard input empty, standard output into `outPath`,
// standard error into `errPath` or, when `terminal` is not negative, onto that terminal.
inline pid_t startTool(const std::vector<std::string> &arguments, const std::string &outPath,
                       const std::string &errPath, int terminal = -1) {
    std::vector<std::string> words{TOLVANEX_TOOL_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (terminal >= 0) {
        posix_spawn_file_actions_adddup2(&actions, terminal, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

struct Ending {
    bool inTime = false;  // it ended within the time given
    int status = 0;
    std::chrono::milliseconds took{0};
};

// Waits up to `limit` for `pid` to end; one that has not is killed (and the ending says so).
inline Ending waitWithin(pid_t pid, std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    Ending ending;
    while (std::chrono::steady_clock::now() - start < limit) {
        if (::waitpid(pid, &ending.status, WNOHANG) == pid) {
            ending.inTime = true;
            ending.took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            return ending;
        }
        std::this_thread::sleep_for(2ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &ending.status, 0);
    ending.took = limit;
    return ending;
}

// Polls `seen` every few milliseconds until it holds, for up to `limit`; whether it did.
inline bool waitFor(const std::function<bool()> &seen, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (seen()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

inline std::string procText(pid_t pid, const std::string &what) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + what);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Whether the process has loaded the module file: its spin can begin.
inline bool moduleLoaded(pid_t pid) {
    return procText(pid, "maps").find("qrn_Tolvanex") != std::string::npos;
}

// Whether the process holds `path` open.
inline bool holdsOpen(pid_t pid, const std::string &path) {
    std::error_code error;
    const auto wanted = std::filesystem::canonical(path, error);
    for (const auto &fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(fd.path(), unreadable) == wanted) return true;
    }
    return false;
}

inline std::size_t threadCount(pid_t pid) {
    std::error_code error;
    std::size_t count = 0;
    for (const auto &task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        static_cast<void>(task);
        ++count;
    }
    return count;
}

// The temporary files beside targets in `folder` (".NAME.XXXXXX"), with their sizes.
inline std::vector<std::pair<std::string, std::uintmax_t>> temporariesIn(
    const std::string &folder) {
    std::vector<std::pair<std::string, std::uintmax_t>> found;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".")) {
            std::error_code gone;
            found.emplace_back(name, std::filesystem::file_size(entry.path(), gone));
        }
    }
    return found;
}

// An OBJ grid of `side` by `side` squares, each cut into two triangles that the spin turns:
// 2 * side * side triangles, large enough for each stage of a run to take a while.
inline void writeGridObject(const std::string &path, int side) {
    std::ofstream file(path, std::ios::binary);
    std::string text;
    char number[32];
    const auto add = [&](long value) {
        const auto end = std::to_chars(number, number + sizeof number, value).ptr;
        text.append(number, end);
    };
    for (int row = 0; row <= side; ++row) {
        for (int column = 0; column <= side; ++column) {
            text += "v ";
            add(row);
            text += ' ';
            add(column);
            text += ' ';
            add((row * column) % 7);
            text += '\n';
        }
        if (text.size() > (1u << 24)) file << text, text.clear();
    }
    for (int row = 0; row < side; ++row) {
        for (int column = 0; column < side; ++column) {
            const long a = long(row) * (side + 1) + column + 1, b = a + 1, c = a + side + 1,
                       d = c + 1;
            text += "f ", add(a), text += ' ', add(b), text += ' ', add(d), text += '\n';
            text += "f ", add(a), text += ' ', add(d), text += ' ', add(c), text += '\n';
        }
        if (text.size() > (1u << 24)) file << text, text.clear();
    }
    file << text;
}

// A pseudo-terminal whose screen a thread of its own reads all along, so that the program never
// waits to write to it.
class Screen {
public:
    Screen() {
        EXPECT_EQ(::openpty(&screen_, &terminal_, nullptr, nullptr, nullptr), 0);
        reader_ = std::thread([this] {
            while (!stop_) {
                pollfd wait{screen_, POLLIN, 0};
                if (::poll(&wait, 1, 20) <= 0) continue;
                char bytes[4096];
                const ssize_t n = ::read(screen_, bytes, sizeof bytes);
                if (n <= 0) continue;
                const std::lock_guard lock(mutex_);
                shown_.append(bytes, std::size_t(n));
            }
        });
    }
    ~Screen() {
        stop_ = true;
        reader_.join();
        ::close(screen_);
        ::close(terminal_);
    }
    int terminal() const { return terminal_; }
    // All shown so far, once what is on its way has arrived.
    std::string shown() {
        std::this_thread::sleep_for(50ms);
        return shownNow();
    }
    std::string shownNow() {
        const std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    int screen_ = -1, terminal_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string shown_;
    std::thread reader_;
};

}  // namespace spawn_support

#endif
