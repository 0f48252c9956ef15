#pragma once

// Faults planted in a Controller for fault analysis: a tool that wants to know what a test
// suite would catch gives a controller a FaultPlan, which the controller asks, once for each
// event it handles (where an observer is told of it), whether to leave that event otherwise
// than the code does. Nothing is rebuilt: the fault is chosen while the program runs, and a
// controller without a plan pays one test of a flag per event, shared with the observer.

#include <cstdint>

#include "zelk/tooling/ControllerObserver.hpp"

namespace zelk {

enum class FaultKind : std::uint8_t {
    None,
    Mode,            // the mode after the event is `value` (a ModeKind), or off (OffModeValue)
    CleanerSetting,  // the cleaner is left at setting `value`: 0 off, 1 normal, 2 boost
    Motor,           // the motor is left running if it stopped, stopped if it ran
    Heading,         // the motor is left heading `value` (a Direction)
    DustSensor,      // the dust sensor is left inactive if active, active if inactive
    ObstacleSensor,  // the same of the obstacle sensor
    Take,            // an event a guard dropped is taken all the same
    Ignore,          // an event that was taken is ignored: everything stays as it was
    Charging,        // charging is left on if it was off after the event, off if on
    ChargeMore,      // the event's charging step adds one more
    ChargeLess,      // the event's charging step adds one less
    ExpiryMissing,   // the boost expiry the event armed is not armed
    ExpiryExtra,     // a boost expiry is armed that the event did not arm
};

// The value of a Mode fault that leaves the controller switched off.
inline constexpr int OffModeValue = 4;

struct Fault {
    FaultKind kind = FaultKind::None;
    int value = 0;
    bool operator==(const Fault&) const = default;
};

class FaultPlan {
public:
    virtual ~FaultPlan() = default;
    // Asked with the controller's lock held, after each event it handles, with what the
    // event found and left as the code has it: the fault to plant there, or none. A fault
    // that does not apply (Take where nothing could be taken, ChargeMore without a charging
    // step, ExpiryMissing where nothing was armed) changes nothing. Must not call back into
    // the controller.
    virtual Fault faultAt(const Transition& transition) const = 0;
};

}  // namespace zelk
