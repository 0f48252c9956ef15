#pragma once

// A controller whose logic runs elsewhere (the firmware's test agent, on a board or under an
// emulator): a host Controller given a RemoteTarget hands it every event and every advance of
// its manual clock, and takes the state the target answers as its own, so that every query
// reads the target's state. Observers are told each event and each expiry as the target
// applied it. The target's failures are the target's to keep and report: the controller goes
// on answering with the last state the target gave.

#include <array>
#include <cstdint>
#include <vector>

#include "zelk/ControllerEvent.hpp"

namespace zelk {

class Controller;

// The state a target answers after a step: its state code, the motor's heading flag (which
// the code shows only while the motor runs), and whether the event was taken.
struct RemoteStep {
    std::uint64_t code = 0;
    bool headsForward = false;
    bool taken = false;
};

// Equal steps, one after the other: `count` expiries that each left `step`.
struct RemoteRun {
    RemoteStep step;
    std::uint32_t count = 0;
};

class RemoteTarget {
public:
    virtual ~RemoteTarget() = default;
    // Sends `event` (`level` for a battery set-up, `obstacle` for an obstacle, `obstacleGiven`
    // false for one without flags); false if the target did not answer it.
    virtual bool event(ControllerEvent event, int level, const std::array<bool, 3>& obstacle,
                       bool obstacleGiven, RemoteStep& after) = 0;
    // Moves the target's clock to `time` (ms since its reset), applying the expiries due;
    // `expiries` gets the steps they left, in order. False if the target did not answer.
    virtual bool advance(std::uint64_t time, std::vector<RemoteRun>& expiries) = 0;
};

namespace tooling {

// Runs `controller` (on a manual clock, with no event handled yet) on `target` (null: on
// itself again), which must outlive its use.
void setRemote(Controller& controller, RemoteTarget* target);

}  // namespace tooling
}  // namespace zelk
