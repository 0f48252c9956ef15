#include "coverage/Exploration.hpp"

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

#include <zelk/tooling/Tooling.hpp>

namespace zelk::suite {
namespace {

// The steps sent from every node: each event, obstacles with every flag combination. The
// battery set-up is explored apart (see exploreMachine).
std::vector<Step> eventSteps() {
    std::vector<Step> steps;
    for (const Event event : every<Event>()) {
        if (event == Event::Obstacle) {
            for (const Obstacle obstacle : every<Obstacle>()) {
                steps.push_back({event, obstacle.combination()});
            }
        } else if (event != Event::BatterySetup) {
            steps.push_back({event, 0});
        }
    }
    return steps;
}

// Keeps the last transition a controller reported.
class LastTransition final : public ControllerObserver {
public:
    void onTransition(const Transition& transition) override {
        last = transition;
        seen = true;
    }
    Transition last{};
    bool seen = false;
};

class Explorer {
public:
    ReachableMachine run();

private:
    // The node of (state, level), added with its path's last step if new.
    int nodeFor(State state, int level, int parent, const Step& step);
    // Sends `step` to `controller`, which stands at node `from`, and records what it found.
    // Returns the node it led to.
    int take(Controller& controller, int from, const Step& step);
    // A controller standing at `node`: one left there by an earlier step, or a new one
    // replaying the node's path.
    std::unique_ptr<Controller> controllerAt(int node);
    // Keeps a controller that stands at `node` for the node's own exploration, if that is
    // still to come; otherwise lets it go.
    void leave(std::unique_ptr<Controller> controller, int node, int exploring);

