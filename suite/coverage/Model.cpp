/*
 * Builds the display names and the stored ids of states and outcomes, looks up expect fields by
 * name, and spells out obstacle combinations using the simulator's words.
 */
#include "coverage/Model.hpp"

#include <ostream>

#include "Protocol.hpp"

namespace zelk::suite {

std::string State::name() const {
    std::string text(modeName());
    if (charging()) {
        text += " (charging)";
    }
    return text;
}

// Differs from name() only in the charging suffix: "+charging" here, " (charging)" there.
std::string State::id() const {
    std::string text(modeName());
    if (charging()) {
        text += "+charging";
    }
    return text;
}

std::string Outcome::name() const { return isIgnored() ? std::string("ignored") : state()->name(); }

std::string Outcome::id() const { return isIgnored() ? std::string("ignored") : state()->id(); }

std::optional<Field> Field::named(std::string_view name) {
    const sim::ExpectField* const found = sim::findExpectField(name);
    if (found == nullptr) {
        return std::nullopt;
    }
    // The field's index is the found entry's offset in the simulator's list, so findExpectField
    // must return a pointer into expectFields().
    return at(static_cast<std::size_t>(found - sim::expectFields().data()));
}

std::string Obstacle::name() const {
    // Flags are read in front, left, right order.
    const std::array<bool, 3> blocked = flags();
    return "front=" + std::string(sim::blockedClearWord(blocked[0])) +
           " left=" + std::string(sim::blockedClearWord(blocked[1])) +
           " right=" + std::string(sim::blockedClearWord(blocked[2]));
}

std::ostream& operator<<(std::ostream& out, State state) { return out << state.name(); }

std::ostream& operator<<(std::ostream& out, Outcome outcome) { return out << outcome.name(); }

}  // namespace zelk::suite
