/*
 * Tests for the four operating-mode objects, used with real cleaner and motor drivers but no
 * controller. The mode accessors hand out shared objects, and each event handler commands the
 * drivers and returns a reference to the next mode. The transition table therefore checks the
 * identity of the returned object as well as the driver state afterwards. Dust events go through
 * DustProcessor, which picks the next mode from the current one.
 */
#include <array>
#include <functional>
#include <string>

#include <zelk/CleanerDriver.hpp>
#include <zelk/DustProcessor.hpp>
#include <zelk/Modes.hpp>
#include <zelk/MotorDriver.hpp>

#include <gtest/gtest.h>

namespace zelk {
namespace {

// Maps a kind to its accessor, so table rows can name modes by kind.
OperatingMode& modeOf(ModeKind kind) {
    switch (kind) {
        case ModeKind::Standby:
            return standbyMode();
        case ModeKind::Normal:
            return normalMode();
        case ModeKind::Boost:
            return boostMode();
        case ModeKind::LowBattery:
            return lowBatteryMode();
    }
    // Reached only for a value outside the four enumerators; it keeps every path returning a
    // reference.
    return standbyMode();
}

// Drivers in a known state: the motor runs forward facing FRONT, the cleaner has a given
// setting. Each row then shows what one event does to them.
struct Drivers {
    // Drivers starts with the motor running forward, facing FRONT, and the cleaner set to "boost"
    // or "normal" as the row asks.
    explicit Drivers(bool boost) {
        motor.moveForward();
        cleaner.decideSetting(boost);
    }
    CleanerDriver cleaner;
    MotorDriver motor;
};

// Covers the four mode handlers used here plus dust, which is not a mode method.
enum class Event { Start, LowBattery, LowBatteryCleared, Dust, TimerExpired };

const char* eventName(Event event) {
    switch (event) {
        case Event::Start:
            return "start";
        case Event::LowBattery:
            return "lowBatteryDetected";
        case Event::LowBatteryCleared:
            return "lowBatteryCleared";
        case Event::Dust:
            return "dust";
        case Event::TimerExpired:
            return "timerExpired";
    }
    return "?";
}

// lowBatteryCleared takes no drivers, so those rows only show the state Drivers already set.
OperatingMode& send(OperatingMode& mode, Event event, Drivers& d) {
    switch (event) {
        case Event::Start:
            return mode.startButtonPressed(d.cleaner, d.motor);
        case Event::LowBattery:
            return mode.lowBatteryDetected(d.cleaner, d.motor);
        case Event::LowBatteryCleared:
            return mode.lowBatteryCleared();
        case Event::Dust:
            return DustProcessor{}.decideIsDusted(d.cleaner, mode);
        case Event::TimerExpired:
            return mode.timerExpired(d.cleaner);
    }
    return mode;
}

// Example row: Normal plus dust with the cleaner on "normal" returns the boost object and switches
// the cleaner to "boost"; dust leaves the cleaner unchanged in the other three modes.
TEST(ModesTest, TransitionTableWithDriverCommands) {
    struct Case {
        ModeKind from;
        Event event;
        bool boostBefore;  // cleaner "boost" before the event, else "normal"
        ModeKind to;
        const char* cleanerAfter;
        bool movingAfter;
    };
    const Case cases[] = {
        {ModeKind::Standby, Event::Start, true, ModeKind::Normal, "normal", true},
        {ModeKind::Normal, Event::Start, false, ModeKind::Standby, "off", false},
        {ModeKind::Boost, Event::Start, true, ModeKind::Standby, "off", false},
        {ModeKind::LowBattery, Event::Start, false, ModeKind::LowBattery, "off", false},

        {ModeKind::Standby, Event::LowBattery, false, ModeKind::LowBattery, "off", false},
        {ModeKind::Normal, Event::LowBattery, false, ModeKind::LowBattery, "off", false},
        {ModeKind::Boost, Event::LowBattery, true, ModeKind::LowBattery, "off", false},
        {ModeKind::LowBattery, Event::LowBattery, false, ModeKind::LowBattery, "off", false},

        {ModeKind::Standby, Event::LowBatteryCleared, false, ModeKind::Standby, "normal", true},
        {ModeKind::Normal, Event::LowBatteryCleared, false, ModeKind::Normal, "normal", true},
        {ModeKind::Boost, Event::LowBatteryCleared, true, ModeKind::Boost, "boost", true},
        {ModeKind::LowBattery, Event::LowBatteryCleared, false, ModeKind::Standby, "normal", true},

        {ModeKind::Standby, Event::Dust, false, ModeKind::Standby, "normal", true},
        {ModeKind::Normal, Event::Dust, false, ModeKind::Boost, "boost", true},
        {ModeKind::Boost, Event::Dust, false, ModeKind::Boost, "normal", true},
        {ModeKind::LowBattery, Event::Dust, false, ModeKind::LowBattery, "normal", true},

        {ModeKind::Standby, Event::TimerExpired, true, ModeKind::Standby, "boost", true},
        {ModeKind::Normal, Event::TimerExpired, true, ModeKind::Normal, "boost", true},
        {ModeKind::Boost, Event::TimerExpired, true, ModeKind::Normal, "normal", true},
        {ModeKind::LowBattery, Event::TimerExpired, true, ModeKind::LowBattery, "boost", true},
    };
    // A fresh Drivers per row, so every row starts from the same motor state and the row's cleaner
    // setting.
    for (const Case& c : cases) {
        Drivers drivers(c.boostBefore);
        OperatingMode& next = send(modeOf(c.from), c.event, drivers);
        // The label is built from the starting mode's own name.
        const std::string row = std::string(modeOf(c.from).name()) + " + " + eventName(c.event);
        EXPECT_EQ(&next, &modeOf(c.to)) << row;
        EXPECT_EQ(drivers.cleaner.currentMode(), c.cleanerAfter) << row;
        EXPECT_EQ(drivers.motor.isMoving(), c.movingAfter) << row;
        // No row turns the motor, so the heading stays FRONT throughout.
        EXPECT_EQ(drivers.motor.currentDirection(), Direction::FRONT) << row;
    }
}

// Only standby and low-battery allow charging.
TEST(ModesTest, IdentityAndChargingPermission) {
    struct Case {
        OperatingMode& mode;
        ModeKind kind;
        const char* name;
        bool canCharge;
    };
    const Case cases[] = {
        {standbyMode(), ModeKind::Standby, "StandbyMode", true},
        {normalMode(), ModeKind::Normal, "NormalMode", false},
        {boostMode(), ModeKind::Boost, "BoostMode", false},
        {lowBatteryMode(), ModeKind::LowBattery, "LowBatteryMode", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.mode.kind(), c.kind) << c.name;
        EXPECT_STREQ(c.mode.name(), c.name);
        EXPECT_EQ(c.mode.canCharge(), c.canCharge) << c.name;
        EXPECT_EQ(&modeOf(c.kind), &c.mode) << c.name << ": accessors return one object";
    }
}

}  // namespace
}  // namespace zelk
