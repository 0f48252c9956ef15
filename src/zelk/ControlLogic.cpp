#include "zelk/ControlLogic.hpp"

#include "zelk/Modes.hpp"

namespace zelk {
namespace {

// Charging clears low battery from the level above this one.
constexpr int LowBatteryClearLevel = 10;

}  // namespace

ControlLogic::ControlLogic(PendingExpiry* expiryStorage, std::size_t expiryCapacity,
                           std::uint64_t boostDuration)
    : boostDuration_(boostDuration), expiries_(expiryStorage, expiryCapacity) {}

ControlLogic::Admission ControlLogic::admits(ControllerEvent event, bool obstacleGiven) const {
    switch (event) {
        case ControllerEvent::Power:
        case ControllerEvent::StopCharging:
        case ControllerEvent::BatterySetup:
            return Admission::Taken;
        case ControllerEvent::Start:
        case ControllerEvent::Dust:
            return modeAdmits(!isNowCharging);
        case ControllerEvent::Charge:
            return canStartCharging() ? Admission::Taken : Admission::Refused;
        case ControllerEvent::ChargingTick:
            return isNowCharging ? Admission::Taken : Admission::Refused;
        case ControllerEvent::LowBattery:
        case ControllerEvent::LowBatteryCleared:
            return modeAdmits(true);
        case ControllerEvent::Obstacle:
            return obstacleGiven ? modeAdmits(true) : Admission::Impossible;
        case ControllerEvent::BoostExpiry:
            return currentMode != nullptr ? Admission::Taken : Admission::Impossible;
        case ControllerEvent::Count:
            break;
    }
    return Admission::Impossible;
}

bool ControlLogic::apply(ControllerEvent event, int level, const std::array<bool, 3>& obstacle) {
    switch (event) {
        case ControllerEvent::Power:
            if (!power) {
                power = true;
                batteryDriver.initialize();
                currentMode = &standbyMode();
                dustSensorDriver.initialize();
                cleanerDriver.initialize();
                motorDriver.initialize();
                obstacleSensorDriver.initialize();
            } else {
                power = false;
                isNowCharging = false;
                batteryDriver.turnOffBattery();
                obstacleSensorDriver.deactivateObstacleSensor();
                dustSensorDriver.deactivateDustSensor();
                motorDriver.stopMoving();
                cleanerDriver.stopCleaning();
                currentMode = nullptr;
            }
            return true;
        case ControllerEvent::Start:
            currentMode = &currentMode->startButtonPressed(cleanerDriver, motorDriver);
            return true;
        case ControllerEvent::Charge: {
            const bool wasCharging = isNowCharging;
            isNowCharging = batteryDriver.startCharging();  // false when the battery is full
            const bool started = isNowCharging;
            if (started) {
                chargingTick();
            }
            // A full battery refuses, which changes nothing unless it ends a charge under way.
            return started || wasCharging;
        }
        case ControllerEvent::ChargingTick:
            chargingTick();
            return true;
        case ControllerEvent::StopCharging:
            batteryDriver.stopCharging();
            isNowCharging = false;
            return true;
        case ControllerEvent::LowBattery:
            currentMode = &currentMode->lowBatteryDetected(cleanerDriver, motorDriver);
            return true;
        case ControllerEvent::LowBatteryCleared:
            lowBatteryCleared();
            return true;
        case ControllerEvent::Dust:
            currentMode = &dustProcessor.decideIsDusted(cleanerDriver, *currentMode);
            // Also while already boosting: each such event arms one more independent expiry.
            if (currentMode->kind() == ModeKind::Boost) {
                armExpiry();
            }
            return true;
        case ControllerEvent::Obstacle:
            obstacleProcessor.decideDirection(obstacle, *currentMode, motorDriver);
            return true;
        case ControllerEvent::BoostExpiry:
            currentMode = &currentMode->timerExpired(cleanerDriver);
            return true;
        case ControllerEvent::BatterySetup:
            batteryDriver.setLevel(level);
            return true;
        case ControllerEvent::Count:
            break;
    }
    return false;
}

bool ControlLogic::armExpiry() {
    const std::uint64_t due =
        now_ > UINT64_MAX - boostDuration_ ? UINT64_MAX : now_ + boostDuration_;
    if (!expiries_.push(due)) {
        ++refused_;
        return false;
    }
    return true;
}

bool ControlLogic::canStartCharging() const {
    if (power && currentMode != nullptr) {
        return currentMode->canCharge();
    }
    return true;
}

void ControlLogic::chargingTick() {
    if (!isNowCharging) {
        return;
    }
    if (!batteryDriver.inclineLV()) {
        isNowCharging = false;
        return;
    }
    if (batteryDriver.isFull()) {
        isNowCharging = false;
    }
    if (power && currentMode != nullptr && currentMode->kind() == ModeKind::LowBattery &&
        batteryDriver.level() > LowBatteryClearLevel) {
        lowBatteryCleared();
    }
}

void ControlLogic::lowBatteryCleared() {
    if (currentMode == nullptr) {
        return;
    }
    currentMode = &currentMode->lowBatteryCleared();
}

ControllerState ControlLogic::state() const {
    return ControllerState{
        .power = power,
        .mode = currentMode != nullptr ? currentMode->kind() : ModeKind::Standby,
        .charging = isNowCharging,
    };
}

StateSnapshot ControlLogic::snapshot() const {
    const bool present = currentMode != nullptr;
    return StateSnapshot{
        .powerOn = power,
        .charging = isNowCharging,
        .batteryLevel = batteryDriver.level(),
        .hasCurrentMode = present,
        .modeKind = present ? currentMode->kind() : ModeKind::Standby,
        .modeName = {},  // follows from the kind
        .dustSensorActive = dustSensorDriver.isActive(),
        .obstacleSensorActive = obstacleSensorDriver.isActive(),
        .cleanerCleaning = cleanerDriver.isCleaning(),
        .cleanerMode = cleanerDriver.currentMode(),
        .motorMoving = motorDriver.isMoving(),
        .motorForward = motorDriver.checkIsForward(),
        .motorDirection = motorDriver.currentDirection(),
    };
}

}  // namespace zelk
