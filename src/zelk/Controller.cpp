#include "zelk/Controller.hpp"

#include <array>
#include <string>

#include "zelk/Modes.hpp"

namespace zelk {
namespace {

constexpr std::chrono::milliseconds DefaultBoostDuration{5000};
constexpr int LowBatteryClearLevel = 10;

}  // namespace

Controller::Controller() : Controller(false, DefaultBoostDuration) {}

Controller::Controller(std::chrono::milliseconds duration) : Controller(false, duration) {}

Controller::Controller(ManualClockTag, std::chrono::milliseconds duration)
    : Controller(true, duration) {}

Controller::Controller(bool manualTimer, std::chrono::milliseconds duration)
    : batteryDriver(std::make_unique<BatteryDriver>()),
      cleanerDriver(std::make_unique<CleanerDriver>()),
      dustSensorDriver(std::make_unique<DustSensorDriver>()),
      motorDriver(std::make_unique<MotorDriver>()),
      obstacleSensorDriver(std::make_unique<ObstacleSensorDriver>()),
      obstacleProcessor(std::make_unique<ObstacleProcessor>()),
      dustProcessor(std::make_unique<DustProcessor>()),
      boostDuration(duration),
      manual(manualTimer) {
    publishLocked();  // not shared yet: no lock needed
}

Controller::~Controller() {
    {
        std::scoped_lock lock(stateMutex);
        stopping = true;
        dueTimes.clear();
    }
    timerWakeup.notify_all();
    if (timerThread.joinable()) {
        timerThread.join();
    }
    // The owned drivers and processors go in reverse order of declaration:
    // dustProcessor first, batteryDriver last.
}

ControllerState Controller::stateLocked() const {
    return ControllerState{
        .power = power,
        .mode = currentMode != nullptr ? currentMode->kind() : ModeKind::Standby,
        .charging = isNowCharging,
    };
}

struct Controller::Memento {
    bool power;
    bool charging;
    OperatingMode* mode;
    BatteryDriver battery;
    CleanerDriver cleaner;
    DustSensorDriver dustSensor;
    MotorDriver motor;
    ObstacleSensorDriver obstacleSensor;
    std::size_t pending;
};

Controller::Memento Controller::saveLocked() const {
    return Memento{power,          isNowCharging,         currentMode,
                   *batteryDriver, *cleanerDriver,        *dustSensorDriver,
                   *motorDriver,   *obstacleSensorDriver, dueTimes.size()};
}

void Controller::restoreLocked(const Memento& saved) {
    power = saved.power;
    isNowCharging = saved.charging;
    currentMode = saved.mode;
    *batteryDriver = saved.battery;
    *cleanerDriver = saved.cleaner;
    *dustSensorDriver = saved.dustSensor;
    *motorDriver = saved.motor;
    *obstacleSensorDriver = saved.obstacleSensor;
    while (dueTimes.size() > saved.pending) {
        dueTimes.pop_back();
    }
}

template <typename Guard, typename Action>
void Controller::handleLocked(ControllerEvent event, Guard&& guard, Action&& action,
                              const std::array<bool, 3>& obstacle) {
    // Without an observer or a fault plan an event costs this one test and nothing more;
    // the watched way is a function of its own, so that this one stays small and inline.
    if (watched) [[unlikely]] {
        handleWatchedLocked(event, guard, action, obstacle);
        return;
    }
    if (guard() == Admission::Taken) {
        action();
    }
    publishLocked();
}

template <typename Guard, typename Action>
void Controller::handleWatchedLocked(ControllerEvent event, Guard& guard, Action& action,
                                     const std::array<bool, 3>& obstacle) {
    Transition transition{};
    transition.event = event;
    transition.before = stateLocked();
    transition.motorMoving = motorDriver->isMoving();
    transition.obstacle = obstacle;
    if (faultPlan != nullptr) {
        handleFaultedLocked(transition, guard, action);
    } else {
        const bool taken = guard() == Admission::Taken && action();
        transition.ignored = !taken;
        transition.after = taken ? stateLocked() : transition.before;
    }
    publishLocked();
    if (observer != nullptr) {
        observer->onTransition(transition);
    }
}

template <typename Guard, typename Action>
void Controller::handleFaultedLocked(Transition& transition, Guard& guard, Action& action) {
    const Memento before = saveLocked();
    const Admission admitted = guard();
    bool taken = admitted == Admission::Taken && action();
    transition.ignored = !taken;
    transition.after = taken ? stateLocked() : transition.before;
    if (const Fault fault = faultPlan->faultAt(transition); fault.kind != FaultKind::None) {
        taken = plantLocked(fault, transition.event, admitted, taken, action, before);
        transition.ignored = !taken;
        transition.after = taken ? stateLocked() : transition.before;
    }
}

template <typename Action>
bool Controller::plantLocked(const Fault& fault, ControllerEvent event, Admission admitted,
                             bool taken, Action&& action, const Memento& before) {
    switch (fault.kind) {
        case FaultKind::None:
            break;
        case FaultKind::Mode:
            if (fault.value == OffModeValue) {
                power = false;
                currentMode = nullptr;
            } else {
                power = true;
                OperatingMode* const modes[] = {&standbyMode(), &normalMode(), &boostMode(),
                                                &lowBatteryMode()};
                currentMode = modes[static_cast<std::size_t>(fault.value) % std::size(modes)];
            }
            return true;
        case FaultKind::CleanerSetting:
            if (fault.value == 0) {
                cleanerDriver->stopCleaning();
            } else {
                cleanerDriver->decideSetting(fault.value == 2);
            }
            return true;
        case FaultKind::Motor:
            if (motorDriver->isMoving()) {
                motorDriver->stopMoving();
            } else {
                motorDriver->moveForward();
            }
            return true;
        case FaultKind::Heading:
            for (int turns = 0;
                 turns < 4 && static_cast<int>(motorDriver->currentDirection()) != fault.value;
                 ++turns) {
                motorDriver->turnLeft();
            }
            return true;
        case FaultKind::DustSensor:
            if (dustSensorDriver->isActive()) {
                dustSensorDriver->deactivateDustSensor();
            } else {
                dustSensorDriver->initialize();
            }
            return true;
        case FaultKind::ObstacleSensor:
            if (obstacleSensorDriver->isActive()) {
                obstacleSensorDriver->deactivateObstacleSensor();
            } else {
                obstacleSensorDriver->initialize();
            }
            return true;
        case FaultKind::Take:
            return taken || (admitted == Admission::Refused && action());
        case FaultKind::Ignore:
            restoreLocked(before);
            return false;
        case FaultKind::Charging:
            isNowCharging = !isNowCharging;
            return taken;
        case FaultKind::ChargeMore:
        case FaultKind::ChargeLess:
            // A charging step: the event charges, and the level rose.
            if ((event == ControllerEvent::Charge || event == ControllerEvent::ChargingTick) &&
                batteryDriver->level() > before.battery.level()) {
                batteryDriver->setLevel(batteryDriver->level() +
                                        (fault.kind == FaultKind::ChargeMore ? 1 : -1));
            }
            return taken;
        case FaultKind::ExpiryMissing:
            if (dueTimes.size() > before.pending) {
                dueTimes.pop_back();
            }
            return taken;
        case FaultKind::ExpiryExtra:
            armExpiryLocked();
            return taken;
    }
    return taken;
}

void Controller::setObserver(ControllerObserver* newObserver) {
    std::scoped_lock lock(stateMutex);
    observer = newObserver;
    watched = observer != nullptr || faultPlan != nullptr;
}

void Controller::setFaultPlan(const FaultPlan* plan) {
    std::scoped_lock lock(stateMutex);
    faultPlan = plan;
    watched = observer != nullptr || faultPlan != nullptr;
}

bool Controller::startTimer() {
    std::scoped_lock lock(stateMutex);
    armExpiryLocked();
    return true;
}

void Controller::armExpiryLocked() {
    if (stopping) {
        return;
    }
    if (manual) {
        try {
            dueTimes.push_back(manualNow + boostDuration);
        } catch (...) {
            // No memory to be had: this expiry is lost.
        }
        return;
    }
    try {
        if (!timerThread.joinable()) {
            timerThread = std::thread(&Controller::runTimer, this);
        }
        dueTimes.push_back(Clock::now() + boostDuration);
    } catch (...) {
        // No thread or memory to be had: this expiry is lost; a later arming tries again.
        return;
    }
    if (dueTimes.size() == 1) {
        // Only a new head changes what the timer thread waits for: an idle thread sleeps
        // until woken, and one waiting for an earlier head needs no wake-up.
        timerWakeup.notify_one();
    }
}

void Controller::runTimer() {
    std::unique_lock lock(stateMutex);
    while (!stopping) {
        if (dueTimes.empty()) {
            timerWakeup.wait(lock);
            continue;
        }
        const Clock::time_point due = dueTimes.front();
        if (Clock::now() < due) {
            timerWakeup.wait_until(lock, due);
            continue;
        }
        // One expiry per pass: expiries due together are applied one after the other.
        dueTimes.pop_front();
        applyExpiryLocked();
    }
}

void Controller::advanceClock(std::chrono::milliseconds elapsed) {
    std::scoped_lock lock(stateMutex);
    if (!manual || elapsed <= std::chrono::milliseconds::zero()) {
        return;
    }
    // The clock stops short of the largest time point, leaving room for one boost
    // duration, so that neither the clock nor a due time can overflow.
    const Clock::time_point latest = Clock::time_point::max() - boostDuration;
    const Clock::duration step = elapsed;
    const Clock::time_point target = step > latest - manualNow ? latest : manualNow + step;
    while (!dueTimes.empty() && dueTimes.front() <= target) {
        // Each expiry sees the clock at its own due time.
        manualNow = dueTimes.front();
        dueTimes.pop_front();
        applyExpiryLocked();
    }
    manualNow = target;
}

std::chrono::milliseconds Controller::clockTime() const {
    std::scoped_lock lock(stateMutex);
    return std::chrono::duration_cast<std::chrono::milliseconds>(manualNow.time_since_epoch());
}

std::vector<std::chrono::milliseconds> Controller::pendingDueTimes() const {
    std::scoped_lock lock(stateMutex);
    std::vector<std::chrono::milliseconds> dues;
    if (manual) {
        dues.reserve(dueTimes.size());
        for (std::size_t i = 0; i < dueTimes.size(); ++i) {
            dues.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(dueTimes.at(i) - manualNow));
        }
    }
    return dues;
}

