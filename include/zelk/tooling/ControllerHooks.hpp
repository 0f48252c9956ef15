#pragma once

// The seam between the host's Controller and the tools that watch it or plant faults in it
// (coverage, traces, fault analysis): a controller with hooks hands each event to them
// instead of handling it plainly; one without pays one test per event. The product's header
// names the hooks and nothing of what they do; the tools (Tooling.hpp) make and set them, and
// the firmware build compiles none of this.

#include <array>
#include <cstdint>

#include "zelk/ControllerEvent.hpp"

namespace zelk {

class Controller;

class ControllerHooks {
public:
    virtual ~ControllerHooks() = default;
    // Handles `event` on `controller`, whose lock is held, and publishes its state: as the
    // logic does, with whatever the tool adds (`level` for a battery set-up, `obstacle` for an
    // obstacle, `obstacleGiven` false for one without flags).
    virtual void handle(Controller& controller, ControllerEvent event, int level,
                        const std::array<bool, 3>& obstacle, bool obstacleGiven) = 0;
    // A manual clock moved to `time` (ms), the lock held: true where the hooks applied what
    // fell due themselves, false to leave it to the controller.
    virtual bool advance(Controller& /*controller*/, std::uint64_t /*time*/) { return false; }
};

}  // namespace zelk
