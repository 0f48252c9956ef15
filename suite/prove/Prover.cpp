#include "prove/Prover.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "Events.hpp"
#include "StateView.hpp"
#include "coverage/Exploration.hpp"
#include <zelk/ControlLogic.hpp>
#include <zelk/Controller.hpp>
#include <zelk/tooling/Tooling.hpp>

namespace zelk::suite::prove {
namespace {

using Form = Property::Form;
constexpr std::uint64_t Boost = BoostMilliseconds;

// What the abstraction keeps of the pending expiries.
enum class Pending : std::uint8_t {
    None,   // nothing pending: a wait changes nothing
    Fresh,  // all due one whole boost from now: armed at this instant
    One,    // all due at one time, sooner than a whole boost from now
    Many,   // due at two times or more
};

// Whether a wait may leave some expiries pending once it has applied others.
bool mayKeepAfterFiring(Pending pending) { return pending == Pending::Many; }
// What arming one more expiry leaves.
Pending armed(Pending before) {
    switch (before) {
        case Pending::None:
        case Pending::Fresh:
            return Pending::Fresh;  // armed at this instant as well: due at the same time
        case Pending::One:
        case Pending::Many:
            break;
    }
    return Pending::Many;
}

// A step of an abstract path: a command, or a wait that applies `fires` expiry steps (0:
// none) and leaves expiries pending (`keep`) or not.
struct AbstractStep {
    bool wait = false;
    Step event;
    int fires = 0;
    bool keep = false;
};

struct Key {
    std::uint64_t code = 0;
    bool heads = false;
    Pending pending = Pending::None;
    bool operator==(const Key&) const = default;
};
struct KeyHash {
    std::size_t operator()(const Key& key) const {
        return std::hash<std::uint64_t>{}(key.code * 8 + (key.heads ? 4 : 0) +
                                          static_cast<std::uint64_t>(key.pending));
    }
};

struct Node {
    Key key;
    tooling::Checkpoint checkpoint;
    int parent = -1;
    AbstractStep step;
    std::size_t depth = 0;
};

// Every command the world can send: each event but the test command timer-expired, the
// obstacle with each flag combination, the battery set up to each level it can hold (any
// other is clamped to one of them).
std::vector<Step> worldSteps() {
    std::vector<Step> steps;
    for (const sim::EventInfo& info : sim::Events) {
        if (info.event == ControllerEvent::BoostExpiry) {
            continue;
        }
        if (info.event == ControllerEvent::Obstacle) {
            for (int flags = 0; flags < sim::ObstacleCombinations; ++flags) {
                steps.push_back({info.event, flags});
            }
        } else if (info.event == ControllerEvent::BatterySetup) {
            for (int level = sim::LowestLevel; level <= sim::HighestLevel; ++level) {
                steps.push_back({info.event, level});
            }
        } else {
            steps.push_back({info.event, 0});
        }
    }
    return steps;
}

// The commands an event pattern stands for.
std::vector<Step> stepsOf(const EventPattern& pattern) {
    if (pattern.argument) {
        return {{pattern.event, *pattern.argument}};
    }
    std::vector<Step> steps;
    for (const Step& step : worldSteps()) {
        if (step.event == pattern.event) {
            steps.push_back(step);
        }
    }
    return steps;
}

Pending pendingOf(const Controller& controller) {
    const std::vector<std::chrono::milliseconds> due = controller.pendingDueTimes();
    if (due.empty()) {
        return Pending::None;
    }
    if (due.front() != due.back()) {
        return Pending::Many;
    }
    return static_cast<std::uint64_t>(due.front().count()) == Boost ? Pending::Fresh : Pending::One;
}

Key keyOf(const Controller& controller, Pending pending) {
    return {controller.stateCode(), controller.motorHeadsForward(), pending};
}

StateSnapshot snapshotOf(const Key& key) { return decodeState(key.code); }

// The abstract states, explored breadth first from a new controller.
class Graph {
public:
    Graph() : probe_(manualClock), steps_(worldSteps()) { explore(); }

    const std::vector<Node>& nodes() const { return nodes_; }
    // The node first reached again after the start, by a command: a new controller's state
    // is no instant of a script until a command leaves it there.
    int rootAgainParent() const { return rootAgainParent_; }
    const AbstractStep& rootAgainStep() const { return rootAgainStep_; }

