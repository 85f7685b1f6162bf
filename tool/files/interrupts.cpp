#include "tool/files/interrupts.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <latch>
#include <map>
#include <thread>
#include <vector>

namespace tolvanex {

namespace {

// What the watching thread acts on. A worker makes a new one after fork: the parent's may have
// been copied with its locks held by threads the worker does not have.
struct Watch {
    std::recursive_mutex temporariesLock;
    std::vector<std::string> temporaries;
    std::mutex stopsLock;
    std::map<int, std::function<void(int)>> stops;
    int nextStop = 0;
    bool saysWhy = true;
};

// Never freed: the watching thread may use it until the process ends.
Watch *watch = new Watch;
bool watching = false;

sigset_t endingSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&signals, signal);
    return signals;
}

const char *signalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "SIGQUIT";
    }
}

void writeAll(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += std::size_t(written);
    }
}

[[noreturn]] void endForSignal(Watch &state, int signal) {
    // Held to the end: no temporary file is made, renamed or removed by another thread now.
    const std::lock_guard temporaries(state.temporariesLock);
    {
        const std::lock_guard stops(state.stopsLock);
        for (auto &[id, stop] : state.stops) stop(signal);
    }
    for (const std::string &path : state.temporaries) ::unlink(path.c_str());
    if (state.saysWhy) {
        writeAll(STDERR_FILENO,
                 std::string("tolvanex: interrupted by ") + signalName(signal) + "\n");
    }
    ::_exit(128 + signal);
}

void waitForSignals(Watch *state, std::latch *started) {
    const sigset_t signals = endingSignals();
    started->count_down();
    for (;;) {
        int signal = 0;
        if (::sigwait(&signals, &signal) == 0) endForSignal(*state, signal);
    }
}

}  // namespace

void watchInterrupts(bool saysWhy) {
    if (watching) watch = new Watch;  // in a worker: the parent's is left as fork copied it
    watching = true;
    watch->saysWhy = saysWhy;
    const sigset_t signals = endingSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Returns once the thread is waiting, past its start: a worker forked while a thread is
    // being started could copy a lock of the memory allocator that the new thread holds (as the
    // sanitizers' allocator does not guard fork), and wait on it for ever.
    std::latch started(1);
    std::thread(waitForSignals, watch, &started).detach();
    started.wait();
}

std::unique_lock<std::recursive_mutex> holdTemporaryFiles() {
    return std::unique_lock(watch->temporariesLock);
}

void listTemporaryFile(const std::string &path) { watch->temporaries.push_back(path); }

void unlistTemporaryFile(const std::string &path) {
    auto &listed = watch->temporaries;
    listed.erase(std::remove(listed.begin(), listed.end(), path), listed.end());
}

int addInterruptStop(std::function<void(int)> stop) {
    const std::lock_guard lock(watch->stopsLock);
    const int id = watch->nextStop++;
    watch->stops.emplace(id, std::move(stop));
    return id;
}

void removeInterruptStop(int id) {
    const std::lock_guard lock(watch->stopsLock);
    watch->stops.erase(id);
}

}  // namespace tolvanex
