// The firmware's self-test: runs on boot, checks the control logic on the microcontroller
// against what the host's suites hold it to (the boost timer's examples on the virtual clock,
// a sample of the golden scenarios' events and states, the expiry store at its capacity),
// prints each check and the verdict on the UART, the cost of each event in SysTick ticks, and
// ends the run with status 0 (PASS) or 1 (FAIL).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Board.hpp"
#include "zelk/ControlLogic.hpp"

namespace {

using zelk::ControllerEvent;
using zelk::ControlLogic;
using zelk::ModeKind;

int failures = 0;

void check(bool holds, std::string_view what) {
    zelk::board::write(holds ? "ok   " : "FAIL ");
    zelk::board::write(what);
    zelk::board::write("\n");
    failures += holds ? 0 : 1;
}

// A controller of the firmware: the logic over a store of `Capacity` pending expiries.
template <std::size_t Capacity>
class Cleaner {
public:
    Cleaner() : logic(storage.data(), storage.size()) {}
    bool send(ControllerEvent event, int level = 0, std::array<bool, 3> obstacle = {}) {
        return logic.dispatch(event, level, obstacle);
    }
    void wait(std::uint64_t milliseconds) {
        logic.advanceTo(logic.now() + milliseconds,
                        [this] { logic.dispatch(ControllerEvent::BoostExpiry); });
    }
    bool is(ModeKind kind) const { return logic.mode() != nullptr && logic.mode()->kind() == kind; }
    bool off() const { return logic.mode() == nullptr; }
    std::string_view setting() const { return logic.cleaner().currentMode(); }