    // The state after `step` from `node`, with its pending expiries; the probe is left there.
    Key apply(int node, const Step& step) {
        const Node& from = nodes_[static_cast<std::size_t>(node)];
        tooling::restore(probe_, from.checkpoint);
        zelk::suite::apply(probe_, step);
        const Pending pending =
            probe_.pendingExpiries() > 0 ? armed(from.key.pending) : from.key.pending;
        return keyOf(probe_, pending);
    }
    // The states that expiry steps lead to from the probe's state, one expiry at a time,
    // until one changes nothing.
    std::vector<Key> expiriesFromProbe() {
        std::vector<Key> chain;
        Key last = keyOf(probe_, Pending::None);
        for (int i = 0; i < 8; ++i) {
            probe_.timerExpiredNow();
            const Key next = keyOf(probe_, Pending::None);
            chain.push_back(next);
            if (next == last) {
                break;
            }
            last = next;
        }
        return chain;
    }

    std::vector<AbstractStep> pathTo(int node) const {
        std::vector<AbstractStep> path;
        for (int at = node; at > 0; at = nodes_[static_cast<std::size_t>(at)].parent) {
            path.push_back(nodes_[static_cast<std::size_t>(at)].step);
        }
        std::reverse(path.begin(), path.end());
        return path;
    }

private:
    void explore();
    void arrive(const Key& key, int from, const AbstractStep& step);

    Controller probe_;
    std::vector<Step> steps_;
    std::vector<Node> nodes_;
    std::unordered_map<Key, int, KeyHash> index_;
    int rootAgainParent_ = -1;
    AbstractStep rootAgainStep_;
};

void Graph::arrive(const Key& key, int from, const AbstractStep& step) {
    const auto [found, added] = index_.try_emplace(key, static_cast<int>(nodes_.size()));
    if (!added) {
        if (found->second == 0 && rootAgainParent_ < 0) {
            rootAgainParent_ = from;
            rootAgainStep_ = step;
        }
        return;
    }
    nodes_.push_back({key, tooling::checkpoint(probe_), from, step,
                      nodes_[static_cast<std::size_t>(from)].depth + 1});
}

void Graph::explore() {
    nodes_.push_back({keyOf(probe_, Pending::None), tooling::checkpoint(probe_), -1, {}, 0});
    index_.emplace(nodes_.front().key, 0);
    for (std::size_t at = 0; at < nodes_.size(); ++at) {
        const int node = static_cast<int>(at);
        for (const Step& step : steps_) {
            const Key key = apply(node, step);
            arrive(key, node, {false, step, 0, false});
        }
        const Pending pending = nodes_[at].key.pending;
        if (pending == Pending::None) {
            continue;  // a wait changes nothing
        }
        tooling::restore(probe_, nodes_[at].checkpoint);
        if (pending == Pending::Fresh) {
            Key aged = nodes_[at].key;
            aged.pending = Pending::One;
            arrive(aged, node, {true, {}, 0, true});
        }
        const std::vector<Key> chain = expiriesFromProbe();
        tooling::restore(probe_, nodes_[at].checkpoint);
        for (std::size_t i = 0; i < chain.size(); ++i) {
            probe_.timerExpiredNow();
            Key after = chain[i];
            arrive(after, node, {true, {}, static_cast<int>(i + 1), false});
            if (mayKeepAfterFiring(pending)) {
                for (const Pending left : {Pending::One, Pending::Many}) {
                    after.pending = left;
                    arrive(after, node, {true, {}, static_cast<int>(i + 1), true});
                }
            }
        }
    }
}

// A possible violation the abstraction found: the path to a node, the event sent there
// (the after forms), and its length with the final wait a timed form adds.
struct Candidate {
    std::size_t length = 0;
    int node = 0;
    bool rootAgain = false;  // never, always: the instant is the new controller's state again
    std::optional<Step> event;
};

// What a concrete replay of a candidate found.
class Concretizer {
public:
    // `replays` counts the controllers replayed for the property, across its candidates.
    Concretizer(Graph& graph, const Property& property, std::size_t& replays)
        : graph_(graph), property_(property), replays_(replays) {}

