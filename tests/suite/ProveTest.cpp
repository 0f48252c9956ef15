// zelk_suite --prove: the property language and its mistakes; and the checker's verdicts and
// shortest lengths confirmed against a brute-force search of real controllers.

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Events.hpp"
#include "StateView.hpp"
#include "TokenParsers.hpp"
#include "coverage/Exploration.hpp"
#include "prove/Property.hpp"
#include "prove/Prover.hpp"
#include <zelk/Controller.hpp>

#include <gtest/gtest.h>

namespace zelk::suite::prove {
namespace {

// Parses a one-line text and expects exactly one clean property. The text streamed after << is
// built only when a check fails, so errors.front() is read only when there is an error. An empty
// result gives a default Property, so the calling test can go on.
Property parsedOne(std::string_view line) {
    PropertyFile file = parseProperties(line);
    EXPECT_TRUE(file.errors.empty()) << line << ": " << file.errors.front().message;
    EXPECT_EQ(file.properties.size(), 1U) << line;
    return file.properties.empty() ? Property{} : file.properties.front();
}

// Keywords, field names and values ignore case, as the upper-case LASTS_2 line shows. Durations
// end up in milliseconds: "5s" becomes 5000, and "4999ms" stays 4999.
TEST(PropertyTest, EachFormParsesWithItsParts) {
    const Property never = parsedOne("no-boost: never charging=on and mode=BoostMode");
    EXPECT_EQ(never.form, Property::Form::Never);
    EXPECT_EQ(never.conditionText, "charging=on and mode=BoostMode");

    const Property after =
        parsedOne("turn: after obstacle 1 0 0 when mode=NormalMode then motorDirection=LEFT");
    EXPECT_EQ(after.form, Property::Form::After);
    EXPECT_EQ(after.event.event, ControllerEvent::Obstacle);
    ASSERT_TRUE(after.event.argument.has_value());
    // The three flags "1 0 0" become a single argument through obstacleCombination, in the order
    // they are written.
    EXPECT_EQ(*after.event.argument, sim::obstacleCombination({true, false, false}));
    EXPECT_EQ(after.whenText, "mode=NormalMode");
    EXPECT_EQ(after.conditionText, "motorDirection=LEFT");

    // Without an argument, the pattern stands for the event with any argument.
    const Property anyObstacle = parsedOne("any: after obstacle then hasMode=true");
    EXPECT_FALSE(anyObstacle.event.argument.has_value());
    const Property anyLevel = parsedOne("lvl: after battery then battery >= 0");
    EXPECT_FALSE(anyLevel.event.argument.has_value());
    const Property oneLevel = parsedOne("lvl5: after battery -5 then battery = 0");
    ASSERT_TRUE(oneLevel.event.argument.has_value());
    EXPECT_EQ(*oneLevel.event.argument, -5);
    // event.text keeps the event as it was written, argument included.
    EXPECT_EQ(oneLevel.event.text, "battery -5");

    const Property within = parsedOne("ends: after dust then mode!=BoostMode within 4999ms");
    EXPECT_EQ(within.form, Property::Form::Within);
    EXPECT_EQ(within.duration, 4999U);
    const Property lasts = parsedOne("LASTS_2: AFTER DUST THEN MODE=boostmode FOR 5s");
    EXPECT_EQ(lasts.form, Property::Form::For);
    EXPECT_EQ(lasts.duration, 5000U);
}

TEST(PropertyTest, NotBindsTighterThanAndThanOr) {
    // Evaluated on a new controller: switched off, battery 100, charging off.
    const StateSnapshot off = Controller::snapshotOf(Controller().stateCode());
    struct Case {
        const char* condition;
        bool holds;
    };
    // Traced on the new controller, with power off, charging off and battery 100. The parentheses
    // in the second case force the or first, giving (false or true) and false, which is false. The
    // battery case reads true and true and true.
    const Case cases[] = {
        {"power=on or charging=off and battery=100", true},
        {"(power=on or charging=off) and battery=99", false},
        {"power=on or charging=off and battery=99", false},
        {"not power=on and charging=off", true},
        {"not (power=off and charging=off)", false},
        {"not not power=off", true},
        {"battery > 99 and battery <= 100 and battery != 50", true},
        {"battery < 100 or battery >= 101", false},
        {"MODE=off and cleanermode=OFF", true},
    };
    for (const Case& c : cases) {
        const Property property = parsedOne(std::string("p: never ") + c.condition);
        EXPECT_EQ(property.condition.holds(off), c.holds) << c.condition;
    }
}

TEST(PropertyTest, MistakesNameTheirLineAndColumn) {
    struct Case {
        const char* text;
        const char* error;  // "LINE:COLUMN: error: " and the start of the message
    };
    const Case cases[] = {
        {"p: never mode=Boost", "1:15: error: mode=Boost: mode is "},
        {"\n# c\np: never wheel=on", "3:10: error: unknown field 'wheel'"},
        {"p: never mode<NormalMode", "1:14: error: mode<NormalMode: only battery compares with <"},
        {"p: never battery=150", "1:18: error: battery=150: battery is 0 to 100"},
        {"p: never battery>lots", "1:18: error: battery>lots: battery is a whole number"},
        {"p: sometimes power=on", "1:4: error: 'never', 'always' or 'after' is expected"},
        {"p never power=on", "1:3: error: a ':' is expected after the name 'p'"},
        {"p.q: never power=on", "1:1: error: a property starts with its name"},
        {"p: never (power=on", "1:10: error: this parenthesis is not closed"},
        {"p: never power=on)", "1:18: error: this parenthesis closes nothing"},
        {"p: never power=on power=off", "1:19: error: 'power' is not expected here"},
        {"p: never", "1:9: error: a condition is missing here"},
        {"p: after wait 5s then power=on", "1:10: error: 'wait' is not an event"},
        {"p: after timer-expired then power=on", "1:10: error: 'timer-expired' is a test command"},
        {"p: after dust 1 then power=on", "1:15: error: dust takes no argument"},
        {"p: after obstacle 1 0 then power=on", "1:19: error: obstacle takes three flags"},
        {"p: after obstacle 1 0 maybe then power=on", "1:23: error: 'maybe' is not a flag"},
        {"p: after battery x then power=on", "1:18: error: battery takes one level"},
        {"p: after battery 5 6 then power=on", "1:18: error: battery takes one level"},
        {"p: after dust power=on", "1:15: error: dust takes no argument"},
        {"p: after dust then power=on within soon", "1:36: error: a duration is expected here"},
        {"p: never power=on\np: never power=off", "2:1: error: the name 'p' is already taken"},
    };
    for (const Case& c : cases) {
        const PropertyFile file = parseProperties(c.text);
        ASSERT_FALSE(file.errors.empty()) << c.text;
        // errorLine puts the file name in front of the LINE:COLUMN position.
        const std::string line = errorLine("f.zelkprop", file.errors.front());
        EXPECT_TRUE(line.starts_with(std::string("f.zelkprop:") + c.error))
            << c.text << "\n  gave: " << line;
    }
    // Every mistake is told, not the first alone, and a wrong line keeps no property.
    const PropertyFile two = parseProperties("a: never mode=x\nb: never power=on\nc: always y=1\n");
    EXPECT_EQ(two.errors.size(), 2U);
    EXPECT_EQ(two.properties.size(), 1U);
}

// The message for a wrong mode lists all five mode names, so the reader sees what is allowed.
TEST(PropertyTest, AWrongValueListsTheValuesAStateCanShow) {
    const PropertyFile file = parseProperties("p: never mode=Boost");
    ASSERT_EQ(file.errors.size(), 1U);
    for (const char* mode : {"Off", "StandbyMode", "NormalMode", "BoostMode", "LowBatteryMode"}) {
        EXPECT_NE(file.errors.front().message.find(mode), std::string::npos) << mode;
    }
}

// ---- The brute-force confirmation.
//
// Real controllers on a manual clock, explored breadth first from a new one with a fixed set
// of commands and waits, each concrete state (its code, the motor's heading and the due
// times of its pending expiries) once. Whatever the checker says must agree within the depth
// explored: a property it proves has no violation there, and a violation found there at
// length L is one the checker gives at length L too.

constexpr std::size_t BruteDepth = 8;
// The two longer waits fall just before and exactly on the 5000 ms that the boost properties talk
// about; 1 ms moves time on only a little.
const std::uint64_t BruteWaits[] = {1, 4999, 5000};

// Either a command (wait false, event used) or a wait of ms milliseconds (event unused).
struct BruteStep {
    bool wait = false;
    Step event;
    std::uint64_t ms = 0;
};

// The fixed, ordered set of steps the search tries. It holds every event of sim::Events with
// argument 0 except BoostExpiry, BatterySetup and Obstacle, then each obstacle flag combination,
// four battery levels and the three waits. Because the order is fixed, the search is
// deterministic.
std::vector<BruteStep> bruteAlphabet() {
    std::vector<BruteStep> steps;
    for (const sim::EventInfo& info : sim::Events) {
        if (info.event == ControllerEvent::BoostExpiry ||
            info.event == ControllerEvent::BatterySetup ||
            info.event == ControllerEvent::Obstacle) {
            continue;
        }
        steps.push_back({false, {info.event, 0}, 0});
    }
    for (int flags = 0; flags < sim::ObstacleCombinations; ++flags) {
        steps.push_back({false, {ControllerEvent::Obstacle, flags}, 0});
    }
    for (const int level : {0, 10, 11, 100}) {
        steps.push_back({false, {ControllerEvent::BatterySetup, level}, 0});
    }
    for (const std::uint64_t ms : BruteWaits) {
        steps.push_back({true, {}, ms});
    }
    return steps;
}

using ConcreteKey = std::tuple<std::uint64_t, bool, std::vector<long long>>;

// The key for the seen set. Two states with the same code but a different heading or a different
// pending expiry are explored apart. Due times are the offsets from now that send advances by, so
// equal timers reached at different clock readings give equal keys.
ConcreteKey concreteKey(const Controller& controller) {
    std::vector<long long> due;
    for (const std::chrono::milliseconds d : controller.pendingDueTimes()) {
        due.push_back(d.count());
    }
    return {controller.stateCode(), controller.motorHeadsForward(), due};
}

// Sends one step; returns the states of the instants it makes: the state after each
// distinct due time a wait passes, then the state at its end.
std::vector<StateSnapshot> send(Controller& controller, const BruteStep& step) {
    // A command makes one instant: the state right after it.
    std::vector<StateSnapshot> instants;
    if (!step.wait) {
        apply(controller, step.event);
        instants.push_back(controller.snapshot());
        return instants;
    }
    std::uint64_t elapsed = 0;
    // The loop stops at the first due time past the end of the wait, so it relies on
    // pendingDueTimes coming in ascending order.
    for (const std::chrono::milliseconds d : controller.pendingDueTimes()) {
        const auto at = static_cast<std::uint64_t>(d.count());
        if (at > step.ms) {
            break;
        }
        // Only a due time later than the last one moves the clock and records a state, so tied
        // expiries give one instant. For example, a wait of 4999 with one expiry due at 5000 stops
        // the loop at once and yields just the end state.
        if (at > elapsed) {
            controller.advanceClock(std::chrono::milliseconds(at - elapsed));
            elapsed = at;
            instants.push_back(controller.snapshot());
        }
    }
    // The rest of the wait. It is zero when the last expiry falls exactly at the end, and then the
    // same state is recorded twice.
    controller.advanceClock(std::chrono::milliseconds(step.ms - elapsed));
    instants.push_back(controller.snapshot());
    return instants;
}

// A node keeps only its path from a new controller; each use rebuilds the controller by replaying
// that path.
struct BruteNode {
    std::vector<BruteStep> path;
};

// Every path starts on a new manual-clock controller. The instants that send returns are dropped
// here, because only the final state is wanted.
std::unique_ptr<Controller> replayed(const std::vector<BruteStep>& path) {
    auto controller = std::make_unique<Controller>(manualClock);
    for (const BruteStep& step : path) {
        send(*controller, step);
    }
    return controller;
}

// Whether, from `controller` (the state the event is sent in), the event `event` breaks the
// property by the definitions of its form, nothing but time following the event.
bool breaksAfter(const Property& p, Controller& controller, const Step& event) {
    // The when clause is judged in the state before the event; if it does not hold there, the
    // event cannot break the property.
    if (p.when && !p.when->holds(controller.snapshot())) {
        return false;
    }
    // From here the function changes controller, so callers pass one replayed just for this check.
    apply(controller, event);
    const StateSnapshot right = controller.snapshot();
    // The After form looks only at the state right after the event.
    if (p.form == Property::Form::After) {
        return !p.condition.holds(right);
    }
    // Every instant from the event to the bound: right after it, and at each expiry's time.
    std::vector<std::pair<std::uint64_t, bool>> instants{{0, p.condition.holds(right)}};
    std::uint64_t elapsed = 0;
    for (const std::chrono::milliseconds d : controller.pendingDueTimes()) {
        const auto at = static_cast<std::uint64_t>(d.count());
        // Expiries past the bound are never visited. One due exactly at the bound is, so "within
        // 5000ms" sees the state at 5000.
        if (at > p.duration) {
            break;
        }
        if (at > elapsed) {
            controller.advanceClock(std::chrono::milliseconds(at - elapsed));
            elapsed = at;
            instants.emplace_back(at, p.condition.holds(controller.snapshot()));
        }
    }
    // For breaks when the condition fails at any instant strictly before the bound; a failure at
    // the bound itself, for example at 5000 under "for 5s", is allowed.
    if (p.form == Property::Form::For) {
        return std::any_of(instants.begin(), instants.end(), [&](const auto& instant) {
            return instant.first < p.duration && !instant.second;
        });
    }
    // Within breaks only when the condition holds at none of the instants, from 0 up to the bound
    // inclusive.
    return std::none_of(instants.begin(), instants.end(),
                        [](const auto& instant) { return instant.second; });
}

// The event steps of the alphabet a pattern stands for.
std::vector<Step> bruteEvents(const EventPattern& pattern) {
    std::vector<Step> events;
    for (const BruteStep& step : bruteAlphabet()) {
        if (!step.wait && step.event.event == pattern.event &&
            (!pattern.argument || *pattern.argument == step.event.argument)) {
            events.push_back(step.event);
        }
    }
    if (events.empty() && pattern.argument) {
        events.push_back({pattern.event, *pattern.argument});
    }
    return events;
}

// The shortest violation within BruteDepth commands, counted as the checker counts: the
// commands before the event, the event, and for a timed form that does not break at the
// event itself, one final wait.
std::map<std::string, std::size_t> bruteShortest(const std::vector<Property>& properties) {
    // Least violation length per property name; a property that is never broken never gets an
    // entry.
    std::map<std::string, std::size_t> shortest;
    // Keeps the smaller of the stored length and the new one for p.
    const auto found = [&](const Property& p, std::size_t length) {
        auto [at, added] = shortest.emplace(p.name, length);
        if (!added && length < at->second) {
            at->second = length;
        }
    };
    const std::vector<BruteStep> alphabet = bruteAlphabet();
    // Holds every concrete state ever queued, starting with the new controller's, so that each
    // state is expanded once and at its least depth.
    std::set<ConcreteKey> seen;
    // One starting node: the empty path.
    std::vector<BruteNode> frontier{{}};
    seen.insert(concreteKey(Controller(manualClock)));
    // depth is the number of commands in each frontier path. Nodes at BruteDepth are still tried
    // for after-form events, but the check below stops them from being expanded further.
    for (std::size_t depth = 0; depth <= BruteDepth && !frontier.empty(); ++depth) {
        std::vector<BruteNode> next;
        for (const BruteNode& node : frontier) {
            // The after forms: the event sent from here.
            for (const Property& p : properties) {
                if (p.form == Property::Form::Never || p.form == Property::Form::Always) {
                    continue;
                }
                // Each event gets its own replayed controller, because breaksAfter moves that
                // controller's clock.
                for (const Step& event : bruteEvents(p.event)) {
                    std::unique_ptr<Controller> at = replayed(node.path);
                    if (!breaksAfter(p, *at, event)) {
                        continue;
                    }
                    // A second replay decides whether the break shows at the event itself. That is
                    // so for After always, for For when the condition fails right after the event,
                    // and for Within only when its bound is 0. Those count depth + 1; the others
                    // add one more, for the final wait.
                    std::unique_ptr<Controller> again = replayed(node.path);
                    apply(*again, event);
                    const bool atOnce = p.form == Property::Form::After ||
                                        (!p.condition.holds(again->snapshot()) &&
                                         (p.form == Property::Form::For || p.duration == 0));
                    found(p, depth + (atOnce ? 1 : 2));
                }
            }
            if (depth == BruteDepth) {
                continue;
            }
            for (const BruteStep& step : alphabet) {
                std::unique_ptr<Controller> controller = replayed(node.path);
                const std::vector<StateSnapshot> instants = send(*controller, step);
                for (const Property& p : properties) {
                    if (p.form != Property::Form::Never && p.form != Property::Form::Always) {
                        continue;
                    }
                    for (const StateSnapshot& instant : instants) {
                        // Never breaks where the condition holds and Always where it fails;
                        // comparing holds with "the form is Never" covers both forms. Every
                        // instant of a wait counts, including one passed in the middle of it.
                        if (p.condition.holds(instant) == (p.form == Property::Form::Never)) {
                            found(p, depth + 1);
                        }
                    }
                }
                // Instants are checked before this test, so a known state reached again still
                // counts. That is the only way the new controller's own state is judged, and it
                // gives length 1.
                if (seen.insert(concreteKey(*controller)).second) {
                    BruteNode child = node;
                    child.path.push_back(step);
                    next.push_back(std::move(child));
                }
            }
        }
        frontier = std::move(next);
    }
    return shortest;
}

// Whether every command of a counterexample is in the brute force's alphabet.
bool inAlphabet(const Counterexample& found) {
    std::set<std::string> words;
    for (const BruteStep& step : bruteAlphabet()) {
        words.insert(step.wait ? "wait " + std::to_string(step.ms) + "ms" : scriptLine(step.event));
    }
    return std::all_of(found.commands.begin(), found.commands.end(),
                       [&](const std::string& line) { return words.contains(line); });
}

// Runs a counterexample's commands on a real controller and checks its expect lines.
void expectReplays(const Counterexample& found) {
    Controller controller(manualClock);
    for (const std::string& line : found.commands) {
        if (line.starts_with("wait ")) {
            std::chrono::milliseconds ms{};
            // substr(5) skips "wait ".
            ASSERT_TRUE(sim::parseDurationToken(line.substr(5), ms)) << line;
            controller.advanceClock(ms);
            continue;
        }
        bool sent = false;
        for (const BruteStep& step : bruteAlphabet()) {
            if (!step.wait && scriptLine(step.event) == line) {
                apply(controller, step.event);
                sent = true;
                break;
            }
        }
        if (!sent && line.starts_with("battery ")) {
            int level = 0;
            // substr(8) skips "battery ".
            ASSERT_TRUE(sim::parseIntToken(line.substr(8), level)) << line;
            controller.setBatteryLevel(level);
            sent = true;
        }
        ASSERT_TRUE(sent) << "not a command: " << line;
    }
    // Each expect names a field and the value it should show; known must come back true, so a
    // field that fieldValue does not know fails the test.
    for (const auto& [field, value] : found.expects) {
        bool known = false;
        EXPECT_EQ(sim::fieldValue(controller, field, known), value) << field;
        EXPECT_TRUE(known) << field;
    }
}

TEST(ProverTest, VerdictsAndShortestLengthsAgreeWithBruteForce) {
    const char* const text =
        "no-boost-charging: never charging=on and (mode=BoostMode or cleanerMode=boost)\n"
        "battery-range: always battery >= 0 and battery <= 100\n"
        "no-suction-off: never power=off and cleaner=on\n"
        "boost-ends: after dust when mode=NormalMode then mode!=BoostMode within 5s\n"
        "boost-lasts: after dust when mode=NormalMode then mode=BoostMode for 5s\n"
        "boost-lasts-less: after dust when mode=NormalMode then mode=BoostMode for 4999ms\n"
        "boost-ends-early: after dust when mode=NormalMode then mode=NormalMode within 4999ms\n"
        "never-charging: never charging=on\n"
        "never-boost: never cleanerMode=boost\n"
        "never-low-charging: never mode=LowBatteryMode and charging=on\n"
        "start-moves: after start when mode=StandbyMode then motor=moving\n"
        "off-stays-off: after dust when power=off then power=off\n"
        "turns-left: after obstacle 1 0 0 when mode=NormalMode then motorDirection=LEFT\n"
        "any-obstacle: after obstacle then mode!=BoostMode\n"
        "always-standby-after-power: after power when power=off then mode=StandbyMode\n"
        "charge-ends: after charge then charging=off within 0ms\n"
        "boost-never-back: after dust then motorDirection=FRONT for 5000ms\n"
        // A new controller's own state, reached again by a command that changes nothing.
        "always-on: always power=on\n"
        "never-new: always power=on or battery < 100\n"
        // Dust while boosting, at the instant the boost began: its expiries tie at 5 s.
        "boosting-dust-4999: after dust when mode=BoostMode then mode!=BoostMode within 4999ms\n"
        "boosting-dust-5000: after dust when mode=BoostMode then mode!=BoostMode within 5000ms\n";
    const PropertyFile file = parseProperties(text);
    ASSERT_TRUE(file.errors.empty()) << file.errors.front().message;
    // One verdict per property, in file order, which the loop below relies on when it pairs them
    // by index.
    const std::vector<Verdict> verdicts = proveProperties(file.properties);
    ASSERT_EQ(verdicts.size(), file.properties.size());
    const std::map<std::string, std::size_t> brute = bruteShortest(file.properties);

    std::size_t proved = 0;
    std::size_t violated = 0;
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        const Property& p = file.properties[i];
        const Verdict& verdict = verdicts[i];
        const auto found = brute.find(p.name);
        SCOPED_TRACE(p.text);
        EXPECT_GT(verdict.states, 0U);
        // Each property must be settled one way or the other; a bounded verdict would leave
        // nothing to compare.
        ASSERT_NE(verdict.kind, Verdict::Kind::Bounded);
        if (verdict.kind == Verdict::Kind::Proved) {
            ++proved;
            // found->second is read only when the check fails, that is, when the brute force did
            // find a violation.
            EXPECT_EQ(found, brute.end()) << "brute force broke it in " << found->second;
            continue;
        }
        ++violated;
        ASSERT_TRUE(verdict.counterexample.has_value());
        const Counterexample& cx = *verdict.counterexample;
        EXPECT_TRUE(cx.shortest);
        expectReplays(cx);
        if (found != brute.end()) {
            // The checker may reach a violation sooner with commands that the search lacks, hence
            // at most. When every command is in the alphabet, the two lengths must be equal.
            EXPECT_LE(cx.commands.size(), found->second);
            if (inAlphabet(cx)) {
                EXPECT_EQ(cx.commands.size(), found->second);
            }
        } else {
            // Otherwise the violation must lie beyond the depth searched, or use something the
            // search never sends.
            EXPECT_TRUE(cx.commands.size() > BruteDepth || !inAlphabet(cx))
                << "the checker broke it in " << cx.commands.size()
                << " commands of the brute force's alphabet, which found nothing";
        }
    }
    // The table holds both kinds, or the agreement shows little.
    EXPECT_GE(proved, 4U);
    // The two thresholds make sure the table has both proved and violated properties.
    EXPECT_GE(violated, 8U);
}

// The checker has to remember the first boost's pending expiry even after the buttons end that
// boost, since that expiry cuts the second boost short and breaks "for 5s".
TEST(ProverTest, AnEarlierBoostsExpiryEndsALaterBoostEarly) {
    const PropertyFile file =
        parseProperties("lasts: after dust when mode=NormalMode then mode=BoostMode for 5s\n");
    const std::vector<Verdict> verdicts = proveProperties(file.properties);
    ASSERT_EQ(verdicts.size(), 1U);
    ASSERT_EQ(verdicts[0].kind, Verdict::Kind::Violated);
    const Counterexample& cx = *verdicts[0].counterexample;
    // Power, start, a first boost, its end by the buttons, time, the boost that breaks it,
    // and the wait to the first boost's expiry.
    ASSERT_EQ(cx.commands.size(), 8U);
    EXPECT_EQ(cx.commands.back().substr(0, 5), "wait ");
    EXPECT_EQ(std::count(cx.commands.begin(), cx.commands.end(), "dust"), 2);
    // After the last wait the mode is back to NormalMode, the one state the counterexample
    // asserts.
    EXPECT_EQ(cx.expects,
              (std::vector<std::pair<std::string, std::string>>{{"mode", "NormalMode"}}));
    // The script is headed by a comment naming the property and holds the expect line in script
    // syntax.
    const std::string script = counterexampleScript(file.properties[0], cx);
    EXPECT_TRUE(script.starts_with("# Counterexample to the property lasts: after dust"));
    EXPECT_NE(script.find("\nexpect mode NormalMode\n"), std::string::npos);
}

}  // namespace
}  // namespace zelk::suite::prove
