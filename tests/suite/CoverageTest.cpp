#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "coverage/Analysis.hpp"
#include "coverage/Coverage.hpp"
#include "coverage/CoverageFile.hpp"
#include "coverage/Exploration.hpp"
#include "reports/Reports.hpp"
#include "run/Discovery.hpp"
#include "run/Pool.hpp"
#include "run/Runner.hpp"
#include "run/Selection.hpp"
#include <zelk/Controller.hpp>

#include <gtest/gtest.h>

namespace zelk::suite {
namespace {

constexpr State Off = State::at(0);
constexpr State OffCharging = State::at(1);
constexpr State Standby = State::at(2);
constexpr State StandbyCharging = State::at(3);
constexpr State Normal = State::at(4);
constexpr State NormalCharging = State::at(5);
constexpr State Boost = State::at(6);
constexpr State BoostCharging = State::at(7);
constexpr State LowBattery = State::at(8);
constexpr State LowBatteryCharging = State::at(9);
constexpr Outcome Ignored = Outcome::ignored();

const PairCounts& pair(const CoverageData& data, State state, ControllerEvent e) {
    return data.pairs[state][e];
}

// The outcome that leaves `state`.
constexpr Outcome to(State state) { return Outcome(state); }

CoverageData coverageOf(const std::string& script) {
    CoverageData data;
    runScriptText({"c.zelk", "c"}, script, false, &data, nullptr);
    return data;
}

TEST(CoverageTest, ExplorationFindsEveryEventInTheEightReachableStates) {
    const ReachableMachine& machine = exploreMachine();
    EXPECT_EQ(machine.reachableCount(), 8 * static_cast<int>(EventCount));
    for (const State state : {NormalCharging, BoostCharging}) {
        for (const Event e : every<Event>()) {
            EXPECT_FALSE(machine.reachable[state][e])
                << state.name() << " cannot be reached: charging never runs while cleaning";
        }
    }
    // Outcomes come from the real core: charging in low battery depends on the level.
    const auto& charge = machine.outcomes[LowBattery][ControllerEvent::Charge];
    EXPECT_TRUE(charge[to(LowBatteryCharging)]) << "from 0: still low battery, charging";
    EXPECT_TRUE(charge[to(StandbyCharging)]) << "from 5: standby, charging";
    EXPECT_TRUE(charge[to(Standby)]) << "from 95: full at once, standby";
    EXPECT_TRUE(charge[Ignored]) << "at 100: refused";
    const auto& dust = machine.outcomes[Normal][ControllerEvent::Dust];
    EXPECT_TRUE(dust[to(Boost)]);
    EXPECT_EQ(std::count(dust.begin(), dust.end(), true), 1);
}

TEST(CoverageTest, SmallSuiteFiguresAndMerging) {
    CoverageData total = coverageOf("power\nstart\nobstacle 1 0 0\nexpect mode NormalMode\n");
    total.merge(coverageOf("start\ncharge\nexpect Charging off\nexpect modePresent false\n"));

    EXPECT_EQ(pair(total, Off, ControllerEvent::Power).hits, 1U);
    EXPECT_EQ(pair(total, Off, ControllerEvent::Power).outcomes[to(Standby)], 1U);
    EXPECT_EQ(pair(total, Standby, ControllerEvent::Start).outcomes[to(Normal)], 1U);
    EXPECT_EQ(pair(total, Off, ControllerEvent::Start).outcomes[Ignored], 1U);
    // A full battery refuses to charge: nothing changes.
    EXPECT_EQ(pair(total, Off, ControllerEvent::Charge).outcomes[Ignored], 1U);
    EXPECT_EQ(pair(total, Off, ControllerEvent::Charge).outcomes[to(OffCharging)], 0U);

    const CoverageView view(total, exploreMachine());
    EXPECT_EQ(view.transitions().covered, 5);
    EXPECT_EQ(view.transitions().reachable, 88);
    EXPECT_EQ(view.transitions().percent(), 5);

    // mode, charging and hasMode (written as modePresent) were asserted.
    EXPECT_EQ(view.unassertedFields().size(), Field::Count - 3);
    EXPECT_TRUE(total.asserted[*Field::named("hasMode")]);
    // The obstacle came while the motor was running forward.
    EXPECT_TRUE(total.obstaclesWhileMoving[Obstacle::at(4)]);
    EXPECT_FALSE(total.obstaclesWhileMoving[Obstacle::at(0)]);
}

TEST(CoverageTest, ObstaclesCountAsSentWhileMovingOnlyWhenTheMotorRuns) {
    const CoverageData standby = coverageOf("power\nobstacle 0 0 0\n");
    EXPECT_FALSE(standby.obstaclesWhileMoving[Obstacle::at(0)]);
    // After backing away the motor still runs (backwards): that counts as moving.
    const CoverageData backing = coverageOf("power\nstart\nobstacle 1 1 1\nobstacle 0 1 1\n");
    EXPECT_TRUE(backing.obstaclesWhileMoving[Obstacle::at(7)]);
    EXPECT_TRUE(backing.obstaclesWhileMoving[Obstacle::at(3)]);
}

TEST(CoverageTest, TimerExpiriesOnTheVirtualClockAreCounted) {
    const CoverageData data = coverageOf("power\nstart\ndust\ndust\nwait 5s\ntimer-expired\n");
    EXPECT_EQ(pair(data, Boost, ControllerEvent::BoostExpiry).outcomes[to(Normal)], 1U);
    // The second expiry, due together with the first, and timer-expired find normal cleaning.
    EXPECT_EQ(pair(data, Normal, ControllerEvent::BoostExpiry).outcomes[to(Normal)], 2U);
}

// A small known suite: each outcome counted once, whatever its hits.
TEST(CoverageTest, OutcomeCoverageOfASmallKnownSuite) {
    const ReachableMachine& machine = exploreMachine();
    struct Case {
        const char* script;
        int pairs;
        int outcomes;
    };
    const Case cases[] = {
        {"power\n", 1, 1},
        {"power\npower\npower\n", 2, 2},  // off -> standby twice, standby -> off once
        {"charge\n", 1, 1},               // a full battery refuses: off, charge, ignored
        // set-up -> off; charge -> off (full at once), then refused
        {"battery 95\ncharge\ncharge\n", 2, 3},
        // set-up -> off; charge -> off (charging); off (charging), charge -> the same
        {"battery 50\ncharge\ncharge\n", 3, 3},
    };
    for (const Case& c : cases) {
        const CoverageData data = coverageOf(c.script);
        const CoverageView view(data, machine);
        EXPECT_EQ(view.transitions().covered, c.pairs) << c.script;
        EXPECT_EQ(view.outcomes().covered, c.outcomes) << c.script;
        EXPECT_EQ(view.outcomes().reachable, machine.reachableOutcomeCount()) << c.script;
    }
}

// Outcomes that appear only at battery levels between empty and full, or at full while
// charging: the exploration sets the battery up to every level it can hold.
TEST(CoverageTest, ExplorationFindsOutcomesAtEveryBatteryLevel) {
    const ReachableMachine& machine = exploreMachine();
    const auto has = [&machine](State state, ControllerEvent e, State outcome) {
        return machine.outcomes[state][e][to(outcome)];
    };
    // In low battery while charging, at a full battery: charging ends, low battery stays.
    EXPECT_TRUE(has(LowBatteryCharging, ControllerEvent::Charge, LowBattery));
    EXPECT_TRUE(has(LowBatteryCharging, ControllerEvent::ChargingTick, LowBattery));
    // From 90 up, the one step of a charge fills the battery at once.
    EXPECT_TRUE(has(Off, ControllerEvent::Charge, Off));
    EXPECT_TRUE(has(StandbyCharging, ControllerEvent::Charge, Standby));
    EXPECT_EQ(machine.reachableOutcomeCount(), 105);
    // Every level of every controller state that can hold one is a node, reached by the
    // fewest steps.
    EXPECT_EQ(machine.nodes.size(), 8U * 101U);
    for (std::size_t node = 0; node < machine.nodes.size(); ++node) {
        Controller controller{manualClock};
        for (const Step& step : machine.pathTo(static_cast<int>(node))) {
            apply(controller, step);
        }
        const MachineNode& expected = machine.nodes[node];
        ASSERT_EQ(controller.batteryLevel(), expected.level) << node;
        const Controller::Snapshot s = controller.snapshot();
        ASSERT_EQ(State(ControllerState{s.powerOn, s.modeKind, s.charging}), expected.state)
            << node;
        ASSERT_EQ(machine.pathTo(static_cast<int>(node)).size(),
                  static_cast<std::size_t>(expected.depth));
    }
}

// The text report lists every outcome of a pair, Off included, and what was never seen: each
// pair never exercised once, its outcomes counted, not listed again.
TEST(CoverageTest, TextReportListsEveryOutcomeAndWhatWasMissed) {
    const CoverageData data = coverageOf("power\npower\npower\ncharge\n");
    std::ostringstream out;
    writeCoverageText(out, CoverageView(data, exploreMachine()));
    const std::string text = out.str();
    EXPECT_NE(text.find("  StandbyMode                power                       1  Off 1\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Reachable but never exercised:\n  Off                        start\n"),
              std::string::npos)
        << text;
    const std::size_t gaps = text.find("Outcomes never exercised:\n");
    ASSERT_NE(gaps, std::string::npos) << text;
    // StandbyMode, charge was exercised (refused at a full battery): its other outcomes are
    // listed; Off, start never was: its outcome is counted with those of the other such pairs.
    EXPECT_NE(text.find("\n  StandbyMode                charge               -> StandbyMode "
                        "(charging)\n",
                        gaps),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("\n  Off                        start                -> ignored\n", gaps),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" of the pairs never exercised, listed above\n", gaps), std::string::npos)
        << text;
    EXPECT_NE(text.find("Expect fields never asserted: power, charging, battery, hasMode,"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("transitions covered: 3/88 (3%)\noutcomes covered: 3/105 (2%)\n"))
        << text;
}

// The JSON of a suite with gaps and several outcomes per pair, parsed back: every reachable
// pair is there, exercised or not, with each outcome it had and each it can have.
TEST(CoverageTest, JsonReportParsesBackWithEveryPairAndOutcome) {
    CoverageData data = coverageOf("battery 95\ncharge\ncharge\npower\npower\npower\n");
    const ReachableMachine& machine = exploreMachine();
    std::ostringstream out;
    writeCoverageFile(out, CoverageView(data, machine, {"a.zelk", "b\xff.zelk"}), {});
    const nlohmann::json json = nlohmann::json::parse(out.str());
    EXPECT_EQ(json["covered"], 4);
    EXPECT_EQ(json["reachable"], 88);
    EXPECT_EQ(json["outcomes_covered"], 5);
    EXPECT_EQ(json["outcomes_reachable"], 105);
    ASSERT_EQ(json["transitions"].size(), 88U);
    int reachableOutcomes = 0;
    for (const auto& t : json["transitions"]) {
        reachableOutcomes += static_cast<int>(t["reachable_outcomes"].size());
        if (t["state"] == "Off" && t["event"] == "charge") {
            EXPECT_EQ(t["hits"], 2);
            EXPECT_EQ(t["outcomes"], nlohmann::json::parse(
                                         R"([{"outcome": "Off", "hits": 1, "scripts": [0]},
                                             {"outcome": "ignored", "hits": 1, "scripts": [0]}])"));
            EXPECT_EQ(t["reachable_outcomes"],
                      nlohmann::json::parse(R"j(["Off", "Off+charging", "ignored"])j"));
        }
        if (t["state"] == "StandbyMode" && t["event"] == "power") {
            EXPECT_EQ(t["reachable_outcomes"], nlohmann::json::parse(R"(["Off"])"));
            EXPECT_EQ(t["outcomes"][0]["outcome"], "Off");
        }
    }
    EXPECT_EQ(reachableOutcomes, 105);
    EXPECT_EQ(json["unexercised_outcomes"].size(), 100U);
    EXPECT_EQ(json["scripts"][1], "b\xef\xbf\xbd.zelk") << "bytes that are not UTF-8 are replaced";
}

TEST(CoverageTest, StateDiagramHasTheModeChangesAndNoGuardedEvents) {
    std::ostringstream out;
    writeStateDiagram(out, exploreMachine());
    const std::string text = out.str();
    EXPECT_TRUE(text.starts_with("stateDiagram-v2\n    [*] --> Off\n")) << text;
    EXPECT_NE(text.find("    NormalMode --> BoostMode : dust\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    BoostMode --> NormalMode : boost expiry\n"), std::string::npos);
    EXPECT_NE(text.find("    LowBatteryMode --> StandbyMode : charge, charging tick, "
                        "low battery cleared\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Off --> NormalMode"), std::string::npos) << "start is guarded while off";
    EXPECT_EQ(text.find("StandbyMode --> StandbyMode"), std::string::npos) << "no self-loops";
}

// The table the build wrote is the exploration of this core, node for node and edge for edge.
TEST(CoverageTest, TheBuiltTableIsAFreshExploration) {
    const ReachableMachine& built = exploreMachine();
    const ReachableMachine fresh = exploreMachineAfresh();
    EXPECT_EQ(built.reachable, fresh.reachable);
    EXPECT_EQ(built.outcomes, fresh.outcomes);
    EXPECT_EQ(built.nodeIndex, fresh.nodeIndex);
    EXPECT_EQ(builtFieldTexts(), exploreFieldTexts());
    ASSERT_EQ(built.nodes.size(), fresh.nodes.size());
    for (std::size_t i = 0; i < fresh.nodes.size(); ++i) {
        const MachineNode& a = built.nodes[i];
        const MachineNode& b = fresh.nodes[i];
        ASSERT_TRUE(a.state == b.state && a.level == b.level && a.parent == b.parent &&
                    a.step == b.step && a.depth == b.depth)
            << "node " << i;
    }
    ASSERT_EQ(built.edges.size(), fresh.edges.size());
    for (std::size_t i = 0; i < fresh.edges.size(); ++i) {
        const MachineEdge& a = built.edges[i];
        const MachineEdge& b = fresh.edges[i];
        ASSERT_TRUE(a.from == b.from && a.step == b.step && a.to == b.to && a.outcome == b.outcome)
            << "edge " << i;
    }
}

// A node is asked for by state and level; a level beyond either end, or a state past the
// last, has none.
TEST(CoverageTest, NodesOutsideTheLevelsOrStatesAreNone) {
    const ReachableMachine& machine = exploreMachine();
    const State standby = State::at(2);
    EXPECT_GE(machine.nodeOf(standby, sim::LowestLevel), 0);
    EXPECT_GE(machine.nodeOf(standby, sim::HighestLevel), 0);
    EXPECT_EQ(machine.nodeOf(standby, sim::LowestLevel - 1), -1);
    EXPECT_EQ(machine.nodeOf(standby, sim::HighestLevel + 1), -1);
    EXPECT_EQ(machine.nodeOf(State::at(State::Count), 50), -1);
}

}  // namespace
}  // namespace zelk::suite