    ReachableMachine machine_;  // its pairs, outcomes and node index
    std::vector<MachineNode> nodes_;
    std::vector<MachineEdge> edges_;
    LastTransition observer_;
    // Controllers standing at nodes not explored yet, by node: each step that moves a
    // controller to such a node saves that node one replay.
    std::vector<std::vector<std::unique_ptr<Controller>>> waiting_;
};

int Explorer::nodeFor(State state, int level, int parent, const Step& step) {
    int& index = machine_.nodeIndex[state][static_cast<std::size_t>(level - sim::LowestLevel)];
    if (index < 0) {
        index = static_cast<int>(nodes_.size());
        const int depth = parent < 0 ? 0 : nodes_[static_cast<std::size_t>(parent)].depth + 1;
        nodes_.push_back({state, level, parent, step, depth});
        waiting_.emplace_back();
    }
    return index;
}

int Explorer::take(Controller& controller, int from, const Step& step) {
    observer_.seen = false;
    apply(controller, step);
    if (!observer_.seen) {
        return from;  // every event reports one transition; nothing to record otherwise
    }
    const Transition& t = observer_.last;
    const State before(t.before);
    const Outcome outcome = t.ignored ? Outcome::ignored() : Outcome(State(t.after));
    machine_.reachable[before][t.event] = true;
    machine_.outcomes[before][t.event][outcome] = true;
    const int to = nodeFor(State(t.after), controller.batteryLevel(), from, step);
    edges_.push_back({from, step, to, outcome});
    return to;
}

std::unique_ptr<Controller> Explorer::controllerAt(int node) {
    auto& waiting = waiting_[static_cast<std::size_t>(node)];
    if (!waiting.empty()) {
        std::unique_ptr<Controller> controller = std::move(waiting.back());
        waiting.pop_back();
        return controller;
    }
    auto controller = std::make_unique<Controller>(manualClock);
    for (const Step& step : pathTo(nodes_, node)) {
        apply(*controller, step);
    }
    zelk::tooling::setObserver(*controller, &observer_);
    return controller;
}

void Explorer::leave(std::unique_ptr<Controller> controller, int node, int exploring) {
    if (node > exploring) {  // breadth first: nodes after the one explored are still to come
        waiting_[static_cast<std::size_t>(node)].push_back(std::move(controller));
    }
}

ReachableMachine Explorer::run() {
    for (auto& levels : machine_.nodeIndex) {
        levels.fill(-1);
    }
    // Breadth first, so that each node's path is a shortest one. A controller cannot be
    // copied: a node is reproduced by replaying its path on a new controller, or taken from
    // a step that left a controller there. A controller takes the steps one after the other
    // for as long as they leave it where it was; one that a step moved elsewhere is kept for
    // that node, and the next step takes another.
    const std::vector<Step> steps = eventSteps();
    // Every node of the eight reachable states at every level, each with its steps.
    constexpr std::size_t States = 8;
    constexpr std::size_t Levels = sim::LevelCount;
    constexpr std::size_t SetUpLevels = HighestSetUpLevel - LowestSetUpLevel + 1;
    nodes_.reserve(States * Levels);
    waiting_.reserve(States * Levels);
    edges_.reserve(States * Levels * steps.size() + States * SetUpLevels);
    ById<State, bool> setUpExplored{};
    nodeFor(State(ControllerState{}), sim::HighestLevel, -1, Step{});
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const int node = static_cast<int>(i);
        std::unique_ptr<Controller> controller;
        for (const Step& step : steps) {
            if (!controller) {
                controller = controllerAt(node);
            }
            const int to = take(*controller, node, step);
            if (to != node) {
                leave(std::exchange(controller, nullptr), to, node);
            }
        }
        // A set-up changes the level alone, whatever the level before: from the first node of
        // each state, one controller is set to every level in turn, and each level is
        // reached by the set-up from that node.
        const State state = nodes_[i].state;
        if (!setUpExplored[state]) {
            setUpExplored[state] = true;
            if (!controller) {
                controller = controllerAt(node);
            }
            int at = node;
            for (int level = LowestSetUpLevel; level <= HighestSetUpLevel; ++level) {
                const Step step{Event::BatterySetup, level};
                const int to = take(*controller, at, step);
                // The shortest path to a level is the set-up from this node.
                MachineNode& reached = nodes_[static_cast<std::size_t>(to)];
                if (reached.parent != node && reached.depth > nodes_[i].depth + 1) {
                    reached.parent = node;
                    reached.step = step;
                    reached.depth = nodes_[i].depth + 1;
                }
                at = to;
            }
            controller.reset();
        }
        waiting_[i].clear();  // explored: what still stands here is not needed
    }
    machine_.ownedNodes = std::move(nodes_);
    machine_.ownedEdges = std::move(edges_);
    machine_.nodes = machine_.ownedNodes;
    machine_.edges = machine_.ownedEdges;
    return std::move(machine_);
}

}  // namespace

std::string scriptLine(const Step& step) {
    std::string line(sim::eventInfo(step.event).word);
    if (step.event == Event::Obstacle) {
        const std::array<bool, 3> flags = sim::obstacleFlags(step.argument);
        for (const bool blocked : flags) {
            line += blocked ? " 1" : " 0";
        }
    } else if (step.event == Event::BatterySetup) {
        line += ' ';
        line += std::to_string(step.argument);
    }
    return line;
}

int ReachableMachine::reachableCount() const {
    int count = 0;
    for (const auto& events : reachable) {
        count += static_cast<int>(std::count(events.begin(), events.end(), true));
    }
    return count;
}

int ReachableMachine::reachableOutcomeCount() const {
    int count = 0;
    for (const auto& events : outcomes) {
        for (const auto& seen : events) {
            count += static_cast<int>(std::count(seen.begin(), seen.end(), true));
        }
    }
    return count;
}

std::vector<Step> ReachableMachine::pathTo(int node) const { return suite::pathTo(nodes, node); }

