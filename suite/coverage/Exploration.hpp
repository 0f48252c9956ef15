#pragma once

// What a new controller can reach, found by driving real controllers: every (state, event)
// pair and every outcome the core can produce, so that coverage follows the code and not a
// hand-written list. Also the graph of the states it passed through, from which paths to
// any of them can be taken.
//
// A state of the exploration is the controller's own state (power, mode, charging) and the
// battery level: the only values that the guards and transitions read. From each, every
// event is sent (obstacles with each of the eight flag combinations), and from the first
// state reached in each controller state the battery is set up to every level it can hold
// and one beyond either end (clamped).
//
// The machine depends on the code alone, so it is explored when the code is built.

#include <array>
#include <span>
#include <string>
#include <vector>

#include "coverage/Model.hpp"
#include <zelk/Controller.hpp>

namespace zelk::suite {

// One step: an event with its argument (for an obstacle its flag combination, for a battery
// set-up the level).
struct Step {
    Event event = Event::Power;
    int argument = 0;
    bool operator==(const Step&) const = default;
};

// Sends `step` to `controller`.
inline void apply(Controller& controller, const Step& step) {
    sim::eventInfo(step.event).send(controller, step.argument);
}
// The script line that sends `step`: "power", "obstacle 1 0 0", "battery 50".
std::string scriptLine(const Step& step);

// The battery levels a set-up is explored with: beyond either end, and all between.
inline constexpr int LowestSetUpLevel = sim::LowestLevel - 1;
inline constexpr int HighestSetUpLevel = sim::HighestLevel + 1;

struct MachineNode {
    State state;
    int level = 0;    // LowestLevel to HighestLevel
    int parent = -1;  // the node a shortest path comes from; -1 for a new controller
    Step step;        // the step from the parent
    int depth = 0;    // the steps from a new controller
};

// A step explored from a node, and where it led.
struct MachineEdge {
    int from = 0;
    Step step;
    int to = 0;
    Outcome outcome;  // the state after, or ignored
};

// What nodes and edges reach: the pairs and their outcomes, and where each (state, level)
// node is. Worked out when the program is built, for the machine the build explored.
struct Reachability {
    ByPair<bool> reachable{};
    ByOutcome<bool> outcomes{};
    ById<State, std::array<int, sim::LevelCount>> nodeIndex{};  // -1: not reached
};
constexpr Reachability reachabilityOf(std::span<const MachineNode> nodes,
                                      std::span<const MachineEdge> edges) {
    Reachability reached;
    for (auto& levels : reached.nodeIndex) {
        levels.fill(-1);
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        reached.nodeIndex[nodes[i].state]
                         [static_cast<std::size_t>(nodes[i].level - sim::LowestLevel)] =
            static_cast<int>(i);
    }
    for (const MachineEdge& edge : edges) {
        const State before = nodes[static_cast<std::size_t>(edge.from)].state;
        reached.reachable[before][edge.step.event] = true;
        reached.outcomes[before][edge.step.event][edge.outcome] = true;
    }
    return reached;
}

struct ReachableMachine {
    ByPair<bool> reachable{};
    ByOutcome<bool> outcomes{};
    std::span<const MachineNode> nodes;  // nodes[0] is a new controller
    std::span<const MachineEdge> edges;
    ById<State, std::array<int, sim::LevelCount>> nodeIndex{};  // -1: not reached
    // What nodes and edges view, for a machine explored while the program runs; the built
    // machine views the table the build wrote, and copies nothing. Moving a machine moves
    // the storage the views point into.
    std::vector<MachineNode> ownedNodes;
    std::vector<MachineEdge> ownedEdges;

    ReachableMachine() = default;
    ReachableMachine(ReachableMachine&&) = default;
    ReachableMachine& operator=(ReachableMachine&&) = default;
    ReachableMachine(const ReachableMachine&) = delete;
    ReachableMachine& operator=(const ReachableMachine&) = delete;

    int reachableCount() const;
    int reachableOutcomeCount() const;
    // The steps from a new controller to `node`, the fewest there are.
    std::vector<Step> pathTo(int node) const;
    // The node of `state` at battery level `level`, or -1 if none was reached.
    int nodeOf(State state, int level) const;
};

// The steps from a new controller to `node`, the fewest there are.
std::vector<Step> pathTo(std::span<const MachineNode> nodes, int node);

// The texts each expect field shows (by its place in the simulator's list) in the states a
// new controller can reach, each once, in byte order. The machine's nodes keep only what the
// guards read; these come from every state the controller shows (its state code), so that a
// value reached only by a history (the motor turned back by two left turns) is among them.
using FieldTexts = std::array<std::vector<std::string>, sim::ExpectFieldCount>;
FieldTexts exploreFieldTexts();
// The same, as the build found them (the table zelk_machine_table writes); read once per
// process, shared by every caller.
const FieldTexts& builtFieldTexts();

// The exploration of this build's core, made when the core was built (the build runs
// exploreMachineAfresh and keeps what it found as a table) and read from that table once per
// process; shared by every caller (thread-safe).
const ReachableMachine& exploreMachine();
// A new exploration of the core, by driving real controllers.
ReachableMachine exploreMachineAfresh();
// The machine of these nodes and edges, which reach what `reached` says: owning them, or
// viewing storage that outlives it (the build's table).
ReachableMachine machineOf(std::vector<MachineNode> nodes, std::vector<MachineEdge> edges,
                           const Reachability& reached);
ReachableMachine machineViewing(std::span<const MachineNode> nodes,
                                std::span<const MachineEdge> edges, const Reachability& reached);

}  // namespace zelk::suite
