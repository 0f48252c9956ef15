#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "coverage/Analysis.hpp"
#include "coverage/Coverage.hpp"
#include "coverage/Exploration.hpp"
#include "faults/Faults.hpp"
#include "generate/Generator.hpp"
#include "generate/Output.hpp"
#include "run/Discovery.hpp"
#include "run/Pool.hpp"
#include "run/Runner.hpp"
#include "run/Selection.hpp"
#include "run/TranscriptSinks.hpp"

#include <gtest/gtest.h>

namespace zelk::suite {
namespace {

using OutcomeKey = std::tuple<State, Event, Outcome>;

std::set<OutcomeKey> exercised(const CoverageData& data, const ReachableMachine& machine) {
    std::set<OutcomeKey> seen;
    const CoverageView view(data, machine);
    std::set<OutcomeKey> missing;
    for (const OutcomeGap& gap : view.unexercised()) {
        missing.insert({gap.state, gap.event, gap.outcome});
    }
    for (const State s : every<State>()) {
        for (const Event e : every<Event>()) {
            for (const Outcome o : every<Outcome>()) {
                if (machine.outcomes[s][e][o] && !missing.contains({s, e, o})) {
                    seen.insert({s, e, o});
                }
            }
        }
    }
    return seen;
}

// Runs each generated script as zelk_suite would and adds what it exercised to `data`;
// every one must pass.
void runGenerated(const Generation& generation, CoverageData& data) {
    for (const GeneratedScript& script : generation.scripts) {
        const ScriptResult result =
            runScriptText({script.name, script.name}, script.text, false, &data, nullptr);
        EXPECT_TRUE(result.passed()) << script.name << " failed:\n" << script.text;
        EXPECT_TRUE(result.resultPass) << script.name;
    }
}

// The lines of a script that send an event: neither comments nor expects.
std::vector<std::string> eventLines(const std::string& text) {
    std::vector<std::string> events;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && !line.starts_with("#") && !line.starts_with("expect ")) {
            events.push_back(line);
        }
    }
    return events;
}

TEST(GeneratorTest, FromNothingEveryOutcomeInFewEventsAndEveryScriptPasses) {
    const ReachableMachine& machine = exploreMachine();
    const Generation generation = generateScripts(CoverageData{}, machine);
    ASSERT_FALSE(generation.scripts.empty());
    EXPECT_TRUE(generation.left.empty());
    EXPECT_EQ(generation.outcomes, static_cast<std::size_t>(machine.reachableOutcomeCount()));
    // Tours, not a script per gap: at most one and a half events per outcome. The last
    // script sends the obstacle flags the tours did not send while moving: every one of them,
    // with at most one start between two.
    const std::size_t tourEvents = generation.events - generation.obstacleEvents;
    EXPECT_LE(2 * tourEvents, 3 * generation.outcomes)
        << tourEvents << " events for " << generation.outcomes << " outcomes";
    EXPECT_LT(generation.scripts.size(), 10U);
    EXPECT_TRUE(generation.obstaclesLeft.empty());
    EXPECT_FALSE(generation.obstacles.empty());
    EXPECT_LE(generation.obstacleEvents, 2 * generation.obstacles.size() + 2);

    CoverageData data;
    runGenerated(generation, data);
    const CoverageView view(data, machine);
    EXPECT_EQ(view.transitions().covered, view.transitions().reachable);
    EXPECT_EQ(view.outcomes().covered, view.outcomes().reachable);
    EXPECT_TRUE(view.obstaclesNeverSentWhileMoving().empty());

    std::size_t events = 0;
    std::size_t covers = 0;
    for (const GeneratedScript& script : generation.scripts) {
        events += eventLines(script.text).size();
        EXPECT_EQ(eventLines(script.text).size(), script.events) << script.name;
        covers += script.covers.size();
    }
    EXPECT_EQ(events, generation.events);
    EXPECT_EQ(covers, generation.outcomes) << "each gap is claimed by exactly one script";
    EXPECT_EQ(generation.scripts[0].name, "generated_001.zelk");
    EXPECT_EQ(generation.scripts[1].name, "generated_002.zelk");
}

