#pragma once

// The cleaner's control logic, apart from any platform: the five drivers and two processors,
// power, charging and the current mode, the guard and the action of every event, and the
// pending boost expiries on a clock of whole milliseconds that its caller advances. Written
// once: the host's Controller wraps it with a lock, a real-time timer thread and a manual
// clock; a microcontroller's firmware drives it from its main loop. No threads, locks, heap,
// exceptions, RTTI, iostreams, std::string or std::vector: it builds freestanding.
//
// Its owner serialises every call and lends it the storage of its pending expiries. An event
// that would arm an expiry into a full store is still handled, and the refusal is counted
// (expiriesRefused), for the platform to report: never silently dropped.

#include <array>
#include <cstddef>
#include <cstdint>

#include "zelk/BatteryDriver.hpp"
#include "zelk/CleanerDriver.hpp"
#include "zelk/ControllerEvent.hpp"
#include "zelk/DustProcessor.hpp"
#include "zelk/DustSensorDriver.hpp"
#include "zelk/ExpiryQueue.hpp"
#include "zelk/Modes.hpp"
#include "zelk/MotorDriver.hpp"
#include "zelk/ObstacleProcessor.hpp"
#include "zelk/ObstacleSensorDriver.hpp"
#include "zelk/OperatingMode.hpp"
#include "zelk/StateCode.hpp"

namespace zelk {

// A boost lasts five seconds.
inline constexpr std::uint64_t BoostMilliseconds = 5000;
// The pending expiries of a clock that advances only past applied ones fall due within one
// boost duration after now, in at most this many distinct milliseconds: a store this large
// never refuses.
inline constexpr std::size_t ExactExpiryCapacity = BoostMilliseconds + 1;

class ControlLogic {
public:
    // What an event's guard decides: taken, dropped, or impossible (no mode to hand it to).
    enum class Admission : std::uint8_t { Taken, Refused, Impossible };

    ControlLogic(PendingExpiry* expiryStorage, std::size_t expiryCapacity,
                 std::uint64_t boostDuration = BoostMilliseconds);
    ControlLogic(const ControlLogic&) = delete;
    ControlLogic& operator=(const ControlLogic&) = delete;

    // The guard of `event`; `obstacleGiven` is false for an obstacle without flags.
    Admission admits(ControllerEvent event, bool obstacleGiven = true) const;
    // The action of an admitted `event` (`level` for a battery set-up, `obstacle` for an
    // obstacle); whether it was taken after all (a full battery refuses a charge).
    bool apply(ControllerEvent event, int level = 0, const std::array<bool, 3>& obstacle = {});
    // Both: the event as the controller handles it.
    bool handle(ControllerEvent event, int level = 0, const std::array<bool, 3>& obstacle = {},
                bool obstacleGiven = true) {
        return admits(event, obstacleGiven) == Admission::Taken && apply(event, level, obstacle);
    }
    // The same out of line: one copy of every event's code, for a caller that chooses the
    // event at run time (the firmware).
    bool dispatch(ControllerEvent event, int level = 0, const std::array<bool, 3>& obstacle = {},
                  bool obstacleGiven = true);

    // The clock, in milliseconds since the start.
    std::uint64_t now() const { return now_; }
    // Moves the clock to `target` (never back), calling `step()` for each pending expiry due
    // at or before it, in due order, with the clock at that expiry's due time. `step` applies
    // one expiry: handle(ControllerEvent::BoostExpiry), with whatever the platform adds.
    template <typename Step>
    void advanceTo(std::uint64_t target, Step&& step) {
        while (!expiries_.empty() && expiries_.frontDue() <= target) {
            now_ = expiries_.frontDue() > now_ ? expiries_.frontDue() : now_;
            expiries_.popFront();
            step();
        }
        now_ = target > now_ ? target : now_;
    }
    // Arms one expiry, due one boost duration from now; false (and counted) when the store
    // is full.
    bool armExpiry();
    const ExpiryQueue& expiries() const { return expiries_; }
    // Gives an empty store the storage its platform found late (ExpiryQueue::lend).
    void lendExpiryStorage(PendingExpiry* storage, std::size_t capacity) {
        expiries_.lend(storage, capacity);
    }
    // How many expiries a full store refused since the start.
    std::uint64_t expiriesRefused() const { return refused_; }
    // Drops every pending expiry.
    void clearExpiries() { expiries_.clear(); }

    ControllerState state() const;
    StateSnapshot snapshot() const;
    bool isPowerOn() const { return power; }
    bool isCharging() const { return isNowCharging; }
    const OperatingMode* mode() const { return currentMode; }
    const BatteryDriver& battery() const { return batteryDriver; }
    const CleanerDriver& cleaner() const { return cleanerDriver; }
    const DustSensorDriver& dustSensor() const { return dustSensorDriver; }
    const MotorDriver& motor() const { return motorDriver; }
    const ObstacleSensorDriver& obstacleSensor() const { return obstacleSensorDriver; }

private:
    // The host's Controller wraps the logic; the tools plant faults in its state.
    friend class Controller;
    friend class ControllerTooling;

    // Charging clears low battery from the level above this one.
    static constexpr int LowBatteryClearLevel = 10;

    Admission modeAdmits(bool allowed) const {
        return currentMode == nullptr ? Admission::Impossible
               : allowed              ? Admission::Taken
                                      : Admission::Refused;
    }
    bool canStartCharging() const;
    void chargingTick();
    void lowBatteryCleared();

    bool power = false;
    bool isNowCharging = false;
    OperatingMode* currentMode = nullptr;
    // Created in this order, destroyed in the reverse.
    BatteryDriver batteryDriver;
    CleanerDriver cleanerDriver;
    DustSensorDriver dustSensorDriver;
    MotorDriver motorDriver;
    ObstacleSensorDriver obstacleSensorDriver;
    ObstacleProcessor obstacleProcessor;
    DustProcessor dustProcessor;

    std::uint64_t boostDuration_;
    std::uint64_t now_ = 0;
    ExpiryQueue expiries_;
    std::uint64_t refused_ = 0;
};

// The guards and actions are defined here, inline: a caller that names its event (each of
// the host Controller's operations) gets that event's code alone, with no dispatch.
inline ControlLogic::Admission ControlLogic::admits(ControllerEvent event,
                                                    bool obstacleGiven) const {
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

inline bool ControlLogic::apply(ControllerEvent event, int level,
                                const std::array<bool, 3>& obstacle) {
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

inline StateSnapshot ControlLogic::snapshot() const {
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
