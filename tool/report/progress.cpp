#include "tool/report/progress.h"

#include "tool/files/interrupts.h"

#include <unistd.h>

namespace tolvanex {

namespace {

// Back to the line's start, and the line erased.
constexpr const char ERASE_LINE[] = "\r\033[K";
// How often the line's time is brought up to date.
constexpr std::chrono::milliseconds REFRESH{250};

void writeAll(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written <= 0) return;  // a terminal that went away takes no progress
        done += std::size_t(written);
    }
}

}  // namespace

bool showsProgress(int fd, bool quiet) { return !quiet && ::isatty(fd) == 1; }

Progress::Progress(int fd, std::chrono::milliseconds delay)
    : fd_(fd), start_(std::chrono::steady_clock::now()), delay_(delay) {
    if (fd_ < 0) return;
    drawer_ = std::thread([this] {
        drawerStarted_.count_down();
        drawWhileRunning();
    });
    // Past its start, the thread holds no lock of the memory allocator: a worker forked from now
    // on (holdStill) copies none that it would wait on for ever.
    drawerStarted_.wait();
    // A run ended by a signal leaves the terminal's line as it found it.
    interruptStop_ = addInterruptStop([this](int) {
        std::lock_guard lock(mutex_);
        eraseLocked();
    });
}

Progress::~Progress() {
    if (interruptStop_ >= 0) removeInterruptStop(interruptStop_);
    finish();
}

void Progress::stage(const std::string &what) {
    std::lock_guard lock(mutex_);
    stage_ = what;
    held_ = false;
    // Past the delay, a new stage shows at once.
    if (fd_ >= 0 && !finished_ && std::chrono::steady_clock::now() >= start_ + delay_) {
        drawLocked();
    }
}

void Progress::clear() {
    std::lock_guard lock(mutex_);
    eraseLocked();
    held_ = true;
}

void Progress::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        eraseLocked();
        wake_.notify_all();
    }
    if (drawer_.joinable()) drawer_.join();
}

void Progress::eraseLocked() {
    if (!shown_) return;
    writeAll(fd_, ERASE_LINE);
    shown_ = false;
}

void Progress::drawLocked() {
    const auto taken =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_);
    writeAll(fd_,
             ERASE_LINE + ("tolvanex: " + stage_ + " (" + std::to_string(taken.count()) + " s)"));
    shown_ = true;
    drawnTime_ = taken;
}

void Progress::drawWhileRunning() {
    std::unique_lock lock(mutex_);
    // Nothing for a run that ends before the delay.
    if (wake_.wait_until(lock, start_ + delay_, [this] { return finished_; })) return;
    while (!finished_) {
        const auto taken = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - start_);
        // A new stage past the delay is drawn by stage() at once; here, the first line and each
        // new second.
        if (!held_ && (taken != drawnTime_ || !shown_)) drawLocked();
        wake_.wait_for(lock, REFRESH, [this] { return finished_; });
    }
}

}  // namespace tolvanex
