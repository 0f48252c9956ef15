/*
 * Tests for fault plans: objects that the tooling attaches to a controller and that are asked, at
 * each transition, which fault to plant. AtEvent plants one fixed fault whenever the transition's
 * event matches its own, and Never plants nothing. The table test drives a manual-clock controller
 * up to the chosen event with no plan attached, then attaches the plan, sends the event and checks
 * the outcome. The last two tests run one sequence of events on a controller with a plan and on
 * one without, and compare the two.
 */
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <zelk/Controller.hpp>
#include <zelk/tooling/FaultPlan.hpp>
#include <zelk/tooling/Tooling.hpp>

#include <gtest/gtest.h>

namespace zelk {
namespace {

using namespace std::chrono_literals;

// Plants `fault` at every `event` that finds the controller in `mode` (any mode when none).
class AtEvent final : public FaultPlan {
public:
    AtEvent(ControllerEvent event, Fault fault) : event_(event), fault_(fault) {}
    // Only the event is compared; every other transition gets a default-constructed Fault, the
    // same value Never returns.
    Fault faultAt(const Transition& transition) const override {
        return transition.event == event_ ? fault_ : Fault{};
    }

private:
    ControllerEvent event_;
    Fault fault_;
};

class Never final : public FaultPlan {
public:
    Fault faultAt(const Transition& /*transition*/) const override { return {}; }
};

// Three obstacle flags with only the first one set, passed to obstacleDetected by the obstacle
// rows.
const bool Front[3] = {true, false, false};

// Each kind of fault, planted at one event of a short run: what the controller then shows,
// against what the code would show.
TEST(FaultPlanTest, EachKindLeavesTheEventAsItSays) {
    // before runs with no plan attached, so the fault can land only at the event the at step
    // sends.
    struct Case {
        const char* what;
        std::function<void(Controller&)> before;  // up to the faulted event
        ControllerEvent event;
        Fault fault;
        std::function<void(Controller&)> at;  // sends the event, and what follows
        std::function<void(const Controller&)> check;
    };
    // Power on, then start: the controller is cleaning in normal mode, so a following dust event
    // would lead to a boost.
    const auto powerStart = [](Controller& c) {
        c.powerButtonPressed();
        c.startButtonPressed();
    };
    const Case cases[] = {
        {"mode",
         powerStart,
         ControllerEvent::Dust,
         {FaultKind::Mode, 3},
         [](Controller& c) { c.dustDetected(); },
         [](const Controller& c) {
             // The planted mode replaces the one the dust would have led to, while the dust's own
             // cleaner command still ran.
             EXPECT_EQ(c.currentModeKind(), ModeKind::LowBattery);
             EXPECT_TRUE(c.isPowerOn());
             EXPECT_EQ(c.cleanerMode(), "boost") << "only the mode is wrong";
         }},
        {"mode off",
         powerStart,
         ControllerEvent::Dust,
         {FaultKind::Mode, OffModeValue},
         [](Controller& c) { c.dustDetected(); },
         [](const Controller& c) {
             // Planting the off value as the mode leaves the controller powered off with no
             // current mode.
             EXPECT_FALSE(c.isPowerOn());
             EXPECT_FALSE(c.hasCurrentMode());
         }},
        {"cleaner setting",
         powerStart,
         ControllerEvent::Dust,
         {FaultKind::CleanerSetting, 1},
         [](Controller& c) { c.dustDetected(); },
         [](const Controller& c) {
             // Here the mode change goes through, but the cleaner shows the planted setting
             // instead of the boost setting.
             EXPECT_EQ(c.currentModeKind(), ModeKind::Boost);
             EXPECT_EQ(c.cleanerMode(), "normal");
         }},
        {"cleaner off",
         powerStart,
         ControllerEvent::Dust,
         {FaultKind::CleanerSetting, 0},
         [](Controller& c) { c.dustDetected(); },
         [](const Controller& c) { EXPECT_EQ(c.cleanerMode(), "off"); }},
        {"motor",
         [](Controller& c) { c.powerButtonPressed(); },
         ControllerEvent::Start,
         {FaultKind::Motor, 0},
         [](Controller& c) { c.startButtonPressed(); },
         [](const Controller& c) {
             // The start still enters normal mode, but the motor fault leaves the motor not
             // moving.
             EXPECT_EQ(c.currentModeKind(), ModeKind::Normal);
             EXPECT_FALSE(c.isMotorMoving());
         }},
        {"heading",
         powerStart,
         ControllerEvent::Obstacle,
         {FaultKind::Heading, 3},
         [](Controller& c) { c.obstacleDetected(Front); },
         [](const Controller& c) { EXPECT_EQ(c.motorDirection(), Direction::BACK); }},
        {"dust sensor",
         [](Controller& /*c*/) {},
         ControllerEvent::Power,
         {FaultKind::DustSensor, 0},
         [](Controller& c) { c.powerButtonPressed(); },
         [](const Controller& c) {
             // A sensor fault at power-on leaves only the named sensor inactive and the other one
             // active.
             EXPECT_TRUE(c.isPowerOn());
             EXPECT_FALSE(c.isDustSensorActive());
             EXPECT_TRUE(c.isObstacleSensorActive());
         }},
        {"obstacle sensor",
         [](Controller& /*c*/) {},
         ControllerEvent::Power,
         {FaultKind::ObstacleSensor, 0},
         [](Controller& c) { c.powerButtonPressed(); },
         [](const Controller& c) {
             EXPECT_TRUE(c.isDustSensorActive());
             EXPECT_FALSE(c.isObstacleSensorActive());
         }},
        {"take",
         [](Controller& c) {
             // The battery is set below full so that chargeBattery has room to start charging
             // before the start button arrives.
             c.powerButtonPressed();
             c.setBatteryLevel(50);
             c.chargeBattery();
         },
         ControllerEvent::Start,
         {FaultKind::Take, 0},
         [](Controller& c) { c.startButtonPressed(); },
         [](const Controller& c) {
             EXPECT_EQ(c.currentModeKind(), ModeKind::Normal) << "taken while charging";
         }},
        {"take where nothing can be taken",
         [](Controller& /*c*/) {},
         ControllerEvent::Start,
         {FaultKind::Take, 0},
         [](Controller& c) { c.startButtonPressed(); },
         [](const Controller& c) { EXPECT_FALSE(c.hasCurrentMode()); }},
        {"ignore",
         powerStart,
         ControllerEvent::Dust,
         {FaultKind::Ignore, 0},
         [](Controller& c) { c.dustDetected(); },
         [](const Controller& c) {
             // An ignored event changes neither the mode nor the cleaner setting and arms no boost
             // expiry.
             EXPECT_EQ(c.currentModeKind(), ModeKind::Normal);
             EXPECT_EQ(c.cleanerMode(), "normal");
             EXPECT_EQ(c.pendingExpiries(), 0U) << "no expiry armed either";
         }},
        {"charging",
         [](Controller& c) {
             // Charging rows: from 50 a plain step would add ten, so the ChargeMore and ChargeLess
             // rows below expect 61 and 59; with no setLevel the battery is already at 100, and
             // ChargeMore has no step to enlarge.
             c.setBatteryLevel(50);
             c.chargeBattery();
         },
         ControllerEvent::StopCharging,
         {FaultKind::Charging, 0},
         [](Controller& c) { c.stopCharging(); },
         [](const Controller& c) { EXPECT_TRUE(c.isCharging()); }},
        {"charge more",
         [](Controller& c) { c.setBatteryLevel(50); },
         ControllerEvent::Charge,
         {FaultKind::ChargeMore, 0},
         [](Controller& c) { c.chargeBattery(); },
         [](const Controller& c) { EXPECT_EQ(c.batteryLevel(), 61); }},
        {"charge less",
         [](Controller& c) { c.setBatteryLevel(50); },
         ControllerEvent::Charge,
         {FaultKind::ChargeLess, 0},
         [](Controller& c) { c.chargeBattery(); },
         [](const Controller& c) { EXPECT_EQ(c.batteryLevel(), 59); }},
        {"charge more without a step",
         [](Controller& /*c*/) {},
         ControllerEvent::Charge,
         {FaultKind::ChargeMore, 0},
         [](Controller& c) { c.chargeBattery(); },
         [](const Controller& c) { EXPECT_EQ(c.batteryLevel(), 100); }},
        {"expiry missing",
         powerStart,
         ControllerEvent::Dust,
         {FaultKind::ExpiryMissing, 0},
         [](Controller& c) {
             // Without the armed expiry, five seconds pass and the boost is never ended.
             c.dustDetected();
             c.advanceClock(5s);
         },
         [](const Controller& c) { EXPECT_EQ(c.currentModeKind(), ModeKind::Boost); }},
        {"expiry extra",
         [](Controller& c) { c.powerButtonPressed(); },
         ControllerEvent::Start,
         {FaultKind::ExpiryExtra, 0},
         [](Controller& c) {
             // Under this fault the start button arms an expiry of its own, even though no boost
             // follows.
             c.startButtonPressed();
             c.dustDetected();  // a boost, which the extra expiry ends a second early
             // Four seconds is short of both expiries, so the boost still shows; the next test
             // lets the extra one fire.
             c.advanceClock(4s);
         },
         [](const Controller& c) { EXPECT_EQ(c.currentModeKind(), ModeKind::Boost); }},
    };
    // Each row gets a fresh manual-clock controller, and SCOPED_TRACE adds the row's label to
    // every failure inside it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Controller controller(manualClock);
        c.before(controller);
        const AtEvent plan(c.event, c.fault);
        zelk::tooling::setFaultPlan(controller, &plan);
        c.at(controller);
        c.check(controller);
        // The plan is a local that is destroyed at the end of each iteration, so it is detached
        // before that happens.
        zelk::tooling::setFaultPlan(controller, nullptr);
    }
}

// The extra expiry armed at the start fires five seconds later, in the middle of the boost.
TEST(FaultPlanTest, AnExtraExpiryEndsABoostEarly) {
    // Worked trace: the faulty start at 0 s arms an extra expiry due at 5 s, and the dust at 3 s
    // begins a boost due to end at 8 s; advancing to 5 s fires the extra expiry, which ends the
    // boost early, while the sound controller is still boosting.
    Controller faulty(manualClock);
    Controller sound(manualClock);
    const AtEvent plan(ControllerEvent::Start, {FaultKind::ExpiryExtra, 0});
    zelk::tooling::setFaultPlan(faulty, &plan);
    for (Controller* c : {&faulty, &sound}) {
        c->powerButtonPressed();
        c->startButtonPressed();
        c->advanceClock(3s);
        c->dustDetected();
        c->advanceClock(2s);
    }
    EXPECT_EQ(faulty.currentModeKind(), ModeKind::Normal);
    EXPECT_EQ(sound.currentModeKind(), ModeKind::Boost);
}

// A plan that plants nothing changes nothing: the same events give the same states, step
// by step, as a controller without one.
TEST(FaultPlanTest, APlanThatPlantsNothingChangesNothing) {
    // Both controllers use the manual clock, so the steps, including the 5 s advance, happen in
    // lockstep with no real time passing.
    Controller planned(manualClock);
    Controller plain(manualClock);
    const Never never;
    zelk::tooling::setFaultPlan(planned, &never);
    const std::vector<std::function<void(Controller&)>> steps = {
        [](Controller& c) { c.powerButtonPressed(); },
        [](Controller& c) { c.startButtonPressed(); },
        [](Controller& c) { c.dustDetected(); },
        [](Controller& c) { c.obstacleDetected(Front); },
        [](Controller& c) { c.advanceClock(5s); },
        [](Controller& c) { c.lowBatteryDetected(); },
        [](Controller& c) { c.setBatteryLevel(5); },
        [](Controller& c) { c.chargeBattery(); },
        [](Controller& c) { c.chargingTick(); },
        [](Controller& c) { c.stopCharging(); },
        [](Controller& c) { c.lowBatteryCleared(); },
        [](Controller& c) { c.timerExpiredNow(); },
        [](Controller& c) { c.powerButtonPressed(); },
    };
    // Comparing the state code and the count of pending expiries after each step finds the first
    // step at which the two diverge.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        steps[i](planned);
        steps[i](plain);
        EXPECT_EQ(planned.stateCode(), plain.stateCode()) << "step " << i;
        EXPECT_EQ(planned.pendingExpiries(), plain.pendingExpiries()) << "step " << i;
    }
}

}  // namespace
}  // namespace zelk
