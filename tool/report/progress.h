// A line on the terminal that says where a long run of the tool is: reading, spinning, writing,
// drawing. It appears only once the run has taken a while, updates in place, and is erased
// before anything else is printed and when the run ends, so that what the tool prints reads as
// it would without it.
#ifndef TOLVANEX_TOOL_PROGRESS_H
#define TOLVANEX_TOOL_PROGRESS_H

#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <string>
#include <thread>

namespace tolvanex {

// Whether a run shows its progress on `fd`: only on a terminal, and not when told to be quiet.
bool showsProgress(int fd, bool quiet);

class Progress {
public:
    // Draws on `fd`, once the run has taken `delay`; draws nothing when `fd` is negative.
    explicit Progress(int fd, std::chrono::milliseconds delay = std::chrono::seconds(1));
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
    ~Progress();  // finish()

    // What the run does now, as "spinning"; the line shows it with the time taken so far.
    void stage(const std::string &what);
    // Erases the line, so that other output can go to the terminal; it comes back with the next
    // stage.
    void clear();
    // Erases the line for good.
    void finish();
    // Holds the line's thread still, between its steps, for as long as the lock is held: so
    // that a process forked meanwhile copies no lock that the thread held (of the memory
    // allocator, say) and that the child would wait for.
    std::unique_lock<std::mutex> holdStill() { return std::unique_lock(mutex_); }

private:
    void drawWhileRunning();
    void eraseLocked();
    void drawLocked();

    int fd_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::milliseconds delay_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string stage_;
    bool shown_ = false;
    bool held_ = false;  // cleared for other output until the next stage
    bool finished_ = false;
    std::chrono::seconds drawnTime_{-1};  // the time the line shows
    std::latch drawerStarted_{1};
    std::thread drawer_;
    int interruptStop_ = -1;  // what erases the line when a signal ends the run
};

}  // namespace tolvanex

#endif
