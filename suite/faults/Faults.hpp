#pragma once

// The faults of the fault analysis: for every reachable outcome of every (state, event) pair
// that the exploration finds, each single fault the real controller can be given there
// through its fault plan (zelk/tooling/FaultPlan.hpp):
// - transfer: the mode after the event is another one (each other mode, or off);
// - output: a device left wrong (the cleaner's setting, the motor running or stopped, the
//   heading after an obstacle, a sensor active or inactive);
// - guard: an event the controller drops is taken, one it takes is ignored;
// - charging: charging left on or off wrongly, a charging step one too many or too few;
// - timer: a boost expiry not armed where it should be, or armed where it should not be.
//
// Each fault knows how it shows itself: the shortest run of script commands from a new
// controller after which what a script observes (the STATE line and the expect fields, on
// the virtual clock) differs between the real controller and its faulty twin, and which
// fields differ. A fault that no run shows is equivalent, and is never counted against a
// suite. What shows itself at once is found on the exploration's nodes; what is hidden at
// first (a boost expiry more or less) is searched for in the twins' product, breadth first,
// up to SearchDepth commands after the fault's first effect.

#include <cstddef>
#include <string>
#include <vector>

#include "coverage/Analysis.hpp"
#include "coverage/Exploration.hpp"
#include "coverage/Model.hpp"
#include <zelk/tooling/FaultPlan.hpp>

namespace zelk::suite {

enum class FaultClass { Transfer, Output, Guard, Charging, Timer };
std::string_view faultClassName(FaultClass kind);

// A command of a script that shows a fault: a step of the exploration, or a wait.
struct FaultCommand {
    Step step;
    int waitMs = -1;           // a wait of this many milliseconds instead of the step
    std::string line() const;  // "dust", "obstacle 1 0 0", "battery 50", "wait 5000ms"
};

struct PlantedFault {
    State state;
    Event event = Event::Power;
    Outcome outcome;
    Fault fault;
    // What the real controller showed after the event, where the fault's words depend on it
    // (the motor running, a sensor active, charging).
    bool motorRan = false;
    bool dustSensorActive = false;
    bool obstacleSensorActive = false;
    bool charging = false;

    FaultClass kind() const;
    // "cleaner setting left normal".
    std::string description() const;
    // "NormalMode, dust -> BoostMode: cleaner setting left normal".
    std::string name() const;
    // A stable id for files: "NormalMode/dust/BoostMode/cleaner-normal".
    std::string id() const;
    bool operator==(const PlantedFault& other) const {
        return state == other.state && event == other.event && outcome == other.outcome &&
               fault == other.fault;
    }
};

// How a fault shows itself; none (empty commands) for an equivalent fault.
struct Distinction {
    std::vector<FaultCommand> commands;  // from a new controller; the last is the fault's
    std::vector<Field> fields;           // the fields that then differ, in table order
    bool equivalent() const { return commands.empty(); }
};

inline constexpr std::size_t SearchDepth = 4;

// Every fault of every reachable outcome of `machine`, in outcome order and then by kind.
std::vector<PlantedFault> plantableFaults(const ReachableMachine& machine);

// How `fault` shows itself.
Distinction distinguish(const PlantedFault& fault, const ReachableMachine& machine);

// A fault and how it shows itself.
struct KnownFault {
    PlantedFault fault;
    Distinction distinction;
};
// Every fault of this build's core, with how each shows itself: worked out when the core was
// built (the build runs plantableFaults and distinguish on its exploration and keeps what they
// found as a table), read from that table once per process; shared by every caller.
const std::vector<KnownFault>& builtFaults();

// The lines of a script that catches a fault shown by `shown`: its commands, from a new
// controller, then an expect of each field that then differs, with the value the real
// controller shows. What a user adds where a field alone would not do (a fault that only
// time shows: a boost expiry armed or missing).
std::vector<std::string> caughtByLines(const Distinction& shown);

// A fault plan that plants one fault where its pair and outcome happen.
class SingleFault final : public FaultPlan {
public:
    explicit SingleFault(const PlantedFault& fault) : fault_(fault) {}
    Fault faultAt(const Transition& transition) const override;

private:
    PlantedFault fault_;
};

// Sends `command` to `controller` (a wait moves its manual clock).
void sendCommand(Controller& controller, const FaultCommand& command);

}  // namespace zelk::suite
