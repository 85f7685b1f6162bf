// An interrupt, a termination or a hang-up ends the tool within moments, at any stage of a run
// and whichever thread the signal is delivered to, and leaves no temporary file behind.
//
// The ending signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) are blocked in the main thread before
// any other thread starts, so that every thread inherits the block, and one thread of their own
// waits for them. When one comes, that thread takes the lock under which temporary files are
// made, renamed and removed (so that it never finds a rename half done: the renames of a run
// happen under it, all together), runs the stops that other parts listed (the progress line is
// erased, a batch's workers are ended), removes every temporary file still listed, says which
// signal ended the run, and ends the process with 128 + the signal's number, as the shell
// reports a command that a signal ended. The module's run is one call that cannot be stopped
// from inside; the process ends around it.
#ifndef TOLVANEX_TOOL_INTERRUPTS_H
#define TOLVANEX_TOOL_INTERRUPTS_H

#include <functional>
#include <mutex>
#include <string>

namespace tolvanex {

// Blocks the ending signals in the calling thread and starts the thread that waits for them.
// Called by the main thread before it starts any other, and again by a worker process just
// after fork (which keeps only the forking thread): a worker forgets the parent's temporary
// files and stops, and watches for itself. `saysWhy`: whether the end is told on standard error
// (a worker leaves that to its parent, which tells it once for all).
void watchInterrupts(bool saysWhy = true);

// The lock under which a temporary file is made and listed, or renamed or removed and unlisted.
// Recursive, so that a failure while renaming can remove the rest under the same hold.
std::unique_lock<std::recursive_mutex> holdTemporaryFiles();

// Lists or unlists a temporary file, by its path, with holdTemporaryFiles() held.
void listTemporaryFile(const std::string &path);
void unlistTemporaryFile(const std::string &path);

// Something to do before the process ends for a signal; it runs on the watching thread, with
// the temporary files' lock held, and is given the signal. Returns a number by which it is taken
// back.
int addInterruptStop(std::function<void(int signal)> stop);
// Takes a stop back; once this returns, it is not running and will not run.
void removeInterruptStop(int id);

}  // namespace tolvanex

#endif
