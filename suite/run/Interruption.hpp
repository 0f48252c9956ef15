#pragma once

// SIGINT and SIGTERM during a run. They are taken by a thread of their own, never by a
// handler, so that what they do may lock and allocate:
// - the first asks the run to stop: no further script starts, a script that is running stops
//   at its next block of lines, and the run reports what finished, marked as interrupted;
// - a second ends the process at once, after removing every temporary file a run has open.
//
// Temporary files register here while they exist (run/AtomicFile.hpp); whatever is
// registered when the process must end is removed.

#include <chrono>
#include <string>

namespace zelk::suite {

// Starts watching for the two signals. Must be called before any other thread starts: the
// signals are blocked in the calling thread, and so in every thread started after it.
void watchForInterruption();

// Whether a signal asked the run to stop, and which (0: none).
bool interruptionRequested();
int interruptionSignal();

// Requests the stop as a first signal would (for the watcher, and for tests of the run).
void requestInterruption(int signal);

// Sleeps for `duration` (a real-time wait), unless the stop is requested first or meanwhile:
// then it returns at once, false.
bool sleepUnlessInterrupted(std::chrono::milliseconds duration);

// A thread that may block in a read or an open (a script that is a FIFO or a device): while
// one of these lives on it, an interruption wakes it from such a call, which then fails with
// EINTR, again and again until the run ends, so that no wait for input outlasts the stop.
class InterruptibleThread {
public:
    InterruptibleThread();
    ~InterruptibleThread();
    InterruptibleThread(const InterruptibleThread&) = delete;
    InterruptibleThread& operator=(const InterruptibleThread&) = delete;
};

// The temporary files that must not outlive the process.
void registerTemporaryFile(const std::string& path);
void unregisterTemporaryFile(const std::string& path);
// Removes every registered file; what a second signal does before the process ends.
void removeTemporaryFiles();

}  // namespace zelk::suite
