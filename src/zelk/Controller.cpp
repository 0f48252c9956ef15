#include "zelk/Controller.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <string>

#include "zelk/Modes.hpp"
#include "zelk/tooling/ControllerHooks.hpp"

namespace zelk {
namespace {

constexpr std::chrono::milliseconds DefaultBoostDuration{5000};
// The manual clock ends where a clock of nanoseconds in 64 bits would, less one boost: a due
// time past it is never reached, and nothing overflows.
constexpr std::uint64_t ClockEndMilliseconds = 9223372036854;

}  // namespace

Controller::Controller() : Controller(false, DefaultBoostDuration) {}

Controller::Controller(std::chrono::milliseconds duration) : Controller(false, duration) {}

Controller::Controller(ManualClockTag, std::chrono::milliseconds duration)
    : Controller(true, duration) {}

Controller::Controller(bool manualTimer, std::chrono::milliseconds duration)
    : boostDuration(static_cast<std::uint64_t>(std::max<std::int64_t>(duration.count(), 0))),
      manual(manualTimer),
      logic(nullptr, 0, boostDuration),
      start(Clock::now()) {
    publishLocked();  // not shared yet: no lock needed
}

void Controller::storageLocked() {
    if (storage == nullptr) {
        const std::size_t capacity = static_cast<std::size_t>(boostDuration) + 1;
        storage.reset(new (std::nothrow) PendingExpiry[capacity]);
        if (storage != nullptr) {
            logic.lendExpiryStorage(storage.get(), capacity);
        }
    }
}

Controller::~Controller() {
    {
        std::scoped_lock lock(stateMutex);
        stopping = true;
        logic.clearExpiries();
    }
    timerWakeup.notify_all();
    if (timerThread.joinable()) {
        timerThread.join();
    }
    // The logic's drivers and processors go in reverse order of declaration:
    // dustProcessor first, batteryDriver last.
}

inline void Controller::handleLocked(ControllerEvent event, int level,
                                     const std::array<bool, 3>& obstacle, bool obstacleGiven) {
    // Only a dust event arms an expiry (a planted fault may too, through armExpiryLocked).
    // On a real-time controller, an event that may arm counts from now, with what is due
    // applied first, and its expiry wakes the timer.
    if (event == ControllerEvent::Dust) {
        storageLocked();
    }
    const bool arms = !manual && (event == ControllerEvent::Dust || hooks != nullptr);
    const std::uint64_t pendingBefore = logic.expiries_.pending();
    if (arms) {
        catchUpLocked();
    }
    // Without hooks an event costs this one test and nothing more.
    if (hooks != nullptr) [[unlikely]] {
        hooks->handle(*this, event, level, obstacle, obstacleGiven);
    } else {
        logic.handle(event, level, obstacle, obstacleGiven);
        publishLocked();
    }
    if (arms) {
        timerAfterLocked(pendingBefore);
    }
}

bool Controller::startTimer() {
    std::scoped_lock lock(stateMutex);
    const std::uint64_t pendingBefore = logic.expiries_.pending();
    if (!manual) {
        catchUpLocked();
    }
    armExpiryLocked();
    if (!manual) {
        timerAfterLocked(pendingBefore);
    }
    return true;
}

void Controller::armExpiryLocked() {
    storageLocked();
    if (!stopping) {
        logic.armExpiry();
    }
}

void Controller::catchUpLocked() {
    const Clock::duration elapsed = Clock::now() - start;
    const auto passed =
        static_cast<std::uint64_t>(std::chrono::floor<std::chrono::milliseconds>(elapsed).count());
    if (!logic.expiries_.empty() && logic.expiries_.frontDue() <= passed) {
        logic.advanceTo(passed, [this] { applyExpiryLocked(); });
    }
    // An event counts from the next whole millisecond, so that what it arms lasts at least
    // the boost's duration.
    logic.now_ = std::max(
        logic.now_,
        static_cast<std::uint64_t>(std::chrono::ceil<std::chrono::milliseconds>(elapsed).count()));
}

void Controller::timerAfterLocked(std::uint64_t pendingBefore) {
    if (logic.expiries_.empty() || stopping) {
        return;
    }
    if (!timerThread.joinable()) {
        try {
            timerThread = std::thread(&Controller::runTimer, this);
        } catch (...) {
            // No thread to be had: the expiries wait in the queue, and a later event tries
            // again.
            return;
        }
    }
    if (pendingBefore == 0) {
        // Only a new head changes what the timer thread waits for: an idle thread sleeps
        // until woken, and one waiting for an earlier head needs no wake-up.
        timerWakeup.notify_one();
    }
}

void Controller::runTimer() {
    std::unique_lock lock(stateMutex);
    while (!stopping) {
        if (logic.expiries_.empty()) {
            timerWakeup.wait(lock);
            continue;
        }
        const std::uint64_t dueMs = logic.expiries_.frontDue();
        constexpr std::uint64_t Far = std::uint64_t{1} << 40;  // some 35 years: no overflow
        const Clock::time_point due =
            start + std::chrono::milliseconds(static_cast<std::int64_t>(std::min(dueMs, Far)));
        if (Clock::now() < due) {
            timerWakeup.wait_until(lock, due);
            continue;
        }
        // The expiries due at that millisecond, one step each.
        logic.advanceTo(dueMs, [this] { applyExpiryLocked(); });
    }
}

void Controller::advanceClock(std::chrono::milliseconds elapsed) {
    std::scoped_lock lock(stateMutex);
    if (!manual || elapsed <= std::chrono::milliseconds::zero()) {
        return;
    }
    // The clock stops short of its end, leaving room for one boost duration, so that neither
    // the clock nor a due time can overflow.
    const std::uint64_t latest =
        ClockEndMilliseconds > boostDuration ? ClockEndMilliseconds - boostDuration : 0;
    const auto step = static_cast<std::uint64_t>(elapsed.count());
    const std::uint64_t target =
        step > latest - std::min(latest, logic.now_) ? latest : logic.now_ + step;
    if (hooks != nullptr && hooks->advance(*this, std::max(target, logic.now_))) [[unlikely]] {
        logic.now_ = std::max(target, logic.now_);
        return;
    }
    // Each expiry sees the clock at its own due time.
    logic.advanceTo(std::max(target, logic.now_), [this] { applyExpiryLocked(); });
}

std::chrono::milliseconds Controller::clockTime() const {
    std::scoped_lock lock(stateMutex);
    return manual ? std::chrono::milliseconds(static_cast<std::int64_t>(logic.now_))
                  : std::chrono::milliseconds::zero();
}

std::vector<std::chrono::milliseconds> Controller::pendingDueTimes() const {
    std::scoped_lock lock(stateMutex);
    std::vector<std::chrono::milliseconds> dues;
    if (manual) {
        const ExpiryQueue& queue = logic.expiries_;
        dues.reserve(static_cast<std::size_t>(queue.pending()));
        for (std::size_t i = 0; i < queue.entries(); ++i) {
            const PendingExpiry& entry = queue.entry(i);
            dues.insert(
                dues.end(), entry.count,
                std::chrono::milliseconds(static_cast<std::int64_t>(entry.due - logic.now_)));
        }
    }
    return dues;
}

bool Controller::motorHeadsForward() const {
    return readLocked([this] { return logic.motorDriver.headsForward(); });
}

std::size_t Controller::pendingExpiries() const {
    std::scoped_lock lock(stateMutex);
    return static_cast<std::size_t>(logic.expiries_.pending());
}

void Controller::applyExpiryLocked() {
    if (hooks != nullptr) [[unlikely]] {
        hooks->handle(*this, ControllerEvent::BoostExpiry, 0, {}, true);
    } else {
        logic.handle(ControllerEvent::BoostExpiry);
        publishLocked();
    }
}

void Controller::powerButtonPressed() {
    std::scoped_lock lock(stateMutex);
    handleLocked(ControllerEvent::Power);
}

void Controller::startButtonPressed() {
    std::scoped_lock lock(stateMutex);
    handleLocked(ControllerEvent::Start);
}

void Controller::chargeBattery() {
    std::scoped_lock lock(stateMutex);
    handleLocked(ControllerEvent::Charge);
}

void Controller::chargingTick() {
    std::scoped_lock lock(stateMutex);
    handleLocked(ControllerEvent::ChargingTick);
}

void Controller::stopCharging() {
    std::scoped_lock lock(stateMutex);
    handleLocked(ControllerEvent::StopCharging);
}

void Controller::lowBatteryDetected() {
    std::scoped_lock lock(stateMutex);
    handleLocked(ControllerEvent::LowBattery);
}

void Controller::lowBatteryCleared() {
    std::scoped_lock lock(stateMutex);
    handleLocked(ControllerEvent::LowBatteryCleared);
}

void Controller::dustDetected() {
    std::scoped_lock lock(stateMutex);
    handleLocked(ControllerEvent::Dust);
}

void Controller::obstacleDetected(const bool* direction) {
    std::scoped_lock lock(stateMutex);
    std::array<bool, 3> dir{};
    if (direction != nullptr) {
        dir = {direction[0], direction[1], direction[2]};
    }
    handleLocked(ControllerEvent::Obstacle, 0, dir, direction != nullptr);
}

bool Controller::isPowerOn() const {
    return readLocked([this] { return logic.power; });
}

bool Controller::isCharging() const {
    return readLocked([this] { return logic.isNowCharging; });
}

int Controller::batteryLevel() const {
    return readLocked([this] { return logic.batteryDriver.level(); });
}

bool Controller::hasCurrentMode() const {
    return readLocked([this] { return logic.currentMode != nullptr; });
}

ModeKind Controller::currentModeKind() const {
    return readLocked([this] {
        return logic.currentMode != nullptr ? logic.currentMode->kind() : ModeKind::Standby;
    });
}

std::string Controller::currentModeName() const {
    return readLocked([this] {
        return std::string(logic.currentMode != nullptr ? logic.currentMode->name() : OffModeName);
    });
}

bool Controller::isDustSensorActive() const {
    return readLocked([this] { return logic.dustSensorDriver.isActive(); });
}

bool Controller::isObstacleSensorActive() const {
    return readLocked([this] { return logic.obstacleSensorDriver.isActive(); });
}

bool Controller::isCleanerCleaning() const {
    return readLocked([this] { return logic.cleanerDriver.isCleaning(); });
}

std::string Controller::cleanerMode() const {
    return readLocked([this] { return std::string(logic.cleanerDriver.currentMode()); });
}

bool Controller::isMotorMoving() const {
    return readLocked([this] { return logic.motorDriver.isMoving(); });
}

bool Controller::isMotorForward() const {
    return readLocked([this] { return logic.motorDriver.checkIsForward(); });
}

Direction Controller::motorDirection() const {
    return readLocked([this] { return logic.motorDriver.currentDirection(); });
}

void Controller::publishLocked() {
    published.store(encodeState(logic.snapshot()), std::memory_order_release);
}

Controller::Snapshot Controller::snapshot() const { return snapshotOf(stateCode()); }

std::uint64_t Controller::stateCode() const { return published.load(std::memory_order_acquire); }

void Controller::setBatteryLevel(int level) {
    std::scoped_lock lock(stateMutex);
    handleLocked(ControllerEvent::BatterySetup, level);
}

void Controller::timerExpiredNow() {
    std::scoped_lock lock(stateMutex);
    // Nothing happens while switched off; the logic's guard finds no mode then.
    handleLocked(ControllerEvent::BoostExpiry);
}

}  // namespace zelk
