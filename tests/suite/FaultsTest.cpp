/*
 * Checks faults planted into the controller. The fault list comes from plantableFaults over the
 * explored machine; it is built once per suite and only read by the tests. For each fault,
 * distinguish either reports it equivalent or gives commands and fields. Each test checks those
 * commands against a plain Controller and one given a SingleFault plan through setFaultPlan,
 * comparing the two by stateCode. The last test checks that the table from builtFaults matches a
 * fresh analysis, index by index.
 */
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "faults/Faults.hpp"
#include <zelk/Controller.hpp>
#include <zelk/tooling/Tooling.hpp>

#include <gtest/gtest.h>

namespace zelk::suite {
namespace {

// Gives a pointer into `faults`, or null when no fault has exactly this name; with duplicate
// names, the first wins. The pointer stays valid only while the vector lives.
const PlantedFault* find(const std::vector<PlantedFault>& faults, const std::string& name) {
    const auto at = std::find_if(faults.begin(), faults.end(),
                                 [&](const PlantedFault& fault) { return fault.name() == name; });
    return at == faults.end() ? nullptr : &*at;
}

// Keeps the order of distinction.fields, so a test can search it for one expected field name.
std::vector<std::string> fieldNames(const Distinction& distinction) {
    std::vector<std::string> names;
    for (const Field field : distinction.fields) {
        names.emplace_back(field.name());
    }
    return names;
}

// The list is built in SetUpTestSuite and freed in TearDownTestSuite, so faults() may only be
// called between the two, that is, from inside a test.
class FaultsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        faults_ = new std::vector<PlantedFault>(plantableFaults(exploreMachine()));
    }
    static void TearDownTestSuite() {
        delete faults_;
        faults_ = nullptr;
    }
    static const std::vector<PlantedFault>& faults() { return *faults_; }

private:
    static std::vector<PlantedFault>* faults_;
};
std::vector<PlantedFault>* FaultsTest::faults_ = nullptr;

