#pragma once

// The ids coverage speaks in, as types: a State of the controller (power, mode, charging),
// an Event (the controller's), an Outcome (the state an event left, or "ignored"), an expect
// Field and an obstacle flag combination; and arrays indexed by them. Their names come from
// the core (the mode names), the simulator (events and fields) and nowhere else. Each also
// has a stable id, the name a stored coverage file gives it: protocol words that never change
// (the STATE line's mode names, the script words, the expect fields).

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "Events.hpp"
#include "StateView.hpp"
#include <zelk/OperatingMode.hpp>
#include <zelk/tooling/ControllerObserver.hpp>

namespace zelk::suite {

using Event = ControllerEvent;
inline constexpr std::size_t EventCount = static_cast<std::size_t>(ControllerEventCount);

// Power, mode and charging: Off, Off (charging), StandbyMode, StandbyMode (charging), ...
class State {
public:
    static constexpr std::size_t Count = 2 + 2 * static_cast<std::size_t>(ModeKindCount);

    constexpr State() = default;
    constexpr explicit State(const ControllerState& state)
        : index_(
              static_cast<std::uint8_t>((state.power ? 2 + 2 * static_cast<int>(state.mode) : 0) +
                                        (state.charging ? 1 : 0))) {}
    // The state of index `index` (below Count).
    static constexpr State at(std::size_t index) {
        State state;
        state.index_ = static_cast<std::uint8_t>(index);
        return state;
    }

    constexpr std::size_t index() const { return index_; }
    constexpr bool power() const { return index_ >= 2; }
    constexpr bool charging() const { return (index_ & 1U) != 0; }
    // Standby while switched off, as the controller answers.
    constexpr ModeKind mode() const {
        return power() ? static_cast<ModeKind>(index_ / 2 - 1) : ModeKind::Standby;
    }
    // The same power and mode, without charging: the node of a state diagram.
    constexpr State withoutCharging() const { return at(index_ & ~std::size_t{1}); }
    // "Off" or a mode name: the STATE line's mode.
    constexpr std::string_view modeName() const {
        return power() ? zelk::modeName(mode()) : OffModeName;
    }
    // "StandbyMode (charging)".
    std::string name() const;
    // "StandbyMode+charging": what a coverage file names it.
    std::string id() const;

    constexpr bool operator==(const State&) const = default;
    constexpr bool operator<(const State& other) const { return index_ < other.index_; }

private:
    std::uint8_t index_ = 0;
};

// The state an event left, or Ignored where a guard dropped it.
class Outcome {
public:
    static constexpr std::size_t Count = State::Count + 1;

    constexpr Outcome() = default;
    constexpr explicit Outcome(State state) : index_(static_cast<std::uint8_t>(state.index())) {}
    static constexpr Outcome ignored() { return at(State::Count); }
    static constexpr Outcome at(std::size_t index) {
        Outcome outcome;
        outcome.index_ = static_cast<std::uint8_t>(index);
        return outcome;
    }

    constexpr std::size_t index() const { return index_; }
    constexpr bool isIgnored() const { return index_ == State::Count; }
    // The state it left; none for Ignored.
    constexpr std::optional<State> state() const {
        return isIgnored() ? std::nullopt : std::optional<State>(State::at(index_));
    }
    // A state's name, or "ignored"; also its id in a coverage file, with a state's id.
    std::string name() const;
    std::string id() const;

    constexpr bool operator==(const Outcome&) const = default;
    constexpr bool operator<(const Outcome& other) const { return index_ < other.index_; }

private:
    std::uint8_t index_ = 0;
};

// An expect field, by its place in the simulator's one list of them.
class Field {
public:
    static constexpr std::size_t Count = sim::ExpectFieldCount;
    // The field of the simulator's table entry `field`.
    static Field of(const sim::ExpectField& field) {
        return at(static_cast<std::size_t>(&field - sim::expectFields().data()));
    }
    static constexpr Field at(std::size_t index) {
        Field field;
        field.index_ = static_cast<std::uint8_t>(index);
        return field;
    }
    // The field written in any case, its alias included; none for an unknown name.
    static std::optional<Field> named(std::string_view name);
    constexpr std::size_t index() const { return index_; }
    // As the help text spells it: also its id.
    std::string_view name() const { return sim::expectFields()[index_].name; }
    constexpr bool operator==(const Field&) const = default;

private:
    std::uint8_t index_ = 0;
};

// The three obstacle flags as one combination (see sim::obstacleFlags).
class Obstacle {
public:
    static constexpr std::size_t Count = static_cast<std::size_t>(sim::ObstacleCombinations);
    static constexpr Obstacle at(std::size_t index) {
        Obstacle obstacle;
        obstacle.index_ = static_cast<std::uint8_t>(index);
        return obstacle;
    }
    static constexpr Obstacle of(const std::array<bool, 3>& flags) {
        return at(static_cast<std::size_t>(sim::obstacleCombination(flags)));
    }
    constexpr std::size_t index() const { return index_; }
    constexpr int combination() const { return index_; }
    constexpr std::array<bool, 3> flags() const { return sim::obstacleFlags(index_); }
    // "front=blocked left=clear right=clear".
    std::string name() const;
    constexpr bool operator==(const Obstacle&) const = default;

private:
    std::uint8_t index_ = 0;
};

// The index of an id in its arrays.
constexpr std::size_t indexOf(Event event) { return static_cast<std::size_t>(event); }
template <typename Id>
constexpr std::size_t indexOf(Id id) {
    return id.index();
}
template <typename Id>
inline constexpr std::size_t CountOf = Id::Count;
template <>
inline constexpr std::size_t CountOf<Event> = EventCount;

// Every id of a kind, in index order.
template <typename Id>
constexpr std::array<Id, CountOf<Id>> every() {
    std::array<Id, CountOf<Id>> ids{};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if constexpr (std::is_same_v<Id, Event>) {
            ids[i] = static_cast<Event>(i);
        } else {
            ids[i] = Id::at(i);
        }
    }
    return ids;
}

// A value for each id of a kind.
template <typename Id, typename T>
class ById {
public:
    constexpr T& operator[](Id id) { return values_[indexOf(id)]; }
    constexpr const T& operator[](Id id) const { return values_[indexOf(id)]; }
    constexpr auto begin() { return values_.begin(); }
    constexpr auto end() { return values_.end(); }
    constexpr auto begin() const { return values_.begin(); }
    constexpr auto end() const { return values_.end(); }
    constexpr void fill(const T& value) { values_.fill(value); }
    bool operator==(const ById&) const = default;

private:
    std::array<T, CountOf<Id>> values_{};
};

// A value for each (state, event) pair, and for each of its outcomes.
template <typename T>
using ByPair = ById<State, ById<Event, T>>;
template <typename T>
using ByOutcome = ByPair<ById<Outcome, T>>;

// Their names, for messages and test output.
std::ostream& operator<<(std::ostream& out, State state);
std::ostream& operator<<(std::ostream& out, Outcome outcome);

// An event's name in reports ("charging tick").
constexpr std::string_view eventName(Event event) { return sim::eventInfo(event).name; }

}  // namespace zelk::suite
