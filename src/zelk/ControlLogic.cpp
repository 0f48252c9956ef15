/*
 * Runs the controller's event logic and its queue of boost expiries: dispatch hands events to
 * handle, armExpiry queues a due time one boost past the logic's clock, and the charging step
 * moves battery and mode.
 */
#include "zelk/ControlLogic.hpp"

#include "zelk/Modes.hpp"

namespace zelk {

ControlLogic::ControlLogic(PendingExpiry* expiryStorage, std::size_t expiryCapacity,
                           std::uint64_t boostDuration)
    : boostDuration_(boostDuration), expiries_(expiryStorage, expiryCapacity) {}

bool ControlLogic::dispatch(ControllerEvent event, int level, const std::array<bool, 3>& obstacle,
                            bool obstacleGiven) {
    return handle(event, level, obstacle, obstacleGiven);
}

bool ControlLogic::armExpiry() {
    // Saturates instead of wrapping, so a clock near the top yields the largest due time, never an
    // earlier one.
    const std::uint64_t due =
        now_ > UINT64_MAX - boostDuration_ ? UINT64_MAX : now_ + boostDuration_;
    if (!expiries_.push(due)) {
        ++refused_;
        return false;
    }
    return true;
}

bool ControlLogic::canStartCharging() const {
    // With power off or no mode, charging is allowed.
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
    // Checked after the full test, so a tick that fills the battery can still lift low battery
    // when the level passes LowBatteryClearLevel.
    if (power && currentMode != nullptr && currentMode->kind() == ModeKind::LowBattery &&
        batteryDriver.level() > ControlLogic::LowBatteryClearLevel) {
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

}  // namespace zelk