    std::optional<Counterexample> tryCandidate(const Candidate& candidate);

private:
    struct Concrete {
        std::vector<std::string> lines;
        std::unique_ptr<Controller> controller;
    };
    // Replays `path` with the chosen wait durations (one per wait so far) on a new controller.
    Concrete replay(const std::vector<AbstractStep>& path, const std::vector<std::uint64_t>& waits,
                    std::size_t upTo) const;
    bool search(const std::vector<AbstractStep>& path, const std::vector<int>& targets,
                std::vector<std::uint64_t>& waits, std::size_t at, const Candidate& candidate,
                std::optional<Counterexample>& found);
    std::optional<Counterexample> finish(Concrete concrete, const Candidate& candidate) const;

    Graph& graph_;
    const Property& property_;
    std::size_t& replays_;
};

// How many controllers the replays of one property's candidates may take in all: what keeps
// a property whose abstract violations cannot be replayed from taking long to say so.
constexpr std::size_t ReplayBudget = 20000;

std::string waitLine(std::uint64_t ms) { return "wait " + std::to_string(ms) + "ms"; }

Concretizer::Concrete Concretizer::replay(const std::vector<AbstractStep>& path,
                                          const std::vector<std::uint64_t>& waits,
                                          std::size_t upTo) const {
    Concrete concrete{{}, std::make_unique<Controller>(manualClock)};
    std::size_t waitAt = 0;
    for (std::size_t i = 0; i < upTo; ++i) {
        if (path[i].wait) {
            const std::uint64_t ms = waits[waitAt++];
            concrete.controller->advanceClock(std::chrono::milliseconds(ms));
            concrete.lines.push_back(waitLine(ms));
        } else {
            apply(*concrete.controller, path[i].event);
            concrete.lines.push_back(scriptLine(path[i].event));
        }
    }
    return concrete;
}

bool Concretizer::search(const std::vector<AbstractStep>& path, const std::vector<int>& targets,
                         std::vector<std::uint64_t>& waits, std::size_t at,
                         const Candidate& candidate, std::optional<Counterexample>& found) {
    if (replays_ > ReplayBudget) {
        return false;
    }
    while (at < path.size() && !path[at].wait) {
        ++at;
    }
    if (at == path.size()) {
        ++replays_;
        found = finish(replay(path, waits, path.size()), candidate);
        return found.has_value();
    }
    // The durations that matter from here: just before or at each due time, and where the
    // property's bound falls from each.
    ++replays_;
    const Concrete before = replay(path, waits, at);
    std::vector<std::uint64_t> due;
    for (const std::chrono::milliseconds d : before.controller->pendingDueTimes()) {
        due.push_back(static_cast<std::uint64_t>(d.count()));
    }
    std::vector<std::uint64_t> tries;
    const std::uint64_t bound = property_.duration;
    for (const std::uint64_t d : due) {
        for (const std::uint64_t t : {d - 1, d, std::uint64_t{1}, d > bound ? d - bound - 1 : 0,
                                      d > bound ? d - bound : 0}) {
            if (t > 0 && std::find(tries.begin(), tries.end(), t) == tries.end()) {
                tries.push_back(t);
            }
        }
    }
    const Key& target = graph_.nodes()[static_cast<std::size_t>(targets[at])].key;
    for (const std::uint64_t t : tries) {
        waits.push_back(t);
        ++replays_;
        const Concrete after = replay(path, waits, at + 1);
        if (keyOf(*after.controller, pendingOf(*after.controller)) == target &&
            search(path, targets, waits, at + 1, candidate, found)) {
            return true;
        }
        waits.pop_back();
        if (replays_ > ReplayBudget) {
            return false;
        }
    }
    return false;
}

std::vector<std::pair<std::string, std::string>> expectsOf(const Condition& condition,
                                                           const StateSnapshot& state) {
    std::vector<std::pair<std::string, std::string>> expects;
    for (const std::size_t field : condition.fields()) {
        sim::NumberBuffer digits{};
        const sim::ExpectField& known = sim::expectFields()[field];
        expects.emplace_back(std::string(known.name), std::string(known.text(state, digits)));
    }
    return expects;
}

std::optional<Counterexample> Concretizer::finish(Concrete concrete,
                                                  const Candidate& candidate) const {
    Controller& controller = *concrete.controller;
    Counterexample found;
    const Property& p = property_;
    if (p.form == Form::Never || p.form == Form::Always) {
        const StateSnapshot state = controller.snapshot();
        if (p.condition.holds(state) != (p.form == Form::Never)) {
            return std::nullopt;
        }
        found.how = p.form == Form::Never
                        ? "after its last command, " + p.conditionText + " holds"
                        : "after its last command, " + p.conditionText + " does not hold";
        found.expects = expectsOf(p.condition, state);
        found.commands = std::move(concrete.lines);
        return found;
    }
    if (p.when && !p.when->holds(controller.snapshot())) {
        return std::nullopt;
    }
    apply(controller, *candidate.event);
    concrete.lines.push_back(scriptLine(*candidate.event));
    const std::string sent = "'" + concrete.lines.back() + "'";
    const StateSnapshot right = controller.snapshot();
    const bool holdsRight = p.condition.holds(right);
    if (p.form == Form::After || (p.form == Form::For && p.duration > 0) ||
        (p.form == Form::Within && p.duration == 0)) {
        if (!holdsRight) {
            found.how = "right after " + sent + ", " + p.conditionText + " does not hold";
            found.expects = expectsOf(p.condition, right);
            found.commands = std::move(concrete.lines);
            return found;
        }
        if (p.form != Form::For) {
            return std::nullopt;
        }
    }
    if (p.form == Form::For && p.duration == 0) {
        return std::nullopt;
    }
    // Nothing but time from here: the instants are the expiries, each at its due time.
    std::uint64_t elapsed = 0;
    std::vector<std::uint64_t> due;
    for (const std::chrono::milliseconds d : controller.pendingDueTimes()) {
        const auto ms = static_cast<std::uint64_t>(d.count());
        if (due.empty() || due.back() != ms) {
            due.push_back(ms);
        }
    }
    for (const std::uint64_t at : due) {
        if (p.form == Form::For ? at >= p.duration : at > p.duration) {
            break;
        }
        controller.advanceClock(std::chrono::milliseconds(at - elapsed));
        elapsed = at;
        const StateSnapshot state = controller.snapshot();
        const bool holds = p.condition.holds(state);
        if (p.form == Form::For && !holds) {
            concrete.lines.push_back(waitLine(at));
            found.how = p.conditionText + " no longer holds " + std::to_string(at) + " ms after " +
                        sent + ", before " + p.durationText + " had passed";
            found.expects = expectsOf(p.condition, state);
            found.commands = std::move(concrete.lines);
            return found;
        }
        if (p.form == Form::Within && holds) {
            return std::nullopt;
        }
    }
    if (p.form == Form::For) {
        return std::nullopt;
    }
    controller.advanceClock(std::chrono::milliseconds(p.duration - elapsed));
    concrete.lines.push_back(waitLine(p.duration));
    found.how =
        p.conditionText + " holds at no instant within " + p.durationText + " after " + sent;
    found.expects = expectsOf(p.condition, controller.snapshot());
    found.commands = std::move(concrete.lines);
    return found;
}

std::optional<Counterexample> Concretizer::tryCandidate(const Candidate& candidate) {
    std::vector<AbstractStep> path;
    std::vector<int> targets;  // the node each step of the path reaches
    if (candidate.rootAgain) {
        const int parent = graph_.rootAgainParent();
        path = graph_.pathTo(parent);
        path.push_back(graph_.rootAgainStep());
    } else {
        path = graph_.pathTo(candidate.node);
    }
    {
        int at = candidate.rootAgain ? graph_.rootAgainParent() : candidate.node;
        targets.assign(path.size(), 0);
        std::size_t i = path.size();
        if (candidate.rootAgain) {
            targets[--i] = 0;
        }
        while (at > 0) {
            targets[--i] = at;
            at = graph_.nodes()[static_cast<std::size_t>(at)].parent;
        }
    }
    std::vector<std::uint64_t> waits;
    std::optional<Counterexample> found;
    search(path, targets, waits, 0, candidate, found);
    return found;
}

// Whether the instants `after` and the expiry chain from it can break a timed property,
// by the abstraction: the length it adds past the event (1: at once, 2: with a final wait),
// or 0 for none.
std::size_t timedBreak(const Property& p, const Key& after, const std::vector<Key>& chain) {
    const bool holdsRight = p.condition.holds(snapshotOf(after));
    const auto anyFails = [&] {
        return std::any_of(chain.begin(), chain.end(),
                           [&](const Key& k) { return !p.condition.holds(snapshotOf(k)); });
    };
    if (p.form == Form::For) {
        if (p.duration == 0) {
            return 0;
        }
        if (!holdsRight) {
            return 1;
        }
        // The first expiry falls within one to a boost less one millisecond after the event,
        // or a whole boost after it when all were armed at that instant.
        const bool canFire = after.pending == Pending::None    ? false
                             : after.pending == Pending::Fresh ? p.duration > Boost
                                                               : p.duration > 1;
        return canFire && anyFails() ? 2 : 0;
    }
    // within
    if (holdsRight) {
        return 0;
    }
    if (p.duration == 0) {
        return 1;
    }
    const std::uint64_t latest = after.pending == Pending::Fresh ? Boost : Boost - 1;
    if (after.pending == Pending::None || p.duration < latest) {
        return 2;  // the state may stay as it is until the bound
    }
    // An expiry falls within the bound; the first applies chain[0].
    return !chain.empty() && !p.condition.holds(snapshotOf(chain.front())) ? 2 : 0;
}

Verdict proveOne(Graph& graph, const Property& property) {
    const std::vector<Node>& nodes = graph.nodes();
    std::vector<Candidate> candidates;
    if (property.form == Form::Never || property.form == Form::Always) {
        const auto breaks = [&](const Key& key) {
            return property.condition.holds(snapshotOf(key)) == (property.form == Form::Never);
        };
        for (std::size_t i = 1; i < nodes.size(); ++i) {
            if (breaks(nodes[i].key)) {
                candidates.push_back({nodes[i].depth, static_cast<int>(i), false, std::nullopt});
            }
        }
        if (graph.rootAgainParent() >= 0 && breaks(nodes.front().key)) {
            candidates.push_back(
                {nodes[static_cast<std::size_t>(graph.rootAgainParent())].depth + 1, 0, true,
                 std::nullopt});
        }
    } else {
        const std::vector<Step> events = stepsOf(property.event);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (property.when && !property.when->holds(snapshotOf(nodes[i].key))) {
                continue;
            }
            for (const Step& event : events) {
                const Key after = graph.apply(static_cast<int>(i), event);
                std::size_t extra = 0;
                if (property.form == Form::After) {
                    extra = property.condition.holds(snapshotOf(after)) ? 0 : 1;
                } else {
                    extra = timedBreak(property, after, graph.expiriesFromProbe());
                }
                if (extra > 0) {
                    candidates.push_back(
                        {nodes[i].depth + extra, static_cast<int>(i), false, event});
                }
            }
        }
    }
    Verdict verdict;
    verdict.states = nodes.size();
    if (candidates.empty()) {
        return verdict;
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.length < b.length; });
    const std::size_t lowerBound = candidates.front().length;
    std::size_t replays = 0;
    for (std::size_t i = 0; i < candidates.size() && replays <= ReplayBudget; ++i) {
        Concretizer concretizer(graph, property, replays);
        if (std::optional<Counterexample> found = concretizer.tryCandidate(candidates[i])) {
            found->shortest = found->commands.size() == lowerBound;
            verdict.kind = Verdict::Kind::Violated;
            verdict.counterexample = std::move(found);
            return verdict;
        }
    }
    verdict.kind = Verdict::Kind::Bounded;
    verdict.bound = lowerBound - 1;
    return verdict;
}

}  // namespace

std::vector<Verdict> proveProperties(const std::vector<Property>& properties) {
    std::vector<Verdict> verdicts;
    if (properties.empty()) {
        return verdicts;
    }
    Graph graph;
    for (const Property& property : properties) {
        verdicts.push_back(proveOne(graph, property));
    }
    return verdicts;
}

ProvedText proveText(std::string_view text) {
    ProvedText proved{parseProperties(text), {}};
    if (proved.file.errors.empty()) {
        proved.verdicts = proveProperties(proved.file.properties);
    }
    return proved;
}

std::string counterexampleScript(const Property& property, const Counterexample& found) {
    std::string script = "# Counterexample to the property " + property.text +
                         "\n# How it breaks: " + found.how +
                         ".\n# Written by zelk_suite --prove; the expect lines show the state "
                         "where it breaks.\n";
    for (const std::string& line : found.commands) {
        script.append(line).append("\n");
    }
    for (const auto& [field, value] : found.expects) {
        script.append("expect ").append(field).append(" ").append(value).append("\n");
    }
    return script;
}

}  // namespace zelk::suite::prove
