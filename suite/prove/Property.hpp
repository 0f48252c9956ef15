#pragma once

// Property files (*.zelkprop): one property a line, each a name and a claim about every
// script that can be sent to a new controller.
//
//     NAME: never COND
//     NAME: always COND
//     NAME: after EVENT [when COND] then COND [within DURATION | for DURATION]
//
// A condition compares expect fields with the values the STATE line shows (FIELD=VALUE,
// FIELD!=VALUE, and <, <=, >, >= for the battery), joined by not, and, or (binding in that
// order) and parentheses. An event is a script command that the world sends, with its
// arguments; "obstacle" alone stands for any flags, "battery" alone for any level.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zelk/ControllerEvent.hpp>
#include <zelk/StateCode.hpp>

namespace zelk::suite::prove {

// A property file's name ends in it.
inline constexpr std::string_view PropertyFileExtension = ".zelkprop";

// One comparison of a field with a value.
struct Comparison {
    enum class Op : std::uint8_t { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };
    std::size_t field = 0;  // its place among the expect fields
    Op op = Op::Equal;
    std::string value;  // as written
    int number = 0;     // the battery's value, for every op on it
};

// A condition as a tree in one vector: each node names its children by their places.
struct Condition {
    enum class Kind : std::uint8_t { Compare, Not, And, Or };
    struct Node {
        Kind kind = Kind::Compare;
        Comparison comparison;  // Compare
        int left = -1;          // Not: the operand; And, Or: the left one
        int right = -1;         // And, Or
    };
    std::vector<Node> nodes;
    int root = -1;

    bool holds(const StateSnapshot& state) const;
    // The fields the condition reads, each once, in the order of the expect fields.
    std::vector<std::size_t> fields() const;
};

// An event as a property names it: the event, and its argument unless any will do.
struct EventPattern {
    ControllerEvent event = ControllerEvent::Power;
    std::optional<int> argument;  // an obstacle's flag combination, a set-up's level
    std::string text;             // as written, in one line: "obstacle 1 0 0"
};

struct Property {
    enum class Form : std::uint8_t { Never, Always, After, Within, For };
    std::string name;
    Form form = Form::Never;
    Condition condition;            // never, always; for the after forms, what follows "then"
    EventPattern event;             // the after forms
    std::optional<Condition> when;  // the after forms: what holds when the event is sent
    std::uint64_t duration = 0;     // within, for: in milliseconds
    std::string durationText;       // as written
    std::size_t line = 0;           // 1-based
    std::string text;               // the line, without its comment
    std::string conditionText;      // the condition, or what follows "then", as written
    std::string whenText;           // what follows "when", as written
};

// A mistake in a property file: where (1-based line and column) and what.
struct PropertyError {
    std::size_t line = 0;
    std::size_t column = 0;
    std::string message;
};

struct PropertyFile {
    std::vector<Property> properties;
    std::vector<PropertyError> errors;  // in the order of the lines
};

// Reads a property file's text. Every error is reported; a file with any checks nothing.
PropertyFile parseProperties(std::string_view text);

// "FILE:LINE:COLUMN: error: MESSAGE".
std::string errorLine(std::string_view path, const PropertyError& error);

}  // namespace zelk::suite::prove