    std::array<zelk::PendingExpiry, Capacity> storage{};
    ControlLogic logic;
};

// The store the image uses: see the README's "The core on a microcontroller" for why.
constexpr std::size_t StoreCapacity = 32;
using Target = Cleaner<StoreCapacity>;

void boostTimerExamples() {
    {
        Target c;  // dust in normal cleaning: a boost of five seconds, to the millisecond
        c.send(ControllerEvent::Power);
        c.send(ControllerEvent::Start);
        c.send(ControllerEvent::Dust);
        const bool boosting = c.is(ModeKind::Boost) && c.setting() == "boost";
        c.wait(4999);
        const bool still = c.is(ModeKind::Boost);
        c.wait(1);
        check(boosting && still && c.is(ModeKind::Normal) && c.setting() == "normal",
              "a boost ends five seconds after the dust that began it");
    }
    {
        Target c;  // dust at 0 s and 2 s: normal at 5 s, nothing at 7 s
        c.send(ControllerEvent::Power);
        c.send(ControllerEvent::Start);
        c.send(ControllerEvent::Dust);
        c.wait(2000);
        c.send(ControllerEvent::Dust);
        c.wait(3000);
        const bool ended = c.is(ModeKind::Normal);
        c.wait(2000);
        check(ended && c.is(ModeKind::Normal), "a second dust does not lengthen the boost");
    }
    {
        Target c;  // an older expiry ends a boost begun again, early
        c.send(ControllerEvent::Power);
        c.send(ControllerEvent::Start);
        c.send(ControllerEvent::Dust);
        c.wait(1000);
        c.send(ControllerEvent::Start);
        c.wait(1000);
        c.send(ControllerEvent::Start);
        c.wait(1000);
        c.send(ControllerEvent::Dust);
        c.wait(1999);
        const bool boosting = c.is(ModeKind::Boost);
        c.wait(1);
        check(boosting && c.is(ModeKind::Normal), "an older expiry ends a renewed boost at 5 s");
    }
    {
        Target c;  // power off while boosting: the expiry finds no mode
        c.send(ControllerEvent::Power);
        c.send(ControllerEvent::Start);
        c.send(ControllerEvent::Dust);
        c.wait(1000);
        c.send(ControllerEvent::Power);
        c.wait(4000);
        check(c.off(), "an expiry after power-off changes nothing");
    }
    {
        Target c;  // an expiry applied at once leaves the pending one to change nothing
        c.send(ControllerEvent::Power);
        c.send(ControllerEvent::Start);
        c.send(ControllerEvent::Dust);
        c.send(ControllerEvent::BoostExpiry);
        const bool ended = c.is(ModeKind::Normal) && c.setting() == "normal";
        c.wait(5000);
        check(ended && c.is(ModeKind::Normal) && c.logic.expiries().pending() == 0,
              "timer-expired ends a boost; the pending expiry changes nothing");
    }
}

void goldenSample() {
    Target c;
    const auto snapshot = [&c] { return c.logic.snapshot(); };
    c.send(ControllerEvent::Power);
    check(c.is(ModeKind::Standby) && snapshot().dustSensorActive && snapshot().obstacleSensorActive,
          "power: standby, both sensors active");
    c.send(ControllerEvent::Start);
    check(c.is(ModeKind::Normal) && snapshot().motorMoving && snapshot().motorForward &&
              c.setting() == "normal",
          "start: normal cleaning, moving forward");
    c.send(ControllerEvent::Obstacle, 0, {true, false, false});
    check(snapshot().motorDirection == zelk::Direction::LEFT && snapshot().motorForward,
          "obstacle 1 0 0: left, forward");
    c.send(ControllerEvent::Obstacle, 0, {true, true, true});
    check(snapshot().motorDirection == zelk::Direction::LEFT && !snapshot().motorForward &&
              snapshot().motorMoving,
          "obstacle 1 1 1: back, still running");
    c.send(ControllerEvent::LowBattery);
    check(c.is(ModeKind::LowBattery) && !snapshot().motorMoving && c.setting() == "off",
          "low battery: stopped");
    c.send(ControllerEvent::BatterySetup, 5);
    c.send(ControllerEvent::Charge);
    check(c.is(ModeKind::Standby) && snapshot().charging && snapshot().batteryLevel == 15,
          "charge at 5 in low battery: 15, standby, still charging");
    for (int tick = 0; tick < 9; ++tick) {
        c.send(ControllerEvent::ChargingTick);
    }
    check(!snapshot().charging && snapshot().batteryLevel == 100,
          "charging ticks end charging at 100");
    c.send(ControllerEvent::BatterySetup, -5);
    check(snapshot().batteryLevel == 0, "battery -5 is clamped to 0");
    c.send(ControllerEvent::Power);
    check(c.off() && !snapshot().charging && c.setting() == "off", "power: off");
}

void storeAtCapacity() {
    Cleaner<2> c;
    c.send(ControllerEvent::Power);
    c.send(ControllerEvent::Start);
    c.send(ControllerEvent::Dust);
    c.send(ControllerEvent::Dust);  // the same millisecond: one entry, counted twice
    c.wait(1);
    c.send(ControllerEvent::Dust);
    const bool twoEntries = c.logic.expiries().entries() == 2 && c.logic.expiriesRefused() == 0;
    c.wait(1);
    c.send(ControllerEvent::Dust);  // a third millisecond: the store is full
    check(twoEntries && c.logic.expiriesRefused() == 1 && c.logic.expiries().pending() == 3,
          "a full expiry store refuses the arming and reports it");
}

// Instructions are counted on QEMU's virtual clock, which -icount shift=0 moves one
// nanosecond per instruction, through SysTick, which ticks far more slowly: a loop of a known
// number of instructions gives the ratio, and each event is timed over many runs, each from
// the same state, which averages the tick's coarseness away (every run of an event from one
// state executes the same instructions).
constexpr std::uint32_t CalibrationLoops = 100000;  // two instructions each
constexpr int Samples = 200;

std::uint32_t calibrationTicks() {
    const std::uint32_t start = zelk::board::tickCount();
    std::uint32_t count = CalibrationLoops;
    asm volatile("1: subs %0, %0, #1\n\tbne 1b" : "+r"(count) : : "cc");
    return zelk::board::ticksSince(start);
}

// The instructions of `event`, sent as `set` leaves a new controller.
template <typename SetUp>
std::uint64_t instructionsOf(std::uint32_t calibration, ControllerEvent event, SetUp&& set,
                             int level = 0, std::array<bool, 3> obstacle = {}) {
    std::uint64_t ticks = 0;
    for (int run = 0; run < Samples; ++run) {
        Target c;
        set(c);
        const std::uint32_t start = zelk::board::tickCount();
        c.send(event, level, obstacle);
        ticks += zelk::board::ticksSince(start);
    }
    // ticks * (instructions per tick) / samples, rounded.
    const std::uint64_t perTick = 2ULL * CalibrationLoops;
    const std::uint64_t scale = static_cast<std::uint64_t>(calibration) * Samples;
    return (ticks * perTick + scale / 2) / scale;
}

void eventCosts() {
    const std::uint32_t calibration = calibrationTicks();
    const auto cleaning = [](Target& c) {
        c.send(ControllerEvent::Power);
        c.send(ControllerEvent::Start);
    };
    const auto nearlyFull = [&cleaning](Target& c) {
        cleaning(c);
        for (std::size_t i = 0; i + 1 < StoreCapacity; ++i) {
            c.send(ControllerEvent::Dust);
            c.wait(1);
        }
    };
    const auto lowCharging = [](Target& c) {
        c.send(ControllerEvent::Power);
        c.send(ControllerEvent::LowBattery);
        c.send(ControllerEvent::BatterySetup, 0);
        c.send(ControllerEvent::Charge);
    };
    struct Row {
        std::string_view name;
        std::uint64_t instructions;
    };
    const Row rows[] = {
        {"power on", instructionsOf(calibration, ControllerEvent::Power, [](Target&) {})},
        {"power off", instructionsOf(calibration, ControllerEvent::Power, cleaning)},
        {"start", instructionsOf(calibration, ControllerEvent::Start, cleaning)},
        {"dust, arming into a nearly full store",
         instructionsOf(calibration, ControllerEvent::Dust, nearlyFull)},
        {"obstacle 1 1 1",
         instructionsOf(calibration, ControllerEvent::Obstacle, cleaning, 0, {true, true, true})},
        {"low battery", instructionsOf(calibration, ControllerEvent::LowBattery, cleaning)},
        {"charge, clearing low battery", instructionsOf(calibration, ControllerEvent::Charge,
                                                        [](Target& c) {
                                                            c.send(ControllerEvent::Power);
                                                            c.send(ControllerEvent::LowBattery);
                                                            c.send(ControllerEvent::BatterySetup,
                                                                   5);
                                                        })},
        {"charging tick", instructionsOf(calibration, ControllerEvent::ChargingTick, lowCharging)},
        {"battery set-up",
         instructionsOf(calibration, ControllerEvent::BatterySetup, cleaning, 50)},
        {"boost expiry", instructionsOf(calibration, ControllerEvent::BoostExpiry,
                                        [&cleaning](Target& c) {
                                            cleaning(c);
                                            c.send(ControllerEvent::Dust);
                                        })},
    };
    // Without -icount, QEMU's clock is the host's, and these figures mean nothing.
    zelk::board::write("instructions, under QEMU's -icount shift=0; calibration: ");
    zelk::board::writeNumber(calibration);
    zelk::board::write(" ticks for ");
    zelk::board::writeNumber(2ULL * CalibrationLoops);
    zelk::board::write(" instructions\n");
    for (const Row& row : rows) {
        zelk::board::write("instructions ");
        zelk::board::writeNumber(row.instructions);
        zelk::board::write(" ");
        zelk::board::write(row.name);
        zelk::board::write("\n");
    }
}

}  // namespace

int main() {
    zelk::board::write("zelk self-test\n");
    boostTimerExamples();
    goldenSample();
    storeAtCapacity();
    eventCosts();
    zelk::board::write("static RAM ");
    zelk::board::writeNumber(zelk::board::staticRam());
    zelk::board::write(" bytes, stack ");
    zelk::board::writeNumber(zelk::board::stackUsed());
    zelk::board::write(" bytes\n");
    zelk::board::write(failures == 0 ? "PASS\n" : "FAIL\n");
    return failures == 0 ? 0 : 1;
}