FieldTexts exploreFieldTexts() {
    // Breadth first over the controller's state codes, each reproduced by replaying its path:
    // every event step from each, and the battery set-up to every level from the first code
    // of each machine state, as the machine's exploration does.
    struct Reached {
        int parent;
        Step step;
    };
    std::vector<Reached> reached;
    std::unordered_map<std::uint64_t, int> seen;
    std::array<std::set<std::string, std::less<>>, sim::ExpectFieldCount> texts;
    const auto record = [&](const Controller& controller, int parent, const Step& step) {
        if (!seen.emplace(controller.stateCode(), static_cast<int>(reached.size())).second) {
            return;
        }
        reached.push_back({parent, step});
        const Controller::Snapshot snapshot = controller.snapshot();
        for (std::size_t field = 0; field < sim::ExpectFieldCount; ++field) {
            sim::NumberBuffer digits;
            texts[field].emplace(sim::expectFields()[field].text(snapshot, digits));
        }
    };
    record(Controller(manualClock), -1, Step{});
    const std::vector<Step> events = eventSteps();
    std::vector<Step> setUps;
    for (int level = LowestSetUpLevel; level <= HighestSetUpLevel; ++level) {
        setUps.push_back({Event::BatterySetup, level});
    }
    ById<State, bool> setUpTaken{};
    std::vector<Step> path;
    for (std::size_t i = 0; i < reached.size(); ++i) {
        path.clear();
        for (int at = static_cast<int>(i); reached[static_cast<std::size_t>(at)].parent >= 0;
             at = reached[static_cast<std::size_t>(at)].parent) {
            path.push_back(reached[static_cast<std::size_t>(at)].step);
        }
        std::reverse(path.begin(), path.end());
        const auto from = [&](const Step& step) {
            Controller controller(manualClock);
            for (const Step& earlier : path) {
                apply(controller, earlier);
            }
            apply(controller, step);
            record(controller, static_cast<int>(i), step);
        };
        for (const Step& step : events) {
            from(step);
        }
        Controller here(manualClock);
        for (const Step& earlier : path) {
            apply(here, earlier);
        }
        const State state(
            ControllerState{here.isPowerOn(), here.currentModeKind(), here.isCharging()});
        if (!setUpTaken[state]) {
            setUpTaken[state] = true;
            for (const Step& step : setUps) {
                from(step);
            }
        }
    }
    FieldTexts lists;
    for (std::size_t field = 0; field < sim::ExpectFieldCount; ++field) {
        lists[field].assign(texts[field].begin(), texts[field].end());
    }
    return lists;
}

std::vector<Step> pathTo(std::span<const MachineNode> nodes, int node) {
    std::vector<Step> path;
    for (int at = node; at >= 0 && nodes[static_cast<std::size_t>(at)].parent >= 0;
         at = nodes[static_cast<std::size_t>(at)].parent) {
        path.push_back(nodes[static_cast<std::size_t>(at)].step);
    }
    std::reverse(path.begin(), path.end());
    return path;
}

int ReachableMachine::nodeOf(State state, int level) const {
    if (state.index() >= State::Count || level < sim::LowestLevel || level > sim::HighestLevel) {
        return -1;
    }
    return nodeIndex[state][static_cast<std::size_t>(level - sim::LowestLevel)];
}

ReachableMachine exploreMachineAfresh() { return Explorer().run(); }

ReachableMachine machineViewing(std::span<const MachineNode> nodes,
                                std::span<const MachineEdge> edges, const Reachability& reached) {
    ReachableMachine machine;
    machine.reachable = reached.reachable;
    machine.outcomes = reached.outcomes;
    machine.nodeIndex = reached.nodeIndex;
    machine.nodes = nodes;
    machine.edges = edges;
    return machine;
}

ReachableMachine machineOf(std::vector<MachineNode> nodes, std::vector<MachineEdge> edges,
                           const Reachability& reached) {
    ReachableMachine machine = machineViewing(nodes, edges, reached);
    machine.ownedNodes = std::move(nodes);
    machine.ownedEdges = std::move(edges);
    // The views, on the storage now owned (a moved vector keeps its storage; said again here
    // so that nothing depends on it).
    machine.nodes = machine.ownedNodes;
    machine.edges = machine.ownedEdges;
    return machine;
}

}  // namespace zelk::suite
