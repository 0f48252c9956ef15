#include "run/Interruption.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zelk::suite {
namespace {

std::atomic<int> requested{0};

// What the watcher shares with the run: the temporary files to remove, and the threads to
// wake. Never destroyed: the watcher may use it while the process ends.
struct Shared {
    std::mutex mutex;
    std::set<std::string> temporaries;
    std::vector<pthread_t> threads;
    std::condition_variable sleepers;  // real-time waits, woken by the request
};

Shared& shared() {
    static auto* const state = new Shared;  // NOLINT(cppcoreguidelines-owning-memory)
    return *state;
}

// The signal that wakes a thread from a blocking call: its handler does nothing, and is
// installed without SA_RESTART, so the call fails with EINTR.
constexpr int WakeSignal = SIGURG;

void ignoreWake(int /*signal*/) {}

void wakeThreads() {
    Shared& state = shared();
    std::scoped_lock lock(state.mutex);
    for (const pthread_t thread : state.threads) {
        pthread_kill(thread, WakeSignal);
    }
}

// Blocks the two signals here (and so in every thread started after) and takes them on a
// thread of its own: the first sets the request and wakes the registered threads every
// 50 ms (a thread may enter a blocking call just after a wake-up); the second ends the
// process.
void startWatcher() {
    struct sigaction wake {};
    wake.sa_handler = &ignoreWake;
    sigemptyset(&wake.sa_mask);
    wake.sa_flags = 0;  // no SA_RESTART: a blocking call fails with EINTR
    sigaction(WakeSignal, &wake, nullptr);

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) {
        return;  // the signals keep their default: the process ends
    }
    try {
        std::thread([signals] {
            for (;;) {
                const bool first = requested.load() == 0;
                constexpr timespec Every{0, 50'000'000};
                const int signal = first ? sigwaitinfo(&signals, nullptr)
                                         : sigtimedwait(&signals, nullptr, &Every);
                if (signal > 0 && !first) {
                    // The second: nothing more is waited for.
                    removeTemporaryFiles();
                    ::_exit(128 + signal);
                }
                if (signal > 0) {
                    requestInterruption(signal);
                }
                if (requested.load() != 0) {
                    wakeThreads();
                }
            }
        }).detach();
    } catch (...) {
        // No thread to be had: the signals go back to their default.
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    }
}

}  // namespace

void watchForInterruption() {
    static std::once_flag once;
    std::call_once(once, startWatcher);
}

bool interruptionRequested() { return requested.load(std::memory_order_relaxed) != 0; }

int interruptionSignal() { return requested.load(); }

void requestInterruption(int signal) {
    int none = 0;
    requested.compare_exchange_strong(none, signal);
    Shared& state = shared();
    {
        std::scoped_lock lock(state.mutex);  // no sleeper between its test and its wait
    }
    state.sleepers.notify_all();
}

bool sleepUnlessInterrupted(std::chrono::milliseconds duration) {
    Shared& state = shared();
    std::unique_lock lock(state.mutex);
    return !state.sleepers.wait_for(lock, duration, [] { return interruptionRequested(); });
}

InterruptibleThread::InterruptibleThread() {
    Shared& state = shared();
    std::scoped_lock lock(state.mutex);
    state.threads.push_back(pthread_self());
}

InterruptibleThread::~InterruptibleThread() {
    Shared& state = shared();
    std::scoped_lock lock(state.mutex);
    const auto self =
        std::find_if(state.threads.begin(), state.threads.end(),
                     [](pthread_t thread) { return pthread_equal(thread, pthread_self()) != 0; });
    if (self != state.threads.end()) {
        state.threads.erase(self);
    }
}

void registerTemporaryFile(const std::string& path) {
    Shared& state = shared();
    std::scoped_lock lock(state.mutex);
    state.temporaries.insert(path);
}

void unregisterTemporaryFile(const std::string& path) {
    Shared& state = shared();
    std::scoped_lock lock(state.mutex);
    state.temporaries.erase(path);
}

void removeTemporaryFiles() {
    Shared& state = shared();
    std::scoped_lock lock(state.mutex);
    for (const std::string& path : state.temporaries) {
        ::unlink(path.c_str());
    }
    state.temporaries.clear();
}

}  // namespace zelk::suite
