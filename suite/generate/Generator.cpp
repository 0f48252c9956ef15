#include "generate/Generator.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <iterator>
#include <optional>
#include <set>
#include <tuple>

#include "StateView.hpp"
#include "coverage/Analysis.hpp"
#include "faults/Faults.hpp"
#include <zelk/Controller.hpp>
#include <zelk/tooling/Tooling.hpp>

namespace zelk::suite {
namespace {

using namespace std::chrono_literals;

// An outcome of a pair, ordered, as the set of gaps still to cover keeps it.
using OutcomeKey = std::tuple<State, Event, Outcome>;

// A step of a tour with where the exploration says it leads.
struct Move {
    Step step;
    int to = 0;
};

// The exploration's graph: its explored steps by node, and the set-ups that move a node to
// any level of its state.
class Graph {
public:
    explicit Graph(const ReachableMachine& machine)
        : machine_(machine), steps_(machine.nodes.size()) {
        for (const MachineEdge& edge : machine.edges) {
            if (edge.step.event != Event::BatterySetup) {
                steps_[static_cast<std::size_t>(edge.from)].push_back(edge);
            }
        }
    }

    const std::vector<MachineEdge>& stepsFrom(int node) const {
        return steps_[static_cast<std::size_t>(node)];
    }
    const MachineNode& node(int index) const {
        return machine_.nodes[static_cast<std::size_t>(index)];
    }
    std::size_t size() const { return machine_.nodes.size(); }
    int nodeOf(State state, int level) const { return machine_.nodeOf(state, level); }

private:
    const ReachableMachine& machine_;
    std::vector<std::vector<MachineEdge>> steps_;
};

// What a gap takes: a step from a node, and the outcome it has there.
struct GapStep {
    int node = -1;
    Step step;
};

// The fewest moves from `start` to a node where a step has an outcome still uncovered, and
// that step; nothing when no gap can be reached. Breadth first; a set-up reaches every level
// of a node's state in one move.
// Without `arming`, no step that arms a boost expiry is taken (a dust that leaves the
// cleaner boosting), on the way or as the gap's own.
bool armsExpiry(const MachineEdge& edge) {
    const std::optional<State> after = edge.outcome.state();
    return edge.step.event == Event::Dust && after && after->power() &&
           after->mode() == ModeKind::Boost;
}

std::optional<std::pair<std::vector<Move>, GapStep>> nearestGap(
    const Graph& graph, int start, const std::set<OutcomeKey>& uncovered, bool arming = true) {
    const auto gapAt = [&](int node) -> std::optional<Step> {
        const State state = graph.node(node).state;
        for (const MachineEdge& edge : graph.stepsFrom(node)) {
            if ((arming || !armsExpiry(edge)) &&
                uncovered.contains({state, edge.step.event, edge.outcome})) {
                return edge.step;
            }
        }
        // A set-up keeps the state: the level it stands at will do.
        if (uncovered.contains({state, Event::BatterySetup, Outcome(state)})) {
            return Step{Event::BatterySetup, graph.node(node).level};
        }
        return std::nullopt;
    };
    std::vector<int> parent(graph.size(), -2);
    std::vector<Step> via(graph.size());
    ById<State, bool> stateSpread{};
    std::deque<int> queue{start};
    parent[static_cast<std::size_t>(start)] = -1;
    while (!queue.empty()) {
        const int node = queue.front();
        queue.pop_front();
        if (const std::optional<Step> gap = gapAt(node)) {
            std::vector<Move> path;
            for (int at = node; parent[static_cast<std::size_t>(at)] >= 0;
                 at = parent[static_cast<std::size_t>(at)]) {
                path.push_back({via[static_cast<std::size_t>(at)], at});
            }
            std::reverse(path.begin(), path.end());
            return std::make_pair(std::move(path), GapStep{node, *gap});
        }
        const auto reach = [&](int next, const Step& step) {
            if (next >= 0 && parent[static_cast<std::size_t>(next)] == -2) {
                parent[static_cast<std::size_t>(next)] = node;
                via[static_cast<std::size_t>(next)] = step;
                queue.push_back(next);
            }
        };
        for (const MachineEdge& edge : graph.stepsFrom(node)) {
            if (arming || !armsExpiry(edge)) {
                reach(edge.to, edge.step);
            }
        }
        const State state = graph.node(node).state;
        if (!stateSpread[state]) {
            stateSpread[state] = true;
            for (int level = sim::LowestLevel; level <= sim::HighestLevel; ++level) {
                reach(graph.nodeOf(state, level), Step{Event::BatterySetup, level});
            }
        }
    }
    return std::nullopt;
}

// Records what a step exercised: the transitions it caused.
class StepRecorder final : public ControllerObserver {
public:
    void onTransition(const Transition& t) override {
        const OutcomeGap gap{State(t.before), t.event,
                             t.ignored ? Outcome::ignored() : Outcome(State(t.after))};
        seen.push_back(gap);
        visited.insert({gap.state, gap.event, gap.outcome});
        if (t.event == ControllerEvent::Obstacle && t.motorMoving) {
            obstaclesWhileMoving[Obstacle::of(t.obstacle)] = true;
        }
    }
    std::vector<OutcomeGap> seen;
    std::set<OutcomeKey> visited;
    ById<Obstacle, bool> obstaclesWhileMoving{};
};

// A script being written along a tour, on a controller of its own.
class ScriptWriter {
public:
    // With `everyField`, every field is asserted after each command, not only what changed:
    // a fault that leaves any of them wrong fails the script there.
    explicit ScriptWriter(bool everyField = false)
        : controller_(manualClock), everyField_(everyField) {
        zelk::tooling::setObserver(controller_, &recorder_);
    }

