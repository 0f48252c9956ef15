#include "StateView.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ByteMasks.hpp"
#include "Protocol.hpp"
#include "WordIndex.hpp"

namespace zelk::sim {

std::string_view directionWord(Direction direction) {
    switch (direction) {
        case Direction::FRONT:
            return "FRONT";
        case Direction::LEFT:
            return "LEFT";
        case Direction::RIGHT:
            return "RIGHT";
        case Direction::BACK:
            return "BACK";
    }
    return "UNKNOWN";
}

namespace {

using namespace std::string_view_literals;

std::string_view numberText(int value, NumberBuffer& digits) {
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return {digits.data(), static_cast<std::size_t>(result.ptr - digits.data())};
}

using Snapshot = Controller::Snapshot;

// Spelled as the help text lists them, which is what an exact comparison settles at once;
// any letter case is accepted.
constexpr ExpectField Fields[] = {
    {"power", "", [](const Snapshot& s, NumberBuffer&) { return onOffWord(s.powerOn); }},
    {"charging", "", [](const Snapshot& s, NumberBuffer&) { return onOffWord(s.charging); }},
    {"battery", "",
     [](const Snapshot& s, NumberBuffer& d) { return numberText(s.batteryLevel, d); }},
    {"hasMode", "modePresent",
     [](const Snapshot& s, NumberBuffer&) { return boolWord(s.hasCurrentMode); }},
    {"mode", "", [](const Snapshot& s, NumberBuffer&) { return s.modeName; }},
    {"dustSensor", "",
     [](const Snapshot& s, NumberBuffer&) { return activeInactiveWord(s.dustSensorActive); }},
    {"obstacleSensor", "",
     [](const Snapshot& s, NumberBuffer&) { return activeInactiveWord(s.obstacleSensorActive); }},
    {"cleaner", "", [](const Snapshot& s, NumberBuffer&) { return onOffWord(s.cleanerCleaning); }},
    {"cleanerMode", "", [](const Snapshot& s, NumberBuffer&) { return s.cleanerMode; }},
    {"motor", "", [](const Snapshot& s, NumberBuffer&) { return motorWord(s.motorMoving); }},
    {"motorForward", "", [](const Snapshot& s, NumberBuffer&) { return boolWord(s.motorForward); }},
    {"motorDirection", "",
     [](const Snapshot& s, NumberBuffer&) { return directionWord(s.motorDirection); }, false},
};
static_assert(std::size(Fields) == ExpectFieldCount);

constexpr WordIndex<ExpectField, 32> FieldIndex = [] {
    WordIndex<ExpectField, 32> index;
    for (const ExpectField& field : Fields) {
        index.add(field.name, &field);
        index.add(field.alias, &field);  // nothing for an empty alias
    }
    return index;
}();
static_assert(FieldIndex.size() == ExpectFieldCount + 1, "every field and alias is in the index");

// " name=" for each field, made from the table when the program is built: the STATE line
// then appends two views a field, as it did when it was spelled out by hand.
struct FieldPrefix {
    std::array<char, 24> text{};
    std::size_t size = 0;
    constexpr std::string_view view() const { return {text.data(), size}; }
};
constexpr std::array<FieldPrefix, ExpectFieldCount> Prefixes = [] {
    std::array<FieldPrefix, ExpectFieldCount> prefixes{};
    for (std::size_t i = 0; i < ExpectFieldCount; ++i) {
        FieldPrefix& prefix = prefixes[i];
        prefix.text[prefix.size++] = ' ';
        for (const char ch : Fields[i].name) {
            prefix.text[prefix.size++] = ch;
        }
        prefix.text[prefix.size++] = '=';
    }
    return prefixes;
}();
static_assert(std::all_of(Fields, Fields + ExpectFieldCount,
                          [](const ExpectField& field) {
                              return field.name.size() + 2 <= FieldPrefix{}.text.size();
                          }),
              "every prefix fits its room");

// Appends the STATE line of `state`, and `padding` zero bytes after it: "STATE" and
// " name=value" for each field of the line, in the table's order. The string grows once: a
// run of many short scripts formats a line for each state each script meets.
void appendSnapshot(std::string& out, const Controller::Snapshot& state, std::size_t padding = 0) {
    // The line's parts, each a view of known length: its head, a prefix and a value for each
    // field it shows, its line feed. Each field has digits of its own, left unset until used.
    std::array<NumberBuffer, ExpectFieldCount> digits;
    std::array<std::string_view, 2 * ExpectFieldCount + 2> parts;
    std::size_t count = 0;
    parts[count++] = "STATE"sv;
    // Field by field at compile time: each field's text is then a direct call, inlined, and
    // a field the line does not show costs nothing.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        const auto add = [&]<std::size_t F>(std::integral_constant<std::size_t, F>) {
            if constexpr (Fields[F].inStateLine) {
                parts[count++] = Prefixes[F].view();
                parts[count++] = Fields[F].text(state, digits[F]);
            }
        };
        (add(std::integral_constant<std::size_t, I>{}), ...);
    }
    (std::make_index_sequence<ExpectFieldCount>{});
    parts[count++] = "\n"sv;
    std::size_t size = padding;
    for (std::size_t i = 0; i < count; ++i) {
        size += parts[i].size();
    }
    out.reserve(out.size() + size);
    for (std::size_t i = 0; i < count; ++i) {
        out.append(parts[i].data(), parts[i].size());
    }
    out.append(padding, '\0');
}

}  // namespace