bool Controller::motorHeadsForward() const {
    return readLocked([this] { return motorDriver->headsForward(); });
}

std::size_t Controller::pendingExpiries() const {
    std::scoped_lock lock(stateMutex);
    return dueTimes.size();
}

void Controller::applyExpiryLocked() {
    handleLocked(
        ControllerEvent::BoostExpiry,
        [this] { return currentMode != nullptr ? Admission::Taken : Admission::Impossible; },
        [this] {
            currentMode = &currentMode->timerExpired(*cleanerDriver);
            return true;
        });
}

void Controller::powerButtonPressed() {
    std::scoped_lock lock(stateMutex);
    handleLocked(
        ControllerEvent::Power, [] { return Admission::Taken; },
        [this] {
            if (!power) {
                power = true;
                batteryDriver->initialize();
                currentMode = &standbyMode();
                dustSensorDriver->initialize();
                cleanerDriver->initialize();
                motorDriver->initialize();
                obstacleSensorDriver->initialize();
            } else {
                power = false;
                isNowCharging = false;
                batteryDriver->turnOffBattery();
                obstacleSensorDriver->deactivateObstacleSensor();
                dustSensorDriver->deactivateDustSensor();
                motorDriver->stopMoving();
                cleanerDriver->stopCleaning();
                currentMode = nullptr;
            }
            return true;
        });
}