    // Sends `step` and writes its line and the expects of what it changed; returns the
    // outcomes it exercised.
    std::vector<OutcomeGap> send(const Step& step) {
        recorder_.seen.clear();
        const Controller::Snapshot before = controller_.snapshot();
        // A boost is ended on the virtual clock, as its timer would end it; a boost expiry in
        // any other state is the one timer-expired applies at once.
        if (step.event == Event::BoostExpiry && before.hasCurrentMode &&
            before.modeKind == ModeKind::Boost && controller_.pendingExpiries() > 0) {
            controller_.advanceClock(5s);
            body_ += "wait 5s\n";
            commands_.push_back({Step{}, 5000});
        } else {
            apply(controller_, step);
            body_ += scriptLine(step) + "\n";
            commands_.push_back({step});
        }
        ++events_;
        writeExpects(before);
        return recorder_.seen;
    }

    // Sends a command of a fault's run as it stands (a wait of its own length), with the
    // expects after it.
    void send(const FaultCommand& command) {
        const Controller::Snapshot before = controller_.snapshot();
        sendCommand(controller_, command);
        body_ += command.line() + "\n";
        commands_.push_back(command);
        ++events_;
        writeExpects(before);
    }
    // Every outcome the script has exercised.
    const std::set<OutcomeKey>& visited() const { return recorder_.visited; }

    // The state the controller stands in, as a node of the exploration.
    int node(const ReachableMachine& machine) const {
        const Controller::Snapshot now = controller_.snapshot();
        return machine.nodeOf(State(ControllerState{now.powerOn, now.modeKind, now.charging}),
                              now.batteryLevel);
    }

