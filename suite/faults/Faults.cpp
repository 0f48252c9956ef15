#include "faults/Faults.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "StateView.hpp"
#include <zelk/Controller.hpp>
#include <zelk/StateCode.hpp>
#include <zelk/tooling/Tooling.hpp>

namespace zelk::suite {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view SettingWords[] = {"off", "normal", "boost"};
constexpr std::string_view HeadingWords[] = {"FRONT", "LEFT", "RIGHT", "BACK"};

// A mode fault's value: a ModeKind, or OffModeValue.
int modeValueOf(State state) {
    return state.power() ? static_cast<int>(state.mode()) : OffModeValue;
}

std::string modeWord(int value) {
    return value == OffModeValue ? std::string(OffModeName)
                                 : std::string(modeName(static_cast<ModeKind>(value)));
}

// Everything a controller could show later: its state code, its hidden forward flag and its
// pending expiries, each as far ahead of its clock as it falls due.
struct Full {
    std::uint64_t code = 0;
    bool forward = false;
    std::vector<std::chrono::milliseconds> dues;
    bool operator==(const Full&) const = default;
    auto operator<=>(const Full& other) const {
        return std::tie(code, forward, dues) <=> std::tie(other.code, other.forward, other.dues);
    }
};

// A stopped motor's forward flag never shows: starting the motor sets it again. It counts
// only while the motor runs, where the state code shows it anyway.
Full fullOf(const Controller& controller) {
    return {controller.stateCode(), controller.isMotorMoving() && controller.motorHeadsForward(),
            controller.pendingDueTimes()};
}

// The fields in which two state codes differ, in table order.
std::vector<Field> fieldsApart(std::uint64_t a, std::uint64_t b) {
    std::vector<Field> fields;
    const Controller::Snapshot left = Controller::snapshotOf(a);
    const Controller::Snapshot right = Controller::snapshotOf(b);
    for (const Field field : every<Field>()) {
        sim::NumberBuffer x;
        sim::NumberBuffer y;
        const sim::ExpectField& expect = sim::expectFields()[field.index()];
        if (expect.text(left, x) != expect.text(right, y)) {
            fields.push_back(field);
        }
    }
    return fields;
}

// A real controller and its faulty twin, driven alike.
class Twins {
public:
    explicit Twins(const PlantedFault& fault)
        : plan_(fault), real_(manualClock), faulty_(manualClock) {
        zelk::tooling::setFaultPlan(faulty_, &plan_);
    }
    // Sends `command` to both; whether what they show still agrees.
    bool send(const FaultCommand& command) {
        sendCommand(real_, command);
        sendCommand(faulty_, command);
        return real_.stateCode() == faulty_.stateCode();
    }
    std::pair<Full, Full> full() const { return {fullOf(real_), fullOf(faulty_)}; }
    std::vector<Field> apart() const { return fieldsApart(real_.stateCode(), faulty_.stateCode()); }
    const Controller& real() const { return real_; }
    std::vector<std::chrono::milliseconds> realDues() const { return real_.pendingDueTimes(); }
    std::vector<std::chrono::milliseconds> faultyDues() const { return faulty_.pendingDueTimes(); }
    std::vector<std::chrono::milliseconds> dues() const {
        std::vector<std::chrono::milliseconds> all = real_.pendingDueTimes();
        const std::vector<std::chrono::milliseconds> more = faulty_.pendingDueTimes();
        all.insert(all.end(), more.begin(), more.end());
        std::sort(all.begin(), all.end());
        return all;
    }

private:
    SingleFault plan_;
    Controller real_;
    Controller faulty_;
};

// Runs `commands` on new twins: where they first show apart, if they do (the commands up to
// there, and the fields).
std::optional<Distinction> shownBy(const PlantedFault& fault,
                                   const std::vector<FaultCommand>& commands) {
    Twins twins(fault);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (!twins.send(commands[i])) {
            return Distinction{{commands.begin(), commands.begin() + static_cast<long>(i) + 1},
                               twins.apart()};
        }
    }
    return std::nullopt;
}