void Controller::startButtonPressed() {
    std::scoped_lock lock(stateMutex);
    handleLocked(
        ControllerEvent::Start, [this] { return modeAdmits(!isNowCharging); },
        [this] {
            currentMode = &currentMode->startButtonPressed(*cleanerDriver, *motorDriver);
            return true;
        });
}

bool Controller::canStartCharging() const {
    if (power && currentMode != nullptr) {
        return currentMode->canCharge();
    }
    return true;
}

void Controller::chargeBattery() {
    std::scoped_lock lock(stateMutex);
    handleLocked(
        ControllerEvent::Charge,
        [this] { return canStartCharging() ? Admission::Taken : Admission::Refused; },
        [this] {
            const bool wasCharging = isNowCharging;
            isNowCharging = batteryDriver->startCharging();  // false when the battery is full
            const bool started = isNowCharging;
            if (started) {
                chargingTickLocked();
            }
            // A full battery refuses, which changes nothing unless it ends a charge under way.
            return started || wasCharging;
        });
}

void Controller::chargingTick() {
    std::scoped_lock lock(stateMutex);
    handleLocked(
        ControllerEvent::ChargingTick,
        [this] { return isNowCharging ? Admission::Taken : Admission::Refused; },
        [this] {
            chargingTickLocked();
            return true;
        });
}

void Controller::chargingTickLocked() {
    if (!isNowCharging) {
        return;
    }
    if (!batteryDriver->inclineLV()) {
        isNowCharging = false;
        return;
    }
    if (batteryDriver->isFull()) {
        isNowCharging = false;
    }
    if (power && currentMode != nullptr && currentMode->kind() == ModeKind::LowBattery &&
        batteryDriver->level() > LowBatteryClearLevel) {
        lowBatteryClearedLocked();
    }
}

void Controller::stopCharging() {
    std::scoped_lock lock(stateMutex);
    handleLocked(
        ControllerEvent::StopCharging, [] { return Admission::Taken; },
        [this] {
            batteryDriver->stopCharging();
            isNowCharging = false;
            return true;
        });
}

void Controller::lowBatteryDetected() {
    std::scoped_lock lock(stateMutex);
    handleLocked(
        ControllerEvent::LowBattery, [this] { return modeAdmits(true); },
        [this] {
            currentMode = &currentMode->lowBatteryDetected(*cleanerDriver, *motorDriver);
            return true;
        });
}