void appendStatus(std::string& out, const Controller& controller) {
    // One snapshot: the line shows a single moment, never half of a boost expiry.
    appendSnapshot(out, controller.snapshot());
}

void appendStatusOf(std::string& out, std::uint64_t stateCode) {
    appendSnapshot(out, Controller::snapshotOf(stateCode));
}

PaddedView StateLineCache::line(const Controller& controller) {
    const std::uint64_t code = controller.stateCode();
    // Fibonacci hashing: the top bits of the product depend on every bit of the code.
    Entry& entry =
        entries_[static_cast<std::size_t>((code * 0x9E3779B97F4A7C15U) >> (64 - SlotBits))];
    if (entry.size == 0 || entry.code != code) {
        entry.code = code;
        entry.line.clear();
        appendSnapshot(entry.line, Controller::snapshotOf(code), ChunkSize);
        entry.size = entry.line.size() - ChunkSize;
    }
    return PaddedView::ofPaddedStorage({entry.line.data(), entry.size});
}

void printStatus(std::ostream& out, const Controller& controller) {
    std::string line;
    appendStatus(line, controller);
    out << line;
}

std::span<const ExpectField, ExpectFieldCount> expectFields() { return Fields; }

const ExpectField* findExpectField(std::string_view name) { return FieldIndex.find(name); }

std::optional<std::string_view> fieldText(const Controller& controller, std::string_view rawField,
                                          NumberBuffer& digits) {
    const ExpectField* const field = FieldIndex.find(rawField);
    if (field == nullptr) {
        return std::nullopt;
    }
    return field->text(controller.snapshot(), digits);
}

FieldReader::Read FieldReader::read(std::uint64_t code, std::string_view rawField,
                                    NumberBuffer& digits) {
    const ExpectField* const field = FieldIndex.find(rawField);
    if (field == nullptr) {
        return {};
    }
    if (code != code_) {
        code_ = code;
        snapshot_ = Controller::snapshotOf(code);
    }
    return {field, field->text(snapshot_, digits)};
}

std::string fieldValue(const Controller& controller, std::string_view rawField, bool& knownField) {
    NumberBuffer digits;
    const std::optional<std::string_view> text = fieldText(controller, rawField, digits);
    knownField = text.has_value();
    return std::string(text.value_or(std::string_view()));
}

bool valueMatches(std::string_view actual, std::string_view expected) {
    // Scripts mostly write a value as the transcript does: the exact comparison settles those.
    return actual == expected || equalsIgnoringCase(actual, expected);
}

}  // namespace zelk::sim