// The commands a search after a hidden effect tries: every event (every obstacle flag
// combination), battery set-ups at the levels where the code's decisions change, and waits
// of a millisecond, of a boost, and to the next expiry either twin has pending.
std::vector<FaultCommand> searchAlphabet() {
    std::vector<FaultCommand> commands;
    for (const Event event : every<Event>()) {
        if (event == Event::Obstacle) {
            for (const Obstacle obstacle : every<Obstacle>()) {
                commands.push_back({Step{event, obstacle.combination()}});
            }
        } else if (event == Event::BatterySetup) {
            for (const int level : {0, 9, 10, 11, 50, 89, 90, 91, 99, 100}) {
                commands.push_back({Step{event, level}});
            }
        } else {
            commands.push_back({Step{event, 0}});
        }
    }
    commands.push_back({Step{}, 1});
    commands.push_back({Step{}, 5000});
    return commands;
}

// After `start` the twins show the same but have other expiries pending. An expiry shows
// only when it ends a boost: for the first time at which an expiry falls due in one twin and
// none in the other, the run waits until the expiries due before it have fallen (alike in
// both), sets the cleaner boosting (power, stop charging, clear a low battery, start, dust:
// whichever it needs), and waits until that time, when one twin's boost ends and the
// other's goes on.
std::optional<Distinction> revealDues(const PlantedFault& fault,
                                      const std::vector<FaultCommand>& start) {
    Twins probe(fault);
    for (const FaultCommand& command : start) {
        probe.send(command);
    }
    std::map<std::int64_t, std::pair<int, int>> counts;  // due: real, faulty
    for (const std::chrono::milliseconds due : probe.realDues()) {
        ++counts[due.count()].first;
    }
    for (const std::chrono::milliseconds due : probe.faultyDues()) {
        ++counts[due.count()].second;
    }
    std::int64_t lastCommon = 0;
    for (const auto& [due, count] : counts) {
        if ((count.first > 0) == (count.second > 0)) {
            lastCommon = due;
            continue;
        }
        Twins twins(fault);
        std::vector<FaultCommand> commands = start;
        const auto send = [&](const FaultCommand& command) {
            commands.push_back(command);
            return twins.send(command);
        };
        for (const FaultCommand& command : start) {
            twins.send(command);
        }
        // The boost must begin after the run's start, so that its own expiry falls after
        // `due`: at the last common due time, or a millisecond in.
        const std::int64_t boostAt =
            lastCommon > 0 ? lastCommon : std::min<std::int64_t>(1, due - 1);
        if (boostAt > 0 && !send({Step{}, static_cast<int>(boostAt)})) {
            return Distinction{commands, twins.apart()};
        }
        for (int moves = 0; moves < 6; ++moves) {
            const Controller::Snapshot now = twins.real().snapshot();
            Event next = Event::Dust;
            if (!now.powerOn) {
                next = Event::Power;
            } else if (now.charging) {
                next = Event::StopCharging;
            } else if (now.modeKind == ModeKind::LowBattery) {
                next = Event::LowBatteryCleared;
            } else if (now.modeKind == ModeKind::Standby) {
                next = Event::Start;
            } else if (now.modeKind == ModeKind::Boost) {
                break;
            }
            if (!send({Step{next, 0}})) {
                return Distinction{commands, twins.apart()};
            }
        }
        if (!send({Step{}, static_cast<int>(due - boostAt)})) {
            return Distinction{commands, twins.apart()};
        }
        lastCommon = due;
    }
    return std::nullopt;
}