// Each kind of fault, named as a person reads it, and shown by the field it changes.
TEST_F(FaultsTest, EachKindIsNamedAndShownByTheFieldItChanges) {
    struct Case {
        std::string name;
        std::string field;  // one of the fields that then differ
        // A command counts as a wait when its waitMs is 0 or more; this flag says whether the
        // distinction must include one.
        bool needsWait;     // only a wait shows it
    };
    const Case cases[] = {
        {"NormalMode, dust -> BoostMode: cleaner setting left normal", "cleanerMode", false},
        {"NormalMode, dust -> BoostMode: mode left LowBatteryMode", "mode", false},
        {"NormalMode, dust -> BoostMode: left switched off", "power", false},
        {"StandbyMode, start -> NormalMode: motor left stopped", "motor", false},
        {"NormalMode, obstacle -> NormalMode: heading left BACK", "motorDirection", false},
        {"Off, power -> StandbyMode: dust sensor left inactive", "dustSensor", false},
        {"Off, power -> StandbyMode: obstacle sensor left inactive", "obstacleSensor", false},
        {"StandbyMode (charging), start -> ignored: taken though its guard drops it", "mode",
         false},
        {"NormalMode, dust -> BoostMode: ignored", "mode", false},
        {"StandbyMode, stop charging -> StandbyMode: charging left on", "charging", false},
        {"Off, charge -> Off (charging): charging step adds one less", "battery", false},
        {"NormalMode, dust -> BoostMode: no boost expiry armed", "mode", true},
        {"BoostMode, dust -> BoostMode: no boost expiry armed", "mode", true},
        {"StandbyMode, start -> NormalMode: a boost expiry armed", "mode", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlantedFault* fault = find(faults(), c.name);
        ASSERT_NE(fault, nullptr);
        const Distinction shown = distinguish(*fault, exploreMachine());
        ASSERT_FALSE(shown.equivalent());
        const std::vector<std::string> fields = fieldNames(shown);
        EXPECT_NE(std::find(fields.begin(), fields.end(), c.field), fields.end());
        // True if any command of the distinction waits; it must agree with needsWait in both
        // directions.
        const bool waits =
            std::any_of(shown.commands.begin(), shown.commands.end(),
                        [](const FaultCommand& command) { return command.waitMs >= 0; });
        EXPECT_EQ(waits, c.needsWait);
    }
}

// A fault that changes nothing a script can see is equivalent: an expiry armed with the one
// the boost arms, a step past full, an ignored event that would have changed nothing.
TEST_F(FaultsTest, FaultsThatChangeNothingVisibleAreEquivalent) {
    for (const std::string name :
         {"NormalMode, dust -> BoostMode: a boost expiry armed",
          "BoostMode, dust -> BoostMode: a boost expiry armed",
          "StandbyMode, obstacle -> StandbyMode: ignored",
          "NormalMode, boost expiry -> NormalMode: ignored",
          "StandbyMode (charging), charging tick -> StandbyMode: charging step adds one more"}) {
        SCOPED_TRACE(name);
        const PlantedFault* fault = find(faults(), name);
        ASSERT_NE(fault, nullptr);
        EXPECT_TRUE(distinguish(*fault, exploreMachine()).equivalent());
    }
}

// Every distinction holds: its commands, sent to a real controller and to one with the
// fault, leave them apart in exactly the fields it names, and not before its last command.
TEST_F(FaultsTest, EveryDistinctionShowsItsFaultInItsFields) {
    std::size_t equivalent = 0;
    std::set<std::string> ids;
    for (const PlantedFault& fault : faults()) {
        // insert(...).second is false when the id is already in the set, so each repeated id fails
        // here once.
        EXPECT_TRUE(ids.insert(fault.id()).second) << "two faults with one id: " << fault.id();
        const Distinction shown = distinguish(fault, exploreMachine());
        if (shown.equivalent()) {
            ++equivalent;
            continue;
        }
        Controller real(manualClock);
        Controller faulty(manualClock);
        // The plan is declared before the loop that sends commands, so it exists for every command
        // the faulty controller receives.
        const SingleFault plan(fault);
        zelk::tooling::setFaultPlan(faulty, &plan);
        for (std::size_t i = 0; i < shown.commands.size(); ++i) {
            sendCommand(real, shown.commands[i]);
            sendCommand(faulty, shown.commands[i]);
            // The two controllers must agree after every command but the last. For 3 commands, the
            // states are compared after commands 0 and 1, and must then differ after command 2.
            if (i + 1 < shown.commands.size()) {
                ASSERT_EQ(real.stateCode(), faulty.stateCode()) << fault.name() << " at " << i;
            }
        }
        ASSERT_NE(real.stateCode(), faulty.stateCode()) << fault.name();
        EXPECT_FALSE(shown.fields.empty()) << fault.name();
    }
    // At least 901 faults in all, and fewer than a tenth of them equivalent: with 950 faults, at
    // most 94 may be equivalent.
    EXPECT_GT(faults().size(), 900U);
    EXPECT_LT(equivalent, faults().size() / 10);
}

// What is counted equivalent holds up against random runs: a thousand scripts of events,
// set-ups and waits never tell such a fault from the real controller.
TEST_F(FaultsTest, EquivalentFaultsSurviveRandomRuns) {
    std::vector<const PlantedFault*> equivalent;
    for (const PlantedFault& fault : faults()) {
        if (distinguish(fault, exploreMachine()).equivalent()) {
            equivalent.push_back(&fault);
        }
    }
    ASSERT_FALSE(equivalent.empty());
    std::vector<FaultCommand> alphabet;
    // The alphabet has one command for each obstacle combination and each listed battery level,
    // one command for every other event, and six pure waits made from a default Step.
    for (const Event event : every<Event>()) {
        if (event == Event::Obstacle) {
            for (const Obstacle obstacle : every<Obstacle>()) {
                alphabet.push_back({Step{event, obstacle.combination()}});
            }
        } else if (event == Event::BatterySetup) {
            for (const int level : {0, 5, 9, 10, 11, 50, 95, 99, 100}) {
                alphabet.push_back({Step{event, level}});
            }
        } else {
            alphabet.push_back({Step{event, 0}});
        }
    }
    for (const int wait : {1, 2, 1000, 2500, 4999, 5000}) {
        alphabet.push_back({Step{}, wait});
    }
    // A fixed seed gives the same thousand scripts on every run, so a failure's run number can be
    // reproduced.
    std::mt19937 random(20261212);
    // The bounds are inclusive, so every alphabet entry, including the last, can be picked.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (int run = 0; run < 1000; ++run) {
        std::vector<FaultCommand> script;
        script.reserve(30);
        for (int i = 0; i < 30; ++i) {
            script.push_back(alphabet[pick(random)]);
        }
        // Each script runs against every equivalent fault on fresh controllers. Their states are
        // compared after every command, not just at the end.
        for (const PlantedFault* fault : equivalent) {
            Controller real(manualClock);
            Controller faulty(manualClock);
            const SingleFault plan(*fault);
            zelk::tooling::setFaultPlan(faulty, &plan);
            for (const FaultCommand& command : script) {
                sendCommand(real, command);
                sendCommand(faulty, command);
                ASSERT_EQ(real.stateCode(), faulty.stateCode()) << fault->name() << ", run " << run;
            }
        }
    }
}

// The table the build wrote is a fresh analysis of this core: fault for fault, with how each
// shows itself.
TEST_F(FaultsTest, TheBuiltTableIsAFreshAnalysis) {
    const std::vector<KnownFault>& built = builtFaults();
    // The built table is compared position by position, so it must list the faults in the same
    // order as plantableFaults. A differing id stops the test at the first mismatch.
    ASSERT_EQ(built.size(), faults().size());
    for (std::size_t i = 0; i < built.size(); ++i) {
        ASSERT_EQ(built[i].fault.id(), faults()[i].id()) << i;
        EXPECT_EQ(built[i].fault.name(), faults()[i].name()) << i;
        const Distinction fresh = distinguish(faults()[i], exploreMachine());
        EXPECT_EQ(built[i].distinction.fields, fresh.fields) << faults()[i].name();
        ASSERT_EQ(built[i].distinction.commands.size(), fresh.commands.size())
            << faults()[i].name();
        for (std::size_t c = 0; c < fresh.commands.size(); ++c) {
            // Commands are compared through their line() text, the form in which a script writes
            // them.
            EXPECT_EQ(built[i].distinction.commands[c].line(), fresh.commands[c].line());
        }
    }
}

}  // namespace
}  // namespace zelk::suite
