#pragma once

// The events a controller handles and the controller's own state: what the platform-free
// logic dispatches on, and what observers and tools are told.

#include "zelk/OperatingMode.hpp"

namespace zelk {

// The events a controller handles, one per public event operation, plus the boost expiry
// (applied by the timer or by timerExpiredNow).
enum class ControllerEvent : int {
    Power,
    Start,
    Charge,
    ChargingTick,
    StopCharging,
    LowBattery,
    LowBatteryCleared,
    Dust,
    Obstacle,
    BoostExpiry,
    BatterySetup,
    Count,  // not an event: how many there are
};

inline constexpr int ControllerEventCount = static_cast<int>(ControllerEvent::Count);

// The controller's own state: power, the current mode (Standby while switched off, as
// Controller::currentModeKind answers) and the orthogonal charging flag.
struct ControllerState {
    bool power = false;
    ModeKind mode = ModeKind::Standby;
    bool charging = false;

    bool operator==(const ControllerState&) const = default;
};

}  // namespace zelk
