#pragma once

// What a Controller tells an observer about each event it handles: which event, the state
// it found and the state it left, and whether a guard dropped it. Coverage tools and traces
// watch a controller through this interface; the controller itself keeps no record.

#include <array>

#include "zelk/ControllerEvent.hpp"

namespace zelk {

struct Transition {
    ControllerEvent event;
    ControllerState before;
    ControllerState after;         // equal to `before` when `ignored`
    bool ignored;                  // a guard dropped the event; nothing changed
    bool motorMoving;              // whether the motor was running when the event arrived
    std::array<bool, 3> obstacle;  // for Obstacle: front, left, right (true = blocked)
};

// Called once per handled event, after the event, with the controller's lock held and on
// the thread that applied it (the timer thread for a real boost expiry). An observer must
// not call back into the controller, and must be safe to call from that thread.
class ControllerObserver {
public:
    virtual ~ControllerObserver() = default;
    virtual void onTransition(const Transition& transition) = 0;
};

}  // namespace zelk