    std::size_t events() const { return events_; }
    bool everyField() const { return everyField_; }
    // The commands sent, in order: what the script runs.
    const std::vector<FaultCommand>& commands() const { return commands_; }
    // The mode, Standby while switched off.
    ModeKind mode() const {
        const Controller::Snapshot now = controller_.snapshot();
        return now.hasCurrentMode ? now.modeKind : ModeKind::Standby;
    }
    // The event that brings the cleaner one step nearer to boosting.
    Step towardsBoost() const {
        const Controller::Snapshot now = controller_.snapshot();
        const Event event = !now.powerOn                           ? Event::Power
                            : now.charging                         ? Event::StopCharging
                            : now.modeKind == ModeKind::LowBattery ? Event::LowBatteryCleared
                            : now.modeKind == ModeKind::Standby    ? Event::Start
                                                                   : Event::Dust;
        return Step{event, 0};
    }
    const std::string& body() const { return body_; }
    bool motorMoving() const { return controller_.snapshot().motorMoving; }
    bool sentWhileMoving(Obstacle obstacle) const {
        return recorder_.obstaclesWhileMoving[obstacle];
    }

private:
    // The mode, charging and the battery, then every other field the step changed.
    void writeExpects(const Controller::Snapshot& before) {
        const Controller::Snapshot now = controller_.snapshot();
        constexpr std::string_view Always[] = {"mode", "charging", "battery"};
        const auto expect = [&](const sim::ExpectField& field, bool changedOnly) {
            sim::NumberBuffer was;
            sim::NumberBuffer is;
            const std::string_view value = field.text(now, is);
            if (changedOnly && !everyField_ && field.text(before, was) == value) {
                return;
            }
            body_ += "expect ";
            body_ += field.name;
            body_ += ' ';
            body_ += value;
            body_ += '\n';
        };
        for (const std::string_view name : Always) {
            if (const sim::ExpectField* field = sim::findExpectField(name)) {
                expect(*field, false);
            }
        }
        for (const sim::ExpectField& field : sim::expectFields()) {
            if (std::find(std::begin(Always), std::end(Always), field.name) == std::end(Always)) {
                expect(field, true);
            }
        }
    }