void Controller::lowBatteryCleared() {
    std::scoped_lock lock(stateMutex);
    handleLocked(
        ControllerEvent::LowBatteryCleared, [this] { return modeAdmits(true); },
        [this] {
            lowBatteryClearedLocked();
            return true;
        });
}

void Controller::lowBatteryClearedLocked() {
    if (currentMode == nullptr) {
        return;
    }
    currentMode = &currentMode->lowBatteryCleared();
}

void Controller::dustDetected() {
    std::scoped_lock lock(stateMutex);
    handleLocked(
        ControllerEvent::Dust, [this] { return modeAdmits(!isNowCharging); },
        [this] {
            currentMode = &dustProcessor->decideIsDusted(*cleanerDriver, *currentMode);
            // Also while already boosting: each such event arms one more independent expiry.
            if (currentMode->kind() == ModeKind::Boost) {
                armExpiryLocked();
            }
            return true;
        });
}

void Controller::obstacleDetected(const bool* direction) {
    std::scoped_lock lock(stateMutex);
    std::array<bool, 3> dir{};
    if (direction != nullptr) {
        dir = {direction[0], direction[1], direction[2]};
    }
    handleLocked(
        ControllerEvent::Obstacle,
        [this, direction] {
            return direction == nullptr ? Admission::Impossible : modeAdmits(true);
        },
        [this, &dir] {
            obstacleProcessor->decideDirection(dir, *currentMode, *motorDriver);
            return true;
        },
        dir);
}

bool Controller::isPowerOn() const {
    return readLocked([this] { return power; });
}

bool Controller::isCharging() const {
    return readLocked([this] { return isNowCharging; });
}

int Controller::batteryLevel() const {
    return readLocked([this] { return batteryDriver->level(); });
}

bool Controller::hasCurrentMode() const {
    return readLocked([this] { return currentMode != nullptr; });
}

ModeKind Controller::currentModeKind() const {
    return readLocked(
        [this] { return currentMode != nullptr ? currentMode->kind() : ModeKind::Standby; });
}

std::string Controller::currentModeName() const {
    return readLocked(
        [this] { return std::string(currentMode != nullptr ? currentMode->name() : OffModeName); });
}

bool Controller::isDustSensorActive() const {
    return readLocked([this] { return dustSensorDriver->isActive(); });
}

bool Controller::isObstacleSensorActive() const {
    return readLocked([this] { return obstacleSensorDriver->isActive(); });
}

bool Controller::isCleanerCleaning() const {
    return readLocked([this] { return cleanerDriver->isCleaning(); });
}

std::string Controller::cleanerMode() const {
    return readLocked([this] { return cleanerDriver->currentMode(); });
}

bool Controller::isMotorMoving() const {
    return readLocked([this] { return motorDriver->isMoving(); });
}

bool Controller::isMotorForward() const {
    return readLocked([this] { return motorDriver->checkIsForward(); });
}

Direction Controller::motorDirection() const {
    return readLocked([this] { return motorDriver->currentDirection(); });
}

void Controller::publishLocked() {
    const bool present = currentMode != nullptr;
    const Snapshot state{
        .powerOn = power,
        .charging = isNowCharging,
        .batteryLevel = batteryDriver->level(),
        .hasCurrentMode = present,
        .modeKind = present ? currentMode->kind() : ModeKind::Standby,
        .modeName = {},  // follows from the kind
        .dustSensorActive = dustSensorDriver->isActive(),
        .obstacleSensorActive = obstacleSensorDriver->isActive(),
        .cleanerCleaning = cleanerDriver->isCleaning(),
        .cleanerMode = cleanerDriver->currentMode(),
        .motorMoving = motorDriver->isMoving(),
        .motorForward = motorDriver->checkIsForward(),
        .motorDirection = motorDriver->currentDirection(),
    };
    published.store(encodeState(state), std::memory_order_release);
}

Controller::Snapshot Controller::snapshot() const { return snapshotOf(stateCode()); }

std::uint64_t Controller::stateCode() const { return published.load(std::memory_order_acquire); }

void Controller::setBatteryLevel(int level) {
    std::scoped_lock lock(stateMutex);
    handleLocked(
        ControllerEvent::BatterySetup, [] { return Admission::Taken; },
        [this, level] {
            batteryDriver->setLevel(level);
            return true;
        });
}

void Controller::timerExpiredNow() {
    std::scoped_lock lock(stateMutex);
    if (power && currentMode != nullptr) {
        applyExpiryLocked();
    } else {
        handleLocked(
            ControllerEvent::BoostExpiry, [] { return Admission::Impossible; },
            [] { return false; });
    }
}

}  // namespace zelk