// The line that tells what a generation wrote: its outcomes, its obstacle flags, and the two
// joined by a semicolon only when both are there.
TEST(GeneratorTest, TheSummarySaysWhatEachPartOfTheGenerationDid) {
    char folder[] = "/tmp/zelk_generate_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    struct Case {
        std::size_t outcomes;
        bool obstacles;
        std::string line;
    };
    const std::vector<Case> cases = {
        {1, true,
         " they exercise the 1 reachable outcomes the suite did not (1 events, at least 1, one "
         "per outcome; 1.00 events per outcome); 2 events send the 1 obstacle flag "
         "combinations never sent while moving\n"},
        {0, true, " 2 events send the 1 obstacle flag combinations never sent while moving\n"},
        {1, false,
         " they exercise the 1 reachable outcomes the suite did not (1 events, at least 1, one "
         "per outcome; 1.00 events per outcome)\n"},
    };
    for (const Case& c : cases) {
        Generation generation;
        // A script's text as the generator begins it (a literal: GCC's link-time checks
        // take a header joined to a line feed for an overread).
        generation.scripts.push_back(
            {"generated_001.zelk", "# Generated by zelk_suite --generate\npower\n", 3, {}});
        generation.outcomes = c.outcomes;
        generation.events = c.outcomes + (c.obstacles ? 2 : 0);
        if (c.obstacles) {
            generation.obstacles.push_back(every<Obstacle>().front());
            generation.obstacleEvents = 2;
        }
        std::ostringstream out;
        std::ostringstream error;
        const std::string dir =
            std::string(folder) + "/" + std::to_string(c.outcomes) + (c.obstacles ? "o" : "");
        EXPECT_EQ(writeGeneratedScripts(dir, generation, 105, out, error), 0) << error.str();
        const std::string said = out.str();
        const std::size_t colon = said.find(':');
        ASSERT_NE(colon, std::string::npos) << said;
        EXPECT_EQ(said.substr(colon + 1), c.line);
    }
    std::filesystem::remove_all(folder);
}

// The flags never sent while moving get a last script of their own: written, counted, and
// when it runs, every flag has been sent to a moving cleaner.
TEST(GeneratorTest, ObstacleFlagsNeverSentWhileMovingGetAScriptThatSendsThem) {
    const ReachableMachine& machine = exploreMachine();
    const Generation generation = generateScripts(CoverageData{}, machine);
    ASSERT_FALSE(generation.obstacles.empty());
    const GeneratedScript& last = generation.scripts.back();
    EXPECT_GT(generation.obstacleEvents, 0U);
    EXPECT_EQ(generation.obstacleEvents, last.events);
    std::size_t sent = 0;
    for (const std::string& line : eventLines(last.text)) {
        sent += line.starts_with("obstacle ") ? 1U : 0U;
    }
    EXPECT_EQ(sent, generation.obstacles.size()) << last.text;
    EXPECT_NE(last.text.find("# covers: obstacle flags "), std::string::npos) << last.text;
    // The tours alone leave those flags unsent; the last script sends them.
    Generation tours = generation;
    tours.scripts.pop_back();
    CoverageData withoutIt;
    runGenerated(tours, withoutIt);
    EXPECT_FALSE(CoverageView(withoutIt, machine).obstaclesNeverSentWhileMoving().empty());
    CoverageData withIt;
    runGenerated(generation, withIt);
    EXPECT_TRUE(CoverageView(withIt, machine).obstaclesNeverSentWhileMoving().empty());
}

TEST(GeneratorTest, EveryEventIsFollowedByTheModeChargingAndBattery) {
    const Generation generation = generateScripts(CoverageData{}, exploreMachine());
    for (const GeneratedScript& script : generation.scripts) {
        std::istringstream in(script.text);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        std::size_t checked = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].starts_with("#") || lines[i].starts_with("expect ")) {
                continue;
            }
            ASSERT_LT(i + 3, lines.size()) << script.name << ": " << lines[i] << " is last";
            EXPECT_TRUE(lines[i + 1].starts_with("expect mode ")) << lines[i];
            EXPECT_TRUE(lines[i + 2].starts_with("expect charging ")) << lines[i];
            EXPECT_TRUE(lines[i + 3].starts_with("expect battery ")) << lines[i];
            ++checked;
        }
        EXPECT_EQ(checked, script.events);
    }
}

TEST(GeneratorTest, ScriptsNameWhatTheyCoverAndEndABoostOnTheVirtualClock) {
    const Generation generation = generateScripts(CoverageData{}, exploreMachine());
    std::string all;
    for (const GeneratedScript& script : generation.scripts) {
        all += script.text;
        for (const OutcomeGap& gap : script.covers) {
            const std::string line = "# covers: " + gap.state.name() + ", " +
                                     std::string(eventName(gap.event)) + " -> " +
                                     gap.outcome.name() + "\n";
            EXPECT_NE(script.text.find(line), std::string::npos) << script.name << ": " << line;
        }
    }
    EXPECT_NE(all.find("# covers: LowBatteryMode (charging), charging tick -> StandbyMode\n"),
              std::string::npos);
    // The end of a boost is a wait of the boost's five seconds, then normal cleaning.
    const std::size_t wait = all.find("wait 5s\n");
    ASSERT_NE(wait, std::string::npos);
    EXPECT_EQ(all.compare(wait, 31, "wait 5s\nexpect mode NormalMode\n"), 0);
}

TEST(GeneratorTest, TheSameSuiteGivesTheSameBytes) {
    const ReachableMachine& machine = exploreMachine();
    CoverageData partial;
    runScriptText({"p.zelk", "p"}, "power\nstart\ndust\nbattery 3\ncharge\n", false, &partial,
                  nullptr);
    for (const CoverageData& data : {CoverageData{}, partial}) {
        const Generation first = generateScripts(data, machine);
        const Generation second = generateScripts(data, exploreMachine());
        ASSERT_EQ(first.scripts.size(), second.scripts.size());
        for (std::size_t i = 0; i < first.scripts.size(); ++i) {
            EXPECT_EQ(first.scripts[i].name, second.scripts[i].name);
            EXPECT_EQ(first.scripts[i].text, second.scripts[i].text);
        }
    }
}

