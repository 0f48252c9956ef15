/*
 * Implements the operating modes as a state machine of four single mode objects: each mode's
 * handler for an event acts on the cleaner and motor drivers and returns the mode to go to next,
 * and the caller replaces its current mode with that reference. Standby and low battery never
 * steer, while normal and boost steer through one shared step. Low battery is entered the same way
 * from every mode, and only boost reacts to the timer, dropping the suction back to normal.
 */
#include "zelk/Modes.hpp"

namespace zelk {
namespace {

// The steering step of the cleaning modes.
void moveByDirection(Direction direction, MotorDriver& motorDriver) {
    // Front only drives; left and right turn first and then drive, so the new heading is set
    // before moving.
    switch (direction) {
        case Direction::FRONT:
            motorDriver.moveForward();
            break;
        case Direction::LEFT:
            motorDriver.turnLeft();
            motorDriver.moveForward();
            break;
        case Direction::RIGHT:
            motorDriver.turnRight();
            motorDriver.moveForward();
            break;
        case Direction::BACK:
            // Keeps running and keeps the heading; only stops driving forward.
            motorDriver.moveBackward();
            break;
    }
}

// Stop the motor, then the suction, and go to `nextMode`: the start button while cleaning
// or in low battery, and low battery from any mode.
OperatingMode& stopMotorAndSuction(CleanerDriver& cleanerDriver, MotorDriver& motorDriver,
                                   OperatingMode& nextMode) {
    // Both drivers are stopped, motor first, before the next mode is handed back, so the caller's
    // switch finds them already at rest.
    motorDriver.stopMoving();
    cleanerDriver.stopCleaning();
    return nextMode;
}

// Low battery from any mode: stop the motor, then the suction.
OperatingMode& enterLowBatteryMode(CleanerDriver& cleanerDriver, MotorDriver& motorDriver) {
    return stopMotorAndSuction(cleanerDriver, motorDriver, lowBatteryMode());
}

}  // namespace

OperatingMode& standbyMode() {
    // A function-local static is made on first use and initialized once even across threads, so
    // each mode is one object for the program and modes compare by address.
    static StandbyMode mode;
    return mode;
}

OperatingMode& normalMode() {
    static NormalMode mode;
    return mode;
}

OperatingMode& boostMode() {
    static BoostMode mode;
    return mode;
}

OperatingMode& lowBatteryMode() {
    static LowBatteryMode mode;
    return mode;
}

// ---- StandbyMode: idle; the start button begins cleaning.

void StandbyMode::checkIsMoving(Direction /*direction*/, MotorDriver& /*motorDriver*/) const {}

// Starts the motor before the suction, the reverse of the stop order, and leaves standby for
// normal.
OperatingMode& StandbyMode::startButtonPressed(CleanerDriver& cleanerDriver,
                                               MotorDriver& motorDriver) {
    motorDriver.moveForward();
    cleanerDriver.startCleaning();
    return normalMode();
}

OperatingMode& StandbyMode::lowBatteryDetected(CleanerDriver& cleanerDriver,
                                               MotorDriver& motorDriver) {
    return enterLowBatteryMode(cleanerDriver, motorDriver);
}

OperatingMode& StandbyMode::lowBatteryCleared() { return standbyMode(); }

OperatingMode& StandbyMode::dustDetected(CleanerDriver& /*cleanerDriver*/) { return standbyMode(); }

bool StandbyMode::canCharge() const { return true; }

OperatingMode& StandbyMode::timerExpired(CleanerDriver& /*cleanerDriver*/) { return standbyMode(); }

ModeKind StandbyMode::kind() const { return ModeKind::Standby; }

const char* StandbyMode::name() const { return modeName(ModeKind::Standby); }

// ---- NormalMode: cleaning; dust switches the suction to boost.

void NormalMode::checkIsMoving(Direction direction, MotorDriver& motorDriver) const {
    moveByDirection(direction, motorDriver);
}

OperatingMode& NormalMode::startButtonPressed(CleanerDriver& cleanerDriver,
                                              MotorDriver& motorDriver) {
    return stopMotorAndSuction(cleanerDriver, motorDriver, standbyMode());
}

OperatingMode& NormalMode::lowBatteryDetected(CleanerDriver& cleanerDriver,
                                              MotorDriver& motorDriver) {
    return enterLowBatteryMode(cleanerDriver, motorDriver);
}

OperatingMode& NormalMode::lowBatteryCleared() { return normalMode(); }

// Raises the suction to boost; the expiry that ends the boost is armed outside this class, by the
// controller on a dust event.
OperatingMode& NormalMode::dustDetected(CleanerDriver& cleanerDriver) {
    cleanerDriver.decideSetting(true);
    return boostMode();
}

// Only the idle modes, standby and low battery, allow charging; normal and boost refuse it.
bool NormalMode::canCharge() const { return false; }

// An expiry left over from an earlier boost finds normal mode here and changes nothing.
OperatingMode& NormalMode::timerExpired(CleanerDriver& /*cleanerDriver*/) { return normalMode(); }

ModeKind NormalMode::kind() const { return ModeKind::Normal; }

const char* NormalMode::name() const { return modeName(ModeKind::Normal); }

// ---- BoostMode: cleaning at full suction until the boost timer expires.

void BoostMode::checkIsMoving(Direction direction, MotorDriver& motorDriver) const {
    moveByDirection(direction, motorDriver);
}

OperatingMode& BoostMode::startButtonPressed(CleanerDriver& cleanerDriver,
                                             MotorDriver& motorDriver) {
    return stopMotorAndSuction(cleanerDriver, motorDriver, standbyMode());
}

OperatingMode& BoostMode::lowBatteryDetected(CleanerDriver& cleanerDriver,
                                             MotorDriver& motorDriver) {
    return enterLowBatteryMode(cleanerDriver, motorDriver);
}

OperatingMode& BoostMode::lowBatteryCleared() { return boostMode(); }

// Dust again keeps boost and leaves the suction as set; nothing here extends the boost.
OperatingMode& BoostMode::dustDetected(CleanerDriver& /*cleanerDriver*/) { return boostMode(); }

bool BoostMode::canCharge() const { return false; }

OperatingMode& BoostMode::timerExpired(CleanerDriver& cleanerDriver) {
    // Drops the suction to normal and returns to normal mode; the cleaner keeps running.
    cleanerDriver.decideSetting(false);
    return normalMode();
}

ModeKind BoostMode::kind() const { return ModeKind::Boost; }

const char* BoostMode::name() const { return modeName(ModeKind::Boost); }

// ---- LowBatteryMode: stopped until charging (or a clearance) lifts it.

void LowBatteryMode::checkIsMoving(Direction /*direction*/, MotorDriver& /*motorDriver*/) const {}

OperatingMode& LowBatteryMode::startButtonPressed(CleanerDriver& cleanerDriver,
                                                  MotorDriver& motorDriver) {
    // The start button in low battery stops motor and suction again but stays in low battery, so
    // it cannot restart cleaning.
    return stopMotorAndSuction(cleanerDriver, motorDriver, lowBatteryMode());
}

OperatingMode& LowBatteryMode::lowBatteryDetected(CleanerDriver& cleanerDriver,
                                                  MotorDriver& motorDriver) {
    return enterLowBatteryMode(cleanerDriver, motorDriver);
}

// Clearance leads to standby, not to the cleaning mode held before, so cleaning needs another
// start press.
OperatingMode& LowBatteryMode::lowBatteryCleared() { return standbyMode(); }

OperatingMode& LowBatteryMode::dustDetected(CleanerDriver& /*cleanerDriver*/) {
    return lowBatteryMode();
}

bool LowBatteryMode::canCharge() const { return true; }

// Expiries arriving in low battery are absorbed without effect.
OperatingMode& LowBatteryMode::timerExpired(CleanerDriver& /*cleanerDriver*/) {
    return lowBatteryMode();
}

ModeKind LowBatteryMode::kind() const { return ModeKind::LowBattery; }

const char* LowBatteryMode::name() const { return modeName(ModeKind::LowBattery); }

}  // namespace zelk
