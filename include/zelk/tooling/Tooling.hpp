#pragma once

// What the tools do to a host Controller: tell an observer every event it handles, and plant
// the faults a fault plan asks for. Both go through the controller's hooks
// (ControllerHooks.hpp); the product's header knows neither. Adding a fault kind touches this
// room only: FaultPlan.hpp and Tooling.cpp.

#include "zelk/Controller.hpp"
#include "zelk/tooling/ControllerObserver.hpp"
#include "zelk/tooling/FaultPlan.hpp"

namespace zelk::tooling {

// Reports every event `controller` handles to `observer` (null: none), which must outlive its
// use. Set it before the first event: a real-time expiry may report from the timer thread.
void setObserver(Controller& controller, ControllerObserver* observer);
// Plants the faults `plan` asks for (null: none) in every event `controller` handles from now
// on; the plan must outlive its use.
void setFaultPlan(Controller& controller, const FaultPlan* plan);

}  // namespace zelk::tooling
