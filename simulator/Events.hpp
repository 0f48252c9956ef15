#pragma once

// The controller's events: the one table of them. Each names the event as reports do
// ("charging tick"), the script word that sends it ("charge-tick") and the Controller call
// it makes. The script commands (Commands.cpp), zelk_suite's exploration of the state
// machine and its generated scripts all take them from here. Its order is ControllerEvent's,
// and a table of another length or order does not compile.

#include <array>
#include <cstddef>
#include <iterator>
#include <string_view>

#include <zelk/BatteryDriver.hpp>
#include <zelk/Controller.hpp>
#include <zelk/ControllerEvent.hpp>

namespace zelk::sim {

// The three obstacle flags (front, left, right; true = blocked) as one number, the
// "combination": bit 2 front, bit 1 left, bit 0 right.
inline constexpr int ObstacleCombinations = 8;
constexpr std::array<bool, 3> obstacleFlags(int combination) {
    return {(combination & 4) != 0, (combination & 2) != 0, (combination & 1) != 0};
}
constexpr int obstacleCombination(const std::array<bool, 3>& flags) {
    return (flags[0] ? 4 : 0) | (flags[1] ? 2 : 0) | (flags[2] ? 1 : 0);
}

// The battery levels a set-up can leave, and the one step a charge adds.
inline constexpr int LowestLevel = BatteryDriver::MinLevel;
inline constexpr int HighestLevel = BatteryDriver::MaxLevel;
inline constexpr int LevelCount = HighestLevel - LowestLevel + 1;

struct EventInfo {
    ControllerEvent event;
    std::string_view name;  // in reports
    std::string_view word;  // the script command that sends it
    // The Controller call of an event without an argument; null for one that takes one.
    void (Controller::*call)();
    // Sends the event with its argument: an obstacle's flag combination, a set-up's level;
    // ignored by the others.
    void (*send)(Controller& controller, int argument);
};

namespace detail {
template <void (Controller::*Call)()>
void sendPlain(Controller& controller, int /*argument*/) {
    (controller.*Call)();
}
inline void sendObstacle(Controller& controller, int combination) {
    const std::array<bool, 3> flags = obstacleFlags(combination);
    const bool blocked[3] = {flags[0], flags[1], flags[2]};
    controller.obstacleDetected(blocked);
}
inline void sendBatterySetUp(Controller& controller, int level) {
    controller.setBatteryLevel(level);
}
template <void (Controller::*Call)()>
constexpr EventInfo plain(ControllerEvent event, std::string_view name, std::string_view word) {
    return {event, name, word, Call, &sendPlain<Call>};
}
}  // namespace detail

inline constexpr EventInfo Events[] = {
    detail::plain<&Controller::powerButtonPressed>(ControllerEvent::Power, "power", "power"),
    detail::plain<&Controller::startButtonPressed>(ControllerEvent::Start, "start", "start"),
    detail::plain<&Controller::chargeBattery>(ControllerEvent::Charge, "charge", "charge"),
    detail::plain<&Controller::chargingTick>(ControllerEvent::ChargingTick, "charging tick",
                                             "charge-tick"),
    detail::plain<&Controller::stopCharging>(ControllerEvent::StopCharging, "stop charging",
                                             "stop-charge"),
    detail::plain<&Controller::lowBatteryDetected>(ControllerEvent::LowBattery, "low battery",
                                                   "low-battery"),
    detail::plain<&Controller::lowBatteryCleared>(ControllerEvent::LowBatteryCleared,
                                                  "low battery cleared", "clear-low-battery"),
    detail::plain<&Controller::dustDetected>(ControllerEvent::Dust, "dust", "dust"),
    {ControllerEvent::Obstacle, "obstacle", "obstacle", nullptr, &detail::sendObstacle},
    detail::plain<&Controller::timerExpiredNow>(ControllerEvent::BoostExpiry, "boost expiry",
                                                "timer-expired"),
    {ControllerEvent::BatterySetup, "battery set-up", "battery", nullptr,
     &detail::sendBatterySetUp},
};
static_assert(std::size(Events) == static_cast<std::size_t>(ControllerEventCount),
              "one entry per controller event");
static_assert(
    [] {
        for (std::size_t i = 0; i < std::size(Events); ++i) {
            if (static_cast<std::size_t>(Events[i].event) != i) {
                return false;
            }
        }
        return true;
    }(),
    "the entries in the order of ControllerEvent");

constexpr const EventInfo& eventInfo(ControllerEvent event) {
    return Events[static_cast<std::size_t>(event)];
}

}  // namespace zelk::sim
