#pragma once

// What the tools do to a host Controller: tell an observer every event it handles, and plant
// the faults a fault plan asks for. Both go through the controller's hooks
// (ControllerHooks.hpp); the product's header knows neither. Adding a fault kind touches this
// room only: FaultPlan.hpp and Tooling.cpp.

#include "zelk/Controller.hpp"
#include "zelk/tooling/ControllerObserver.hpp"
#include "zelk/tooling/FaultPlan.hpp"

namespace zelk::tooling {

// Everything an event can change in a controller but its pending expiries and its clock:
// what a tool that explores the controller's states keeps of each, to put a controller back
// into it and try the next event from there.
struct Checkpoint {
    bool power = false;
    bool charging = false;
    OperatingMode* mode = nullptr;
    BatteryDriver battery;
    CleanerDriver cleaner;
    DustSensorDriver dustSensor;
    MotorDriver motor;
    ObstacleSensorDriver obstacleSensor;
};

// What `controller` holds now.
Checkpoint checkpoint(const Controller& controller);
// Puts `controller` back into `saved`, and drops every pending expiry; the clock stays.
void restore(Controller& controller, const Checkpoint& saved);

// Reports every event `controller` handles to `observer` (null: none), which must outlive its
// use. Set it before the first event: a real-time expiry may report from the timer thread.
void setObserver(Controller& controller, ControllerObserver* observer);
// Plants the faults `plan` asks for (null: none) in every event `controller` handles from now
// on; the plan must outlive its use.
void setFaultPlan(Controller& controller, const FaultPlan* plan);

}  // namespace zelk::tooling