    Controller controller_;
    StepRecorder recorder_;
    bool everyField_ = false;
    std::vector<FaultCommand> commands_;
    std::string body_;
    std::size_t events_ = 0;
};

// Adds the script `writer` wrote, headed by what it covers.
// The text of the script `writer` wrote, headed by what it covers (or kills).
std::string scriptText(const ScriptWriter& writer, const std::vector<std::string>& covers,
                       std::string_view word = "covers") {
    std::string text =
        std::string(GeneratedHeader) + " from the exploration of the controller. Each\n";
    text += writer.everyField()
                ? "# command is followed by every field, which a fault may have left wrong.\n"
                : "# event is followed by what it changed: the mode, charging and the battery at "
                  "least.\n";
    text += "# Run it with zelk_suite, whose virtual clock \"wait\" moves.\n";
    for (const std::string& line : covers) {
        text += "# " + std::string(word) + ": " + line + "\n";
    }
    return text + writer.body();
}

GeneratedScript& addScript(Generation& generation, const ScriptWriter& writer,
                           const std::vector<std::string>& covers,
                           std::string_view word = "covers") {
    GeneratedScript script;
    char name[32];
    std::snprintf(name, sizeof name, "generated_%03zu.zelk", generation.scripts.size() + 1);
    script.name = name;
    script.text = scriptText(writer, covers, word);
    script.events = writer.events();
    generation.events += script.events;
    generation.scripts.push_back(std::move(script));
    return generation.scripts.back();
}

// Tours through `uncovered`, each a script added to `generation`: its outcomes leave
// `uncovered` as they are exercised. Without `arming`, no tour arms a boost expiry. Each
// writer is handed to `finish` (which may add to the script) and then, with its script, to
// `done`.
template <typename Finish, typename Done>
void addTours(std::set<OutcomeKey>& uncovered, const ReachableMachine& machine, bool everyField,
              bool arming, Generation& generation, Finish&& finish, Done&& done) {
    const Graph graph(machine);
    while (!uncovered.empty()) {
        ScriptWriter writer(everyField);
        std::vector<OutcomeGap> covers;
        const auto cover = [&](const std::vector<OutcomeGap>& seen) {
            for (const OutcomeGap& gap : seen) {
                if (uncovered.erase({gap.state, gap.event, gap.outcome}) > 0) {
                    covers.push_back(gap);
                }
            }
        };
        int at = 0;  // a new controller
        for (;;) {
            auto next = nearestGap(graph, at, uncovered, arming);
            if (!next) {
                break;
            }
            // Beginning again is cheaper when the nearest gap from a new controller is nearer.
            if (writer.events() > 0) {
                const auto fromStart = nearestGap(graph, 0, uncovered, arming);
                if (fromStart && fromStart->first.size() < next->first.size()) {
                    break;
                }
            }
            const std::size_t before = uncovered.size();
            for (const Move& move : next->first) {
                cover(writer.send(move.step));
            }
            cover(writer.send(next->second.step));
            at = writer.node(machine);
            if (uncovered.size() == before || at < 0) {
                break;  // the step did not do what the exploration saw: start afresh
            }
        }
        if (covers.empty()) {
            break;  // no tour from a new controller reaches what is left
        }
        finish(writer);
        std::vector<std::string> lines;
        lines.reserve(covers.size());
        for (const OutcomeGap& gap : covers) {
            lines.push_back(gap.text());
        }
        GeneratedScript& script = addScript(generation, writer, lines);
        script.covers = std::move(covers);
        done(writer, script);
    }
}

}  // namespace

Generation generateScripts(const CoverageData& data, const ReachableMachine& machine) {
    Generation generation;
    std::set<OutcomeKey> uncovered;
    const CoverageView view(data, machine);
    for (const OutcomeGap& gap : view.unexercised()) {
        uncovered.insert({gap.state, gap.event, gap.outcome});
    }
    generation.outcomes = uncovered.size();
    ById<Obstacle, bool> sentByTours{};  // obstacle flags the tours sent while moving
    addTours(
        uncovered, machine, false, true, generation, [](ScriptWriter& /*writer*/) {},
        [&](const ScriptWriter& writer, const GeneratedScript& /*script*/) {
            for (const Obstacle obstacle : every<Obstacle>()) {
                sentByTours[obstacle] = sentByTours[obstacle] || writer.sentWhileMoving(obstacle);
            }
        });
    for (const auto& [state, event, outcome] : uncovered) {
        generation.left.push_back({state, event, outcome});
    }

    // The obstacle flags never sent while moving that no tour sent either: one script sends
    // each to a cleaner set moving (power and start, and start again where a flag stopped it).
    std::vector<Obstacle> wanted;
    for (const Obstacle obstacle : view.obstaclesNeverSentWhileMoving()) {
        if (!sentByTours[obstacle]) {
            wanted.push_back(obstacle);
        }
    }
    if (!wanted.empty()) {
        ScriptWriter writer;
        std::vector<std::string> lines;
        for (const Obstacle obstacle : wanted) {
            for (const Event setUp : {Event::Power, Event::Start}) {
                if (!writer.motorMoving()) {
                    writer.send(Step{setUp, 0});
                }
            }
            writer.send(Step{Event::Obstacle, obstacle.combination()});
            if (writer.sentWhileMoving(obstacle)) {
                generation.obstacles.push_back(obstacle);
                lines.push_back("obstacle flags " + obstacle.name() + " while moving");
            } else {
                generation.obstaclesLeft.push_back(obstacle);
            }
        }
        if (!generation.obstacles.empty()) {
            generation.obstacleEvents = addScript(generation, writer, lines).events;
        }
    }
    return generation;
}

namespace {

// Whether a script of `commands` with every field asserted after each, which passes on the
// real controller, fails with `fault` planted: whether after some command a controller with
// the fault shows otherwise than the real one. (Twins are run, not the script's text: the
// same verdict, without parsing every expect again for every fault.)
bool kills(const std::vector<FaultCommand>& commands, const PlantedFault& fault) {
    Controller real(manualClock);
    Controller faulty(manualClock);
    const SingleFault plan(fault);
    zelk::tooling::setFaultPlan(faulty, &plan);
    for (const FaultCommand& command : commands) {
        sendCommand(real, command);
        sendCommand(faulty, command);
        if (real.stateCode() != faulty.stateCode()) {
            return true;
        }
    }
    return false;
}

}  // namespace

Generation generateFaultScripts(const std::vector<PlantedFault>& alive,
                                const ReachableMachine& machine) {
    Generation generation;
    generation.faults = alive.size();
    // Tours through the faults' outcomes, every field asserted after every event: each fault
    // whose effect shows at once fails them where its outcome comes.
    std::set<OutcomeKey> targets;
    for (const PlantedFault& fault : alive) {
        targets.insert({fault.state, fault.event, fault.outcome});
    }
    generation.outcomes = targets.size();
    std::vector<std::set<OutcomeKey>> visited;
    std::vector<std::vector<FaultCommand>> tourCommands;
    const auto keep = [&](const ScriptWriter& writer, const GeneratedScript& /*script*/) {
        visited.push_back(writer.visited());
        tourCommands.push_back(writer.commands());
    };
    // First what can be reached arming no boost expiry, each tour at one moment: after it, a
    // millisecond later, the cleaner is set boosting and kept so until the expiries the tour's
    // faults may have armed fall due: a faulty cleaner stops boosting there, the real one
    // does not. Then the rest, boosts and all.
    addTours(
        targets, machine, true, false, generation,
        [](ScriptWriter& writer) {
            writer.send(FaultCommand{Step{}, 1});
            for (int moves = 0; moves < 6 && writer.mode() != ModeKind::Boost; ++moves) {
                writer.send(FaultCommand{writer.towardsBoost()});
            }
            writer.send(FaultCommand{Step{}, 4999});
        },
        keep);
    addTours(
        targets, machine, true, true, generation, [](ScriptWriter& /*writer*/) {}, keep);
    std::vector<const PlantedFault*> left;
    for (const PlantedFault& fault : alive) {
        bool killed = false;
        for (std::size_t i = 0; i < visited.size() && !killed; ++i) {
            killed = visited[i].contains({fault.state, fault.event, fault.outcome}) &&
                     kills(tourCommands[i], fault);
        }
        if (!killed) {
            left.push_back(&fault);
        }
    }
    generation.tourEvents = generation.events;
    // A boost expiry armed where none should be shows only when it ends a boost that should
    // go on. Many such faults are shown by one script: it visits their outcomes at one moment,
    // arming no expiry of its own on the way, then a millisecond later sets the cleaner
    // boosting and waits until the extra expiries fall due, when the faulty cleaner stops
    // boosting and the real one does not.
    const Graph graph(machine);
    for (;;) {
        std::set<OutcomeKey> extras;
        for (const PlantedFault* fault : left) {
            if (fault->fault.kind == FaultKind::ExpiryExtra) {
                extras.insert({fault->state, fault->event, fault->outcome});
            }
        }
        ScriptWriter writer(true);
        std::vector<std::string> lines;
        int at = 0;
        while (auto next = nearestGap(graph, at, extras, false)) {
            for (const Move& move : next->first) {
                writer.send(move.step);
            }
            writer.send(next->second.step);
            const int reached = writer.node(machine);
            bool visitedAny = false;
            for (const OutcomeKey& key : writer.visited()) {
                visitedAny = extras.erase(key) > 0 || visitedAny;
            }
            if (!visitedAny || reached < 0) {
                break;
            }
            at = reached;
        }
        if (writer.events() == 0) {
            break;
        }
        writer.send(FaultCommand{Step{}, 1});
        for (int moves = 0; moves < 6 && writer.mode() != ModeKind::Boost; ++moves) {
            writer.send(FaultCommand{writer.towardsBoost()});
        }
        writer.send(FaultCommand{Step{}, 4999});
        std::vector<const PlantedFault*> stillLeft;
        std::vector<const PlantedFault*> killedHere;
        for (const PlantedFault* fault : left) {
            if (fault->fault.kind == FaultKind::ExpiryExtra &&
                writer.visited().contains({fault->state, fault->event, fault->outcome}) &&
                kills(writer.commands(), *fault)) {
                killedHere.push_back(fault);
            } else {
                stillLeft.push_back(fault);
            }
        }
        if (killedHere.empty()) {
            break;
        }
        lines.reserve(killedHere.size());
        for (const PlantedFault* fault : killedHere) {
            lines.push_back(fault->name());
        }
        addScript(generation, writer, lines, "kills");
        left = std::move(stillLeft);
    }
    // What is left (a boost expiry missing, one armed while boosting, an instance where the
    // fault changed nothing): each fault's own shortest run, in a script of its own.
    for (const PlantedFault* fault : left) {
        const Distinction shown = distinguish(*fault, machine);
        if (shown.equivalent()) {
            generation.faultsLeft.push_back(*fault);
            continue;
        }
        ScriptWriter writer(true);
        for (const FaultCommand& command : shown.commands) {
            writer.send(command);
        }
        const std::vector<std::string> lines{fault->name()};
        if (!kills(writer.commands(), *fault)) {
            generation.faultsLeft.push_back(*fault);
            continue;
        }
        addScript(generation, writer, lines, "kills");
    }
    generation.faultsKilled = generation.faults - generation.faultsLeft.size();
    return generation;
}

}  // namespace zelk::suite
