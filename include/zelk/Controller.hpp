#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "zelk/ControlLogic.hpp"
#include "zelk/Direction.hpp"
#include "zelk/OperatingMode.hpp"
#include "zelk/StateCode.hpp"

namespace zelk {

class ControllerHooks;

// Selects the constructor whose boost timer runs on a clock that only advanceClock moves.
struct ManualClockTag {
    explicit ManualClockTag() = default;
};
inline constexpr ManualClockTag manualClock{};

// The cleaner's control unit: owns the five drivers and two processors, holds power,
// charging and the current mode, applies the guards that decide whether an event is taken,
// hands accepted events to the current mode and answers every state query. All of that is
// the platform-free ControlLogic, which a microcontroller's firmware runs too; this class
// adds the host's platform: a lock, a real-time timer thread and a manual clock.
//
// Events that do not apply in the present state are ignored silently; nothing is printed,
// thrown or reported. Each dust event that leaves the cleaner boosting arms one boost
// expiry, due one boost duration (five seconds by default) later. Expiries are independent:
// never cancelled, restarted or extended.
//
// The boost timer keeps one of two clocks:
// - Real time (the default): one timer thread per controller, started by the first arming,
//   serves the logic's queue of due times (ExpiryQueue.hpp), in whole milliseconds since
//   construction. One thread, not one per expiry: a script that sends 100,000 dust events
//   arms 100,000 expiries, and a thread each would exhaust the process; a single thread also
//   lets the destructor discard every pending expiry and join at once. Each event first
//   applies the expiries already due, so the queue never holds more than a boost's worth of
//   milliseconds and never refuses one.
// - A manual clock (Controller(manualClock)): no thread at all. The clock starts at 0 and
//   only advanceClock moves it; the expiries it passes are applied inside that call, on the
//   caller's thread, each at its own due time. Runs are deterministic and take no real time.
//
// Thread safety: every public operation, queries included, and every expiry step take
// stateMutex, so each sees the controller wholly before or wholly after an expiry. The one
// exception is snapshot(): every operation and expiry step ends by publishing the state in
// one atomic word, under the lock, and snapshot() reads that word without the lock, so it
// too sees one moment between two steps. A sequence of calls is not protected as a whole. The
// destructor discards pending expiries and joins the timer thread without waiting out any delay.
class Controller {
public:
    // The answers of every query at one moment, from the published state: no boost expiry
    // can fall between two of them.
    using Snapshot = StateSnapshot;

    // A real-time boost of five seconds.
    Controller();
    // A real-time boost that lasts `boostDuration` instead.
    explicit Controller(std::chrono::milliseconds duration);
    // A boost timer on a manual clock (see above), no thread.
    explicit Controller(ManualClockTag,
                        std::chrono::milliseconds duration = std::chrono::seconds(5));
    ~Controller();

    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Arms one boost expiry. Returns true at once, never blocking; if no timer thread can be
    // started, that expiry is lost.
    bool startTimer();

    void powerButtonPressed();
    void startButtonPressed();
    // Starts charging when the mode allows it (or power is off) and the battery is not
    // full; the first charging step happens inside this call.
    void chargeBattery();
    // One charging step; ends charging once nothing more can be added or the battery fills.
    void chargingTick();
    void stopCharging();
    void lowBatteryDetected();
    void lowBatteryCleared();
    void dustDetected();
    // `direction` points at three flags: front, left, right (true = blocked). May be null.
    void obstacleDetected(const bool* direction);

    bool isPowerOn() const;
    bool isCharging() const;
    int batteryLevel() const;
    bool hasCurrentMode() const;
    // Standby when switched off as well: use hasCurrentMode to tell them apart.
    ModeKind currentModeKind() const;
    // The current mode's name, or "Off" when switched off.
    std::string currentModeName() const;
    bool isDustSensorActive() const;
    bool isObstacleSensorActive() const;
    bool isCleanerCleaning() const;
    std::string cleanerMode() const;
    bool isMotorMoving() const;
    bool isMotorForward() const;
    Direction motorDirection() const;
    Snapshot snapshot() const;
    // A number that stands for everything snapshot() reports at this moment (StateCode.hpp):
    // equal codes mean equal snapshots, and snapshotOf turns a code back into its snapshot. A
    // front end can key what it derives from a snapshot on it.
    std::uint64_t stateCode() const;
    static Snapshot snapshotOf(std::uint64_t code) { return decodeState(code); }