// Breadth first from `prefix`, after which the twins agree in what they show but not in
// everything: the shortest continuation that shows them apart, if any within SearchDepth.
std::optional<Distinction> searchHidden(const PlantedFault& fault,
                                        const std::vector<FaultCommand>& prefix) {
    static const std::vector<FaultCommand> alphabet = searchAlphabet();
    constexpr std::size_t MostStates = 4000;
    std::set<std::pair<Full, Full>> seen;
    std::deque<std::vector<FaultCommand>> queue{prefix};
    {
        Twins twins(fault);
        for (const FaultCommand& command : prefix) {
            twins.send(command);
        }
        seen.insert(twins.full());
    }
    while (!queue.empty() && seen.size() < MostStates) {
        const std::vector<FaultCommand> path = std::move(queue.front());
        queue.pop_front();
        if (path.size() >= prefix.size() + SearchDepth + 1) {
            continue;
        }
        std::vector<FaultCommand> moves = alphabet;
        {
            Twins twins(fault);
            for (const FaultCommand& command : path) {
                twins.send(command);
            }
            // A wait to each pending due time: where an expiry in one twin and not the other
            // can show.
            std::set<std::int64_t> waits;
            for (const std::chrono::milliseconds due : twins.dues()) {
                if (due > 0ms) {
                    waits.insert(due.count());
                }
            }
            for (const std::int64_t wait : waits) {
                moves.push_back({Step{}, static_cast<int>(wait)});
            }
        }
        for (const FaultCommand& move : moves) {
            Twins twins(fault);
            for (const FaultCommand& command : path) {
                twins.send(command);
            }
            std::vector<FaultCommand> next = path;
            next.push_back(move);
            if (!twins.send(move)) {
                return Distinction{std::move(next), twins.apart()};
            }
            if (seen.insert(twins.full()).second) {
                queue.push_back(std::move(next));
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::string_view faultClassName(FaultClass kind) {
    switch (kind) {
        case FaultClass::Transfer:
            return "transfer";
        case FaultClass::Output:
            return "output";
        case FaultClass::Guard:
            return "guard";
        case FaultClass::Charging:
            return "charging";
        case FaultClass::Timer:
            return "timer";
    }
    return "unknown";
}

std::string FaultCommand::line() const {
    if (waitMs >= 0) {
        return "wait " + std::to_string(waitMs) + "ms";
    }
    return scriptLine(step);
}

void sendCommand(Controller& controller, const FaultCommand& command) {
    if (command.waitMs >= 0) {
        controller.advanceClock(std::chrono::milliseconds(command.waitMs));
    } else {
        apply(controller, command.step);
    }
}

std::vector<std::string> caughtByLines(const Distinction& shown) {
    std::vector<std::string> lines;
    if (shown.equivalent()) {
        return lines;
    }
    Controller controller(manualClock);
    for (const FaultCommand& command : shown.commands) {
        sendCommand(controller, command);
        lines.push_back(command.line());
    }
    for (const Field field : shown.fields) {
        bool known = false;
        lines.push_back("expect " + std::string(field.name()) + " " +
                        sim::fieldValue(controller, field.name(), known));
    }
    return lines;
}

FaultClass PlantedFault::kind() const {
    switch (fault.kind) {
        case FaultKind::Mode:
            return FaultClass::Transfer;
        case FaultKind::CleanerSetting:
        case FaultKind::Motor:
        case FaultKind::Heading:
        case FaultKind::DustSensor:
        case FaultKind::ObstacleSensor:
            return FaultClass::Output;
        case FaultKind::Take:
        case FaultKind::Ignore:
        case FaultKind::None:
            return FaultClass::Guard;
        case FaultKind::Charging:
        case FaultKind::ChargeMore:
        case FaultKind::ChargeLess:
            return FaultClass::Charging;
        case FaultKind::ExpiryMissing:
        case FaultKind::ExpiryExtra:
            return FaultClass::Timer;
    }
    return FaultClass::Guard;
}

std::string PlantedFault::description() const {
    const auto activeWord = [](bool active) { return active ? "inactive" : "active"; };
    switch (fault.kind) {
        case FaultKind::None:
            return "none";
        case FaultKind::Mode:
            return fault.value == OffModeValue ? "left switched off"
                                               : "mode left " + modeWord(fault.value);
        case FaultKind::CleanerSetting:
            return "cleaner setting left " +
                   std::string(SettingWords[static_cast<std::size_t>(fault.value) % 3]);
        case FaultKind::Motor:
            return motorRan ? "motor left stopped" : "motor left running";
        case FaultKind::Heading:
            return "heading left " +
                   std::string(HeadingWords[static_cast<std::size_t>(fault.value) % 4]);
        case FaultKind::DustSensor:
            return std::string("dust sensor left ") + activeWord(dustSensorActive);
        case FaultKind::ObstacleSensor:
            return std::string("obstacle sensor left ") + activeWord(obstacleSensorActive);
        case FaultKind::Take:
            return "taken though its guard drops it";
        case FaultKind::Ignore:
            return "ignored";
        case FaultKind::Charging:
            return charging ? "charging left off" : "charging left on";
        case FaultKind::ChargeMore:
            return "charging step adds one more";
        case FaultKind::ChargeLess:
            return "charging step adds one less";
        case FaultKind::ExpiryMissing:
            return "no boost expiry armed";
        case FaultKind::ExpiryExtra:
            return "a boost expiry armed";
    }
    return "unknown";
}

std::string PlantedFault::name() const {
    return OutcomeGap{state, event, outcome}.text() + ": " + description();
}

std::string PlantedFault::id() const {
    std::string tail;
    switch (fault.kind) {
        case FaultKind::Mode:
            tail = "mode-" + modeWord(fault.value);
            break;
        case FaultKind::CleanerSetting:
            tail =
                "cleaner-" + std::string(SettingWords[static_cast<std::size_t>(fault.value) % 3]);
            break;
        case FaultKind::Heading:
            tail =
                "heading-" + std::string(HeadingWords[static_cast<std::size_t>(fault.value) % 4]);
            break;
        case FaultKind::Motor:
            tail = "motor";
            break;
        case FaultKind::DustSensor:
            tail = "dust-sensor";
            break;
        case FaultKind::ObstacleSensor:
            tail = "obstacle-sensor";
            break;
        case FaultKind::Take:
            tail = "take";
            break;
        case FaultKind::Ignore:
            tail = "ignore";
            break;
        case FaultKind::Charging:
            tail = "charging";
            break;
        case FaultKind::ChargeMore:
            tail = "charge-more";
            break;
        case FaultKind::ChargeLess:
            tail = "charge-less";
            break;
        case FaultKind::ExpiryMissing:
            tail = "expiry-missing";
            break;
        case FaultKind::ExpiryExtra:
            tail = "expiry-extra";
            break;
        case FaultKind::None:
            tail = "none";
            break;
    }
    return state.id() + "/" + std::string(sim::eventInfo(event).word) + "/" + outcome.id() + "/" +
           tail;
}

Fault SingleFault::faultAt(const Transition& transition) const {
    const Outcome outcome =
        transition.ignored ? Outcome::ignored() : Outcome(State(transition.after));
    if (State(transition.before) == fault_.state && transition.event == fault_.event &&
        outcome == fault_.outcome) {
        return fault_.fault;
    }
    return {};
}

std::vector<PlantedFault> plantableFaults(const ReachableMachine& machine) {
    // The first edge of each outcome, breadth first: its path is a shortest one.
    std::map<std::tuple<State, Event, Outcome>, const MachineEdge*> first;
    for (const MachineEdge& edge : machine.edges) {
        const State before = machine.nodes[static_cast<std::size_t>(edge.from)].state;
        first.emplace(std::make_tuple(before, edge.step.event, edge.outcome), &edge);
    }
    std::vector<PlantedFault> faults;
    for (const auto& [key, edge] : first) {
        const auto& [state, event, outcome] = key;
        Controller controller(manualClock);
        for (const Step& step : machine.pathTo(edge->from)) {
            apply(controller, step);
        }
        const int levelBefore = controller.batteryLevel();
        apply(controller, edge->step);
        const Controller::Snapshot after = controller.snapshot();
        PlantedFault base{state, event, outcome, {}};
        base.motorRan = after.motorMoving;
        base.dustSensorActive = after.dustSensorActive;
        base.obstacleSensorActive = after.obstacleSensorActive;
        base.charging = after.charging;
        const auto add = [&](FaultKind kind, int value = 0) {
            PlantedFault fault = base;
            fault.fault = {kind, value};
            faults.push_back(fault);
        };
        if (outcome.isIgnored()) {
            if (state.power()) {
                add(FaultKind::Take);
            }
            continue;
        }
        const State reached = *outcome.state();
        for (int mode = 0; mode <= OffModeValue; ++mode) {
            if (mode != modeValueOf(reached)) {
                add(FaultKind::Mode, mode);
            }
        }
        const auto setting = static_cast<int>(statecode::settingNumber(after.cleanerMode));
        for (int value = 0; value < 3; ++value) {
            if (value != setting) {
                add(FaultKind::CleanerSetting, value);
            }
        }
        add(FaultKind::Motor);
        if (event == Event::Obstacle) {
            for (int heading = 0; heading < 4; ++heading) {
                if (heading != static_cast<int>(after.motorDirection)) {
                    add(FaultKind::Heading, heading);
                }
            }
        }
        add(FaultKind::DustSensor);
        add(FaultKind::ObstacleSensor);
        add(FaultKind::Ignore);
        add(FaultKind::Charging);
        if ((event == Event::Charge || event == Event::ChargingTick) &&
            after.batteryLevel > levelBefore) {
            add(FaultKind::ChargeMore);
            add(FaultKind::ChargeLess);
        }
        if (event == Event::Dust && reached.power() && reached.mode() == ModeKind::Boost) {
            add(FaultKind::ExpiryMissing);
        }
        add(FaultKind::ExpiryExtra);
    }
    return faults;
}

Distinction distinguish(const PlantedFault& fault, const ReachableMachine& machine) {
    // Where the fault's outcome happens, shortest paths first: each the path to a node and
    // the step from it.
    std::vector<std::vector<FaultCommand>> instances;
    for (const MachineEdge& edge : machine.edges) {
        const State before = machine.nodes[static_cast<std::size_t>(edge.from)].state;
        if (before != fault.state || edge.step.event != fault.event ||
            edge.outcome != fault.outcome) {
            continue;
        }
        std::vector<FaultCommand> commands;
        for (const Step& step : machine.pathTo(edge.from)) {
            commands.push_back({step});
        }
        commands.push_back({edge.step});
        instances.push_back(std::move(commands));
    }
    std::stable_sort(instances.begin(), instances.end(),
                     [](const auto& a, const auto& b) { return a.size() < b.size(); });
    // At once, at any of them.
    std::vector<std::vector<FaultCommand>> hidden;
    for (const std::vector<FaultCommand>& commands : instances) {
        if (std::optional<Distinction> shown = shownBy(fault, commands)) {
            return std::move(*shown);
        }
        Twins twins(fault);
        for (const FaultCommand& command : commands) {
            twins.send(command);
        }
        const auto [real, faulty] = twins.full();
        if (!(real == faulty)) {
            // The search starts before the fault's step: the time at which the step comes
            // can matter (an expiry armed with another, or a millisecond after it).
            hidden.push_back(commands);
        }
    }
    // Later, after a hidden effect (expiries pending in one twin and not the other): where
    // it had one, the fault's step taken as it came and a millisecond later, so that what it
    // arms falls due apart from what was armed before.
    for (const std::vector<FaultCommand>& instance : hidden) {
        for (const bool later : {false, true}) {
            std::vector<FaultCommand> start(instance.begin(), instance.end() - 1);
            if (later) {
                start.push_back({Step{}, 1});
            }
            start.push_back(instance.back());
            if (std::optional<Distinction> shown = shownBy(fault, start)) {
                return std::move(*shown);
            }
            if (std::optional<Distinction> shown = revealDues(fault, start)) {
                return std::move(*shown);
            }
        }
    }
    // What no expiry shows: breadth first, a few commands deep, from the first such place.
    if (!hidden.empty()) {
        const std::vector<FaultCommand> before(hidden.front().begin(), hidden.front().end() - 1);
        if (std::optional<Distinction> shown = searchHidden(fault, before)) {
            return std::move(*shown);
        }
    }
    return {};
}

}  // namespace zelk::suite
