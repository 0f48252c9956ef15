/*
 * Unit tests for the five drivers, each used on its own without a controller. The battery tests
 * feed tables of inputs through setLevel, the charge step inclineLV, the discharge step declineLV
 * and startCharging, and check the level and the full and low flags after each. The cleaner and
 * sensor tests walk one fixed sequence of calls and check the setting or active flag after each
 * call. The motor tests use a fixture whose static helper reads the motor's forward member
 * directly, because checkIsForward hides it while the motor is stopped. The last test checks that
 * initialize undoes what earlier commands set on every driver.
 */
#include <limits>

#include <zelk/BatteryDriver.hpp>
#include <zelk/CleanerDriver.hpp>
#include <zelk/DustSensorDriver.hpp>
#include <zelk/MotorDriver.hpp>
#include <zelk/ObstacleSensorDriver.hpp>

#include <gtest/gtest.h>

namespace zelk {
namespace {

// A default-constructed battery already stands at 100, so startCharging reports that there is no
// room to charge.
TEST(BatteryDriverTest, NewBatteryIsFullAtOneHundred) {
    BatteryDriver battery;
    EXPECT_EQ(battery.level(), 100);
    EXPECT_TRUE(battery.isFull());
    EXPECT_FALSE(battery.startCharging());
}

// setLevel clamps into 0..100 and recomputes both flags from the clamped value, so the int
// extremes must land on the ends of the range.
TEST(BatteryDriverTest, SetLevelClampsAndRecomputesFullFlag) {
    struct Case {
        int set;
        int level;
        bool full;
        bool low;
    };
    // Boundary rows: 10 is the highest level the table expects isLow for and 11 the lowest it does
    // not; 99 and 100 bracket the full flag.
    const Case cases[] = {
        {-5, 0, false, true},
        {0, 0, false, true},
        {10, 10, false, true},
        {11, 11, false, false},
        {99, 99, false, false},
        {100, 100, true, false},
        {250, 100, true, false},
        {std::numeric_limits<int>::min(), 0, false, true},
        {std::numeric_limits<int>::max(), 100, true, false},
    };
    for (const Case& c : cases) {
        // A fresh battery per row, so no row inherits the level the previous row left.
        BatteryDriver battery;
        battery.setLevel(c.set);
        EXPECT_EQ(battery.level(), c.level) << "setLevel(" << c.set << ")";
        EXPECT_EQ(battery.isFull(), c.full) << "setLevel(" << c.set << ")";
        EXPECT_EQ(battery.isLow(), c.low) << "setLevel(" << c.set << ")";
    }
}

// inclineLV adds ten and caps at 100, returning whether the level rose. For example, from 95 the
// step returns true and lands on 100, while from 100 it returns false and the level stays put.
TEST(BatteryDriverTest, ChargingStepAddsTenAndSaturatesAtFull) {
    struct Case {
        int start;
        bool rose;
        int level;
        bool full;
    };
    const Case cases[] = {
        {0, true, 10, false},  {5, true, 15, false},  {89, true, 99, false},
        {90, true, 100, true}, {95, true, 100, true}, {100, false, 100, true},
    };
    for (const Case& c : cases) {
        BatteryDriver battery;
        battery.setLevel(c.start);
        EXPECT_EQ(battery.inclineLV(), c.rose) << "from " << c.start;
        EXPECT_EQ(battery.level(), c.level) << "from " << c.start;
        EXPECT_EQ(battery.isFull(), c.full) << "from " << c.start;
    }
}

// Ten steps of ten take 0 to exactly 100, and the eleventh is refused; ASSERT_TRUE stops the loop
// at the first refused step so the level checks do not pile up failures.
TEST(BatteryDriverTest, TenStepsFromEmptyFillTheBatteryThenStepsRefuse) {
    BatteryDriver battery;
    battery.setLevel(0);
    for (int step = 1; step <= 10; ++step) {
        ASSERT_TRUE(battery.inclineLV()) << "step " << step;
        EXPECT_EQ(battery.level(), step * 10);
    }
    EXPECT_TRUE(battery.isFull());
    EXPECT_FALSE(battery.inclineLV());
    EXPECT_EQ(battery.level(), 100);
}

// startCharging answers true for any level below 100 and false at 100.
TEST(BatteryDriverTest, StartChargingAnswersWhetherThereIsRoom) {
    BatteryDriver battery;
    battery.setLevel(99);
    EXPECT_TRUE(battery.startCharging());
    battery.setLevel(100);
    EXPECT_FALSE(battery.startCharging());
}

// declineLV takes one point, so from a new battery at 100 the level is 99 and the full flag
// clears; at 0 the level stays at 0.
TEST(BatteryDriverTest, DischargeSaturatesAtZeroAndClearsFullFlag) {
    BatteryDriver battery;
    battery.declineLV();
    EXPECT_EQ(battery.level(), 99);
    EXPECT_FALSE(battery.isFull());
    battery.setLevel(0);
    battery.declineLV();
    EXPECT_EQ(battery.level(), 0);
}

// turnOffBattery followed by initialize keeps the stored level of 5 and does not refill the
// battery.
TEST(BatteryDriverTest, LevelSurvivesPowerCycle) {
    BatteryDriver battery;
    battery.setLevel(5);
    battery.turnOffBattery();
    battery.initialize();
    EXPECT_EQ(battery.level(), 5);
    EXPECT_FALSE(battery.isFull());
}

// The cleaner starts "off"; decideSetting(false) gives "normal" and decideSetting(true) gives
// "boost", and both count as cleaning; stopCleaning, startCleaning and initialize give "off",
// "normal" and "off".
TEST(CleanerDriverTest, SettingTextsAndCleaningFlag) {
    CleanerDriver cleaner;
    EXPECT_EQ(cleaner.currentMode(), "off");
    EXPECT_FALSE(cleaner.isCleaning());

    cleaner.decideSetting(false);  // also from "off"
    EXPECT_EQ(cleaner.currentMode(), "normal");
    EXPECT_TRUE(cleaner.isCleaning());

    cleaner.decideSetting(true);
    EXPECT_EQ(cleaner.currentMode(), "boost");
    EXPECT_TRUE(cleaner.isCleaning());

    cleaner.stopCleaning();
    EXPECT_EQ(cleaner.currentMode(), "off");
    cleaner.startCleaning();
    EXPECT_EQ(cleaner.currentMode(), "normal");
    cleaner.initialize();
    EXPECT_EQ(cleaner.currentMode(), "off");
    EXPECT_FALSE(cleaner.isCleaning());
}

// The dust sensor is inactive until initialize; neither isDustDetected nor hasDust ever reports
// dust, whether the sensor is active or not.
TEST(DustSensorDriverTest, ActivationFollowsPowerAndDustNeverReads) {
    DustSensorDriver sensor;
    EXPECT_FALSE(sensor.isActive());
    sensor.initialize();
    EXPECT_TRUE(sensor.isActive());
    EXPECT_FALSE(sensor.isDustDetected());
    EXPECT_FALSE(sensor.hasDust());
    sensor.deactivateDustSensor();
    EXPECT_FALSE(sensor.isActive());
    EXPECT_FALSE(sensor.isDustDetected());
}

// The obstacle sensor likewise becomes active only on initialize and inactive on
// deactivateObstacleSensor.
TEST(ObstacleSensorDriverTest, ActivationFollowsPower) {
    ObstacleSensorDriver sensor;
    EXPECT_FALSE(sensor.isActive());
    sensor.initialize();
    EXPECT_TRUE(sensor.isActive());
    sensor.deactivateObstacleSensor();
    EXPECT_FALSE(sensor.isActive());
}

}  // namespace

// Reads the motor's forward flag, which checkIsForward shows only while the motor runs.
class MotorDriverTest : public ::testing::Test {
public:
    // Static, so plain TEST cases that are not part of the fixture, such as the reset test below,
    // can call it too.
    static bool forwardFlag(const MotorDriver& motor) { return motor.forward; }
};

namespace {

// Left turns step FRONT, LEFT, BACK, RIGHT and back to FRONT; right turns step the same cycle in
// reverse.
TEST_F(MotorDriverTest, HeadingRotationTable) {
    struct Case {
        Direction before;
        Direction afterLeft;
        Direction afterRight;
    };
    const Case cases[] = {
        {Direction::FRONT, Direction::LEFT, Direction::RIGHT},
        {Direction::LEFT, Direction::BACK, Direction::FRONT},
        {Direction::RIGHT, Direction::FRONT, Direction::BACK},
        {Direction::BACK, Direction::RIGHT, Direction::LEFT},
    };
    // Reach each heading from FRONT with left turns: FRONT, LEFT, BACK, RIGHT.
    auto headTo = [](MotorDriver& motor, Direction target) {
        // At most four left turns, one full cycle, so a broken rotation cannot loop forever;
        // ASSERT_EQ inside the lambda returns only from the lambda, so a failed row still goes on
        // to its turn checks.
        for (int i = 0; i < 4 && motor.currentDirection() != target; ++i) {
            motor.turnLeft();
        }
        ASSERT_EQ(motor.currentDirection(), target);
    };
    for (const Case& c : cases) {
        MotorDriver left;
        headTo(left, c.before);
        left.turnLeft();
        // The starting heading is streamed as its integer value so a failure names the row.
        EXPECT_EQ(left.currentDirection(), c.afterLeft) << static_cast<int>(c.before);

        MotorDriver right;
        headTo(right, c.before);
        right.turnRight();
        EXPECT_EQ(right.currentDirection(), c.afterRight) << static_cast<int>(c.before);
        // Turning changes the heading only.
        EXPECT_FALSE(right.isMoving());
        EXPECT_FALSE(right.checkIsForward());
    }
}

// Four left turns make one full cycle back to FRONT, and two right turns from FRONT give BACK.
TEST_F(MotorDriverTest, FourTurnsRestoreHeadingAndTwoRightsFaceBack) {
    MotorDriver motor;
    for (int i = 0; i < 4; ++i) {
        motor.turnLeft();
    }
    EXPECT_EQ(motor.currentDirection(), Direction::FRONT);
    motor.turnRight();
    motor.turnRight();
    EXPECT_EQ(motor.currentDirection(), Direction::BACK);
}

// A new motor is stopped, so checkIsForward is false before any command.
TEST_F(MotorDriverTest, RunningForwardAndBackwardFlagsAreIndependent) {
    MotorDriver motor;
    EXPECT_FALSE(motor.checkIsForward());

    motor.moveForward();
    EXPECT_TRUE(motor.isMoving());
    EXPECT_TRUE(motor.checkIsForward());

    // Backward keeps the motor running and the heading.
    motor.turnLeft();
    motor.moveBackward();
    EXPECT_TRUE(motor.isMoving());
    EXPECT_FALSE(motor.checkIsForward());
    EXPECT_EQ(motor.currentDirection(), Direction::LEFT);

    // Stopping keeps the forward flag, though checkIsForward is false while stopped.
    motor.moveForward();
    motor.stopMoving();
    EXPECT_FALSE(motor.isMoving());
    EXPECT_FALSE(motor.checkIsForward());
    EXPECT_TRUE(forwardFlag(motor));
    EXPECT_EQ(motor.currentDirection(), Direction::LEFT) << "stopping keeps the heading";
    motor.moveForward();
    EXPECT_TRUE(motor.checkIsForward());

    // initialize stops the motor, clears the forward state and resets the heading to FRONT,
    // whatever came before.
    motor.initialize();
    EXPECT_FALSE(motor.isMoving());
    EXPECT_FALSE(motor.checkIsForward());
    EXPECT_EQ(motor.currentDirection(), Direction::FRONT);
}

// initialize() is the power-on reset of each driver: whatever earlier commands set, the
// driver reads as after construction (the battery keeps its level). The controller's
// power-off resets much of the same through other calls, so each driver is checked alone.
TEST(DriversTest, InitializeResetsWhatEarlierCommandsSet) {
    {
        // startCharging aside, each block starts from a fresh driver, so the checks show what
        // initialize alone undoes.
        CleanerDriver cleaner;
        cleaner.startCleaning();
        cleaner.initialize();
        EXPECT_EQ(cleaner.currentMode(), "off");
        EXPECT_FALSE(cleaner.isCleaning());
        // Both settings decideSetting can choose are reset back to "off".
        for (bool boost : {false, true}) {
            cleaner.decideSetting(boost);
            cleaner.initialize();
            EXPECT_EQ(cleaner.currentMode(), "off") << "after decideSetting(" << boost << ")";
        }
    }
    {
        // Each row pairs a label for failure messages with a captureless lambda, which converts to
        // the plain function pointer stored here.
        struct Case {
            const char* commands;
            void (*run)(MotorDriver&);
        };
        const Case cases[] = {
            {"moveForward", [](MotorDriver& m) { m.moveForward(); }},
            {"moveForward turnLeft",
             [](MotorDriver& m) {
                 m.moveForward();
                 m.turnLeft();
             }},
            {"turnRight turnRight",
             [](MotorDriver& m) {
                 m.turnRight();
                 m.turnRight();
             }},
            {"moveForward moveBackward",
             [](MotorDriver& m) {
                 m.moveForward();
                 m.moveBackward();
             }},
        };
        for (const Case& c : cases) {
            MotorDriver motor;
            c.run(motor);
            motor.initialize();
            EXPECT_FALSE(motor.isMoving()) << c.commands;
            EXPECT_FALSE(motor.checkIsForward()) << c.commands;
            EXPECT_EQ(motor.currentDirection(), Direction::FRONT) << c.commands;
            // Unlike stopMoving, which keeps the forward member set, initialize clears it as well.
            EXPECT_FALSE(MotorDriverTest::forwardFlag(motor)) << c.commands;
        }
    }
    {
        // initialize reactivates a sensor that was deactivated before, and dust detection stays
        // false afterwards.
        DustSensorDriver dust;
        dust.initialize();
        dust.deactivateDustSensor();
        dust.initialize();
        EXPECT_TRUE(dust.isActive());
        EXPECT_FALSE(dust.isDustDetected());
        ObstacleSensorDriver obstacle;
        obstacle.deactivateObstacleSensor();
        obstacle.initialize();
        EXPECT_TRUE(obstacle.isActive());
    }
    {
        // Power-on reset keeps the battery level at 40 and leaves the full flag clear.
        BatteryDriver battery;
        battery.setLevel(40);
        battery.initialize();
        EXPECT_EQ(battery.level(), 40) << "power-on keeps the level";
        EXPECT_FALSE(battery.isFull());
    }
}

}  // namespace
}  // namespace zelk