    // Any value; the battery clamps it to 0..100. Changes nothing else.
    void setBatteryLevel(int level);
    // Applies one boost expiry at once; pending expiries still fall due later.
    void timerExpiredNow();

    // Manual clock only (no effect on a real-time controller): moves the clock forward by
    // `elapsed` and applies, in due order, every pending expiry due at or before the new
    // time, each as one expiry step. The clock saturates instead of overflowing.
    void advanceClock(std::chrono::milliseconds elapsed);
    // The manual clock's time since construction; zero on a real-time controller.
    std::chrono::milliseconds clockTime() const;
    // How many armed expiries have not been applied or discarded yet.
    std::size_t pendingExpiries() const;
    // Manual clock only: how far ahead of the clock each pending expiry falls due, in due
    // order (empty on a real-time controller). With motorHeadsForward, what a tool comparing
    // two controllers needs besides their state codes.
    std::vector<std::chrono::milliseconds> pendingDueTimes() const;
    // The motor's forward flag, which isMotorForward shows only while the motor runs.
    bool motorHeadsForward() const;

private:
    using Clock = std::chrono::steady_clock;

    Controller(bool manualTimer, std::chrono::milliseconds duration);

    // The timer thread's body: waits for the next pending expiry and applies it when due,
    // until stopping is set. It takes stateMutex itself.
    void runTimer();

    // What `read` answers with stateMutex held: the one shape of every query.
    template <typename Read>
    auto readLocked(Read&& read) const {
        std::scoped_lock lock(stateMutex);
        return read();
    }

    // Helpers below assume stateMutex is held.
    // Publishes the state code of what snapshot() reports.
    void publishLocked();
    // Handles `event` as the logic does (`level` for a battery set-up, `obstacle` for an
    // obstacle, `obstacleGiven` false for one without flags), or hands it to the tools' hooks
    // where they are set. On a real-time controller, an event that may arm an expiry applies
    // what is due first, and the expiry it arms wakes the timer thread.
    [[gnu::always_inline]] inline void handleLocked(ControllerEvent event, int level = 0,
                                                    const std::array<bool, 3>& obstacle = {},
                                                    bool obstacleGiven = true);
    // One expiry step, as the timer, the manual clock and timerExpiredNow apply it.
    void applyExpiryLocked();
    // Arms one expiry; on a real-time controller, starts or wakes the timer thread.
    void armExpiryLocked();
    // Real time only: the expiries due by now applied, and the logic's clock brought to now.
    void catchUpLocked();
    // The expiries' storage, found if it is not yet; without memory, an arming is refused.
    void storageLocked();
    // Real time only: after an event, the timer thread started (once) and woken when the
    // next expiry changed.
    void timerAfterLocked(std::uint64_t pendingBefore);

    // The boost timer's clock and storage, and the logic they serve. The storage is the
    // controller's own, found at the first event that may arm an expiry, so that a controller
    // that arms none allocates nothing for it: one entry per millisecond of a boost, plus
    // one, which is exact (ExactExpiryCapacity for five seconds).
    const std::uint64_t boostDuration;
    const bool manual;
    std::unique_ptr<PendingExpiry[]> storage;  // guarded by stateMutex
    ControlLogic logic;                        // guarded by stateMutex
    // The tools' hooks (ControllerHooks.hpp), set through Tooling.hpp: events take the long
    // way while they are set. Guarded by stateMutex.
    std::unique_ptr<ControllerHooks> hooks;
    // The tools reach the logic and the lock through this class of theirs, and only it.
    friend class ControllerTooling;

    const Clock::time_point start;  // real time: the clock's zero
    mutable std::mutex stateMutex;
    std::condition_variable timerWakeup;
    bool stopping = false;    // guarded by stateMutex
    std::thread timerThread;  // real time only; joined by the destructor

    // What snapshot() reports, as of the end of the last operation or expiry step: written
    // under stateMutex, read without it.
    std::atomic<std::uint64_t> published{0};
};

}  // namespace zelk