// From a partial suite: only its gaps are claimed, and the suite with the generated scripts
// covers every pair and every outcome.
TEST(GeneratorTest, FromAPartialSuiteTheGapsAreFilled) {
    const ReachableMachine& machine = exploreMachine();
    const char* const suites[] = {
        "power\nstart\nexpect mode NormalMode\n",
        "battery 4\npower\ncharge\ncharge-tick\nstop-charge\npower\nstart\ndust\nwait 5s\n",
        "# Expected result: FAIL\npower\nexpect mode BoostMode\n",  // failing scripts count
    };
    for (const char* script : suites) {
        CoverageData data;
        runScriptText({"p.zelk", "p"}, script, false, &data, nullptr);
        const std::set<OutcomeKey> before = exercised(data, machine);
        const Generation generation = generateScripts(data, machine);
        EXPECT_TRUE(generation.left.empty()) << script;
        EXPECT_EQ(generation.outcomes,
                  static_cast<std::size_t>(machine.reachableOutcomeCount()) - before.size())
            << script;
        for (const GeneratedScript& generated : generation.scripts) {
            for (const OutcomeGap& gap : generated.covers) {
                EXPECT_FALSE(before.contains({gap.state, gap.event, gap.outcome}))
                    << generated.name << " claims an outcome the suite exercised";
            }
        }
        runGenerated(generation, data);
        const CoverageView view(data, machine);
        EXPECT_EQ(view.transitions().covered, view.transitions().reachable) << script;
        EXPECT_EQ(view.outcomes().covered, view.outcomes().reachable) << script;
    }
}

TEST(GeneratorTest, NothingToGenerateForACompleteSuite) {
    const ReachableMachine& machine = exploreMachine();
    const Generation first = generateScripts(CoverageData{}, machine);
    CoverageData complete;
    runGenerated(first, complete);
    const Generation none = generateScripts(complete, machine);
    EXPECT_TRUE(none.scripts.empty());
    EXPECT_EQ(none.outcomes, 0U);
    EXPECT_EQ(none.events, 0U);
}

// From no suite, the scripts generated to kill faults kill every fault that is not
// equivalent: each passes on the real controller, and each fault fails one of them when it is
// planted. They are tours with every field asserted, and runs that end a boost where only a
// boost expiry shows a fault.
TEST(GeneratorTest, FaultScriptsFromNothingKillEveryFaultThatIsNotEquivalent) {
    const ReachableMachine& machine = exploreMachine();
    std::vector<PlantedFault> alive;
    for (const PlantedFault& fault : plantableFaults(machine)) {
        if (!distinguish(fault, machine).equivalent()) {
            alive.push_back(fault);
        }
    }
    const Generation generation = generateFaultScripts(alive, machine);
    EXPECT_EQ(generation.faults, alive.size());
    EXPECT_EQ(generation.faultsKilled, alive.size());
    EXPECT_TRUE(generation.faultsLeft.empty());
    std::size_t events = 0;
    for (const GeneratedScript& script : generation.scripts) {
        const ScriptResult result =
            runScriptText({script.name, script.name}, script.text, false, nullptr, nullptr);
        EXPECT_TRUE(result.passed()) << script.name << " failed:\n" << script.text;
        events += eventLines(script.text).size();
    }
    EXPECT_EQ(events, generation.events);
    // At most twice the events of the coverage tours from nothing (156 today).
    const Generation tours = generateScripts(CoverageData{}, machine);
    EXPECT_LE(generation.events, 2 * (tours.events - tours.obstacleEvents)) << generation.events;

    // Each fault fails a script it is planted in: its verdict, through the script's text.
    std::size_t killed = 0;
    for (const PlantedFault& fault : alive) {
        const SingleFault plan(fault);
        bool fails = false;
        for (const GeneratedScript& script : generation.scripts) {
            std::istringstream input(script.text);
            DiscardBuffer discard;
            std::ostream nowhere(&discard);
            RunSettings settings;
            settings.faultPlan = &plan;
            const ScriptResult result =
                runScriptStream({script.name, script.name}, input, nowhere, settings);
            if (!result.passed()) {
                fails = true;
                break;
            }
        }
        killed += fails ? 1 : 0;
        EXPECT_TRUE(fails) << fault.name();
    }
    EXPECT_EQ(killed, alive.size());
}

// Nothing left alive, nothing generated.
TEST(GeneratorTest, NoFaultsLeftNoScripts) {
    const Generation none = generateFaultScripts({}, exploreMachine());
    EXPECT_TRUE(none.scripts.empty());
    EXPECT_EQ(none.faults, 0U);
}

}  // namespace
}  // namespace zelk::suite
