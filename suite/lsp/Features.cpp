/*
 * Builds the language server's JSON answers for a script or property file: completion, hover, code
 * lenses, outline symbols, check and lint diagnostics, lint quick fixes, "# req:" header help, and
 * the lenses and errors of --prove. Most features start the same way: placeOf turns an editor
 * Position into a script line and byte column, and TokenScan splits that line, without its
 * comment, into tokens. The command table and the expect fields then decide what is offered, so a
 * new command or field shows up without an edit here. Field values are explored once and kept in a
 * function-local static. The lint functions run lintText over the whole text again on every call.
 */
#include "lsp/Features.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "Commands.hpp"
#include "Protocol.hpp"
#include "StateView.hpp"
#include "Tokenizer.hpp"
#include "coverage/Exploration.hpp"
#include "lint/Lint.hpp"
#include "run/Tags.hpp"

namespace zelk::suite::lsp {
namespace {

using nlohmann::json;

// LSP's kinds, as numbers.
constexpr int CompletionKeyword = 14;
constexpr int CompletionField = 5;
constexpr int CompletionValue = 12;
constexpr int CompletionReference = 18;
constexpr int SymbolString = 15;
// Goes into a diagnostic's "tags" array, not its severity.
constexpr int DiagnosticUnnecessary = 1;

// The tokens of a line up to a point, or around one: the first few, how many, and the one
// that holds a given byte.
class TokenScan {
public:
    // Only this many tokens are stored. operator[] gives an empty view past them, and completionAt
    // and hoverAt offer nothing for an argument at or past this index.
    static constexpr std::size_t Kept = 4;
    // splitInto fills *this as if it were a container, through clear and push_back, so the whole
    // scan happens here. offsetOf relies on every token being a view into line_.
    TokenScan(std::string_view line, std::size_t at) : line_(line), at_(at) {
        sim::splitInto(sim::stripCommentView(line), *this);
    }
    // For splitInto.
    void clear() { count_ = 0; }
    // Counts every token, even past Kept. The first token whose span [begin, begin + size] holds
    // at_ becomes the one under the cursor, end included. With "wait 5" and at_ 4, the blank after
    // "wait", the token is "wait"; with at_ 6 it is "5", at index 1.
    void push_back(std::string_view token) {
        if (count_ < Kept) {
            first_[count_] = token;
        }
        const std::size_t begin = offsetOf(token);
        if (!found_ && at_ >= begin && at_ <= begin + token.size()) {
            found_ = true;
            under_ = token;
            underIndex_ = count_;
        }
        ++count_;
    }

    // The number of tokens seen, which can exceed Kept.
    std::size_t size() const { return count_; }
    std::string_view operator[](std::size_t index) const {
        return index < std::min(count_, Kept) ? first_[index] : std::string_view();
    }
    bool found() const { return found_; }
    std::string_view under() const { return under_; }
    std::size_t underIndex() const { return underIndex_; }
    // Pointer subtraction, so only meaningful for views into the scanned line.
    std::size_t offsetOf(std::string_view token) const {
        return static_cast<std::size_t>(token.data() - line_.data());
    }

private:
    std::string_view line_;
    std::size_t at_;
    std::array<std::string_view, Kept> first_{};
    std::size_t count_ = 0;
    bool found_ = false;
    std::string_view under_;
    std::size_t underIndex_ = 0;
};

// Word `index` of a usage line ("expect <field> <value>"), or empty.
std::string_view usageWord(std::string_view usage, std::size_t index) {
    // For "expect <field> <value>", index 1 gives "<field>" and index 3 gives an empty view.
    std::vector<std::string_view> words;
    sim::splitInto(usage, words);
    return index < words.size() ? words[index] : std::string_view();
}

// Where a position falls in the script: its line, and the byte in that line.
struct Place {
    std::uint64_t line = 0;  // from 1; 0 in an empty text
    std::size_t column = 0;
    std::string_view text;  // the line
};
Place placeOf(const TextIndex& index, Position position) {
    const std::size_t offset = index.offsetOf(position);
    Place place;
    place.line = index.scriptLineAt(offset);
    if (place.line == 0) {
        return place;
    }
    place.text = index.scriptLine(place.line);
    place.column = offset - index.scriptLineStart(place.line);
    if (place.column > place.text.size()) {
        return {};  // past the line's end: on the empty line after the last
    }
    return place;
}

// The label is also the replacement text, so accepting an item overwrites the range in `edit`, the
// token being typed, with the label. An empty detail is left out.
json item(std::string_view label, int kind, std::string_view detail, const json& edit) {
    json entry = {{"label", label}, {"kind", kind}, {"textEdit", edit}};
    entry["textEdit"]["newText"] = label;
    if (!detail.empty()) {
        entry["detail"] = detail;
    }
    return entry;
}

// Markdown for a hover on a command word: its usage, its description and any alias.
std::string helpLine(const sim::Command& command) {
    std::string text = "`" + std::string(command.usage) + "` — " + std::string(command.description);
    if (!command.alias.empty()) {
        text += " (also `" + std::string(command.alias) + "`)";
    }
    return text;
}

// Lists at most MostListed values in fieldValues' order. With 20 values it shows the first 12,
// then " ... " and the 20th.
std::string fieldLine(const sim::ExpectField& field) {
    std::string text = "`expect " + std::string(field.name) + " <value>` — expect field";
    if (!field.alias.empty()) {
        text += " (also `" + std::string(field.alias) + "`)";
    }
    const std::vector<std::string>& values = fieldValues(Field::of(field));
    constexpr std::size_t MostListed = 12;
    text += "; its values: ";
    for (std::size_t i = 0; i < std::min(values.size(), MostListed); ++i) {
        text += (i == 0 ? "" : ", ") + values[i];
    }
    if (values.size() > MostListed) {
        text += " ... " + values.back();
    }
    return text;
}

// True only if the whole text parses as an int: "5ms" and "" are false, "-3" is true, and a value
// out of int's range is false.
bool numeric(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Gives 0 where parsing fails; it is only called on texts that numeric accepted.
int numberOf(std::string_view text) {
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

// Null for a JSON value that is not an object or lacks the key. Otherwise the pointer is into
// `object` and lives only as long as it does.
const json* member(const json& object, std::string_view key) {
    // Looked up in the object's own map: json's iterators carry a pointer that the optimizer
    // cannot prove set, and release builds treat that warning as an error.
    const auto* const members = object.get_ptr<const json::object_t*>();
    if (members == nullptr) {
        return nullptr;
    }
    const auto found = members->find(key);
    return found != members->end() ? &found->second : nullptr;
}

json toJson(const Position& position) {
    return {{"line", position.line}, {"character", position.character}};
}

json toJson(const Range& range) {
    return {{"start", toJson(range.start)}, {"end", toJson(range.end)}};
}

// Both members must be unsigned integers. A negative number, a float or a missing key gives
// nullopt. A value above the uint32 range is clamped to its maximum rather than refused.
std::optional<Position> positionFrom(const json& position) {
    const auto number = [&](const char* key) -> std::optional<std::uint32_t> {
        const json* const value = member(position, key);
        if (value == nullptr || !value->is_number_unsigned()) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(
            value->get<std::uint64_t>(), std::numeric_limits<std::uint32_t>::max()));
    };
    const std::optional<std::uint32_t> line = number("line");
    const std::optional<std::uint32_t> character = number("character");
    if (!line || !character) {
        return std::nullopt;
    }
    return Position{*line, *character};
}

// Initialized once, on the first call, under C++'s guarantee for function-local statics. A list
// whose every value is an int is sorted by value, so "10", "9", "2" becomes "2", "9", "10". Any
// other list keeps the order builtFieldTexts gave it.
const std::vector<std::string>& fieldValues(Field field) {
    // Explored once, when first asked for (some milliseconds), then kept: numbers by value.
    static const FieldTexts lists = [] {
        FieldTexts texts = builtFieldTexts();
        for (std::vector<std::string>& values : texts) {
            if (std::all_of(values.begin(), values.end(),
                            [](const std::string& value) { return numeric(value); })) {
                std::sort(values.begin(), values.end(),
                          [](const std::string& a, const std::string& b) {
                              return numberOf(a) < numberOf(b);
                          });
            }
        }
        return texts;
    }();
    return lists[field.index()];
}

// A too-large or failed script shows the check's own verdict. A passing one shows
// sim::resultLine's text, with ", as expected" added when the script is marked to expect failure.
std::string verdictText(const CheckedScript& check) {
    if (check.tooLarge) {
        return check.verdict;
    }
    if (!check.passed) {
        return check.verdict;  // "expected RESULT PASS, got RESULT FAIL"
    }
    return std::string(sim::resultLine(!check.resultPass)) +
           (check.expectFailure ? ", as expected" : "");
}

// Severity goes out as its enum's number. "code" and the unnecessary tag are added only when the
// diagnostic carries them.
json diagnosticsOf(const CheckedScript& check) {
    json list = json::array();
    for (const Diagnostic& diagnostic : check.diagnostics) {
        json entry = {{"range", toJson(diagnostic.range)},
                      {"severity", static_cast<int>(diagnostic.severity)},
                      {"source", "zelk_suite"},
                      {"message", diagnostic.message}};
        if (!diagnostic.code.empty()) {
            entry["code"] = diagnostic.code;
        }
        if (diagnostic.unnecessary) {
            entry["tags"] = json::array({DiagnosticUnnecessary});
        }
        list.push_back(std::move(entry));
    }
    return list;
}

namespace {

// The script line of `warning` and the range of its words.
Range lintRange(const TextIndex& index, const LintWarning& warning) {
    // Column and end are clamped to the line's size. On a 10-byte line, column 8 with length 5
    // gives bytes [start + 8, start + 10), and a column past the end gives an empty range at the
    // line's end.
    const std::size_t start = index.scriptLineStart(warning.line);
    const std::size_t size = index.scriptLine(warning.line).size();
    const std::size_t begin = start + std::min(warning.column, size);
    return index.rangeOf(begin, start + std::min(warning.column + warning.length, size));
}

// Always a warning whatever the check. Its code is the check's name, which is also what the
// disable comment in lintActionsOf names.
json lintDiagnostic(const TextIndex& index, const LintWarning& warning) {
    return {{"range", toJson(lintRange(index, warning))},
            {"severity", static_cast<int>(Severity::Warning)},
            {"source", "zelk_suite"},
            {"code", std::string(warning.check)},
            {"message", warning.message}};
}

}  // namespace

// Lints the index's whole text afresh on each call; nothing is cached.
json lintDiagnosticsOf(const TextIndex& index) {
    json list = json::array();
    for (const LintWarning& warning : lintText(index.text())) {
        list.push_back(lintDiagnostic(index, warning));
    }
    return list;
}

// For each warning on a script line touched by `range`, offers up to two quick fixes. The first is
// the warning's own rewrite, when it has one; the second appends a disable comment for that check
// to the line.
json lintActionsOf(const TextIndex& index, const std::string& uri, Range range) {
    json actions = json::array();
    // The range's endpoints become script lines; a warning is kept if its line lies between them,
    // both included.
    const std::uint64_t first = index.scriptLineAt(index.offsetOf(range.start));
    const std::uint64_t last = index.scriptLineAt(index.offsetOf(range.end));
    const auto action = [&uri](std::string title, const json& diagnostic, Range where,
                               std::string text) {
        json edit = {{"range", toJson(where)}, {"newText", std::move(text)}};
        return json{{"title", std::move(title)},
                    {"kind", "quickfix"},
                    {"diagnostics", json::array({diagnostic})},
                    {"edit", {{"changes", {{uri, json::array({std::move(edit)})}}}}}};
    };
    for (const LintWarning& warning : lintText(index.text())) {
        if (warning.line < first || warning.line > last) {
            continue;
        }
        const json diagnostic = lintDiagnostic(index, warning);
        const std::size_t start = index.scriptLineStart(warning.line);
        // The edit's column is relative to the line, so the line's start offset is added to place
        // it in the text.
        if (warning.edit) {
            actions.push_back(
                action(warning.edit->title, diagnostic,
                       index.rangeOf(start + warning.edit->column,
                                     start + warning.edit->column + warning.edit->length),
                       warning.edit->text));
        }
        if (warning.check == "unknown-check") {
            continue;
        }
        // At the end of the line, before a CR of a CR LF line end.
        std::string_view line = index.scriptLine(warning.line);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // An empty range, so the comment is inserted rather than replacing anything. For "wait
        // 5\r" it goes right after "5".
        const std::size_t end = start + line.size();
        actions.push_back(action("Disable " + std::string(warning.check) + " for this line",
                                 diagnostic, index.rangeOf(end, end),
                                 " # zelk: disable=" + std::string(warning.check)));
    }
    return actions;
}

// Works from the text before the cursor only. The number of tokens before the cursor decides which
// usage word is being filled, and the item replaces the token being typed. For "expect po|", the
// argument is 1, usage word 1 is the field placeholder, and the fields replace bytes 7 to 9.
json completionAt(const TextIndex& index, Position position) {
    json items = json::array();
    const Place place = placeOf(index, position);
    const std::string_view before = place.text.substr(0, place.column);
    if (before.find('#') != std::string_view::npos) {
        return items;  // in a comment
    }
    // The cursor is the end of `before`, so a token ending right at the cursor is the one under
    // it.
    const TokenScan tokens(before, before.size());
    // The token being typed, if the cursor ends one; it is what the item replaces.
    const bool typing = !before.empty() && !sim::isBlank(before.back());
    // When the cursor ends a token, that token is the argument being typed. When it follows a
    // blank, the next argument is.
    const std::size_t argument = typing ? tokens.size() - 1 : tokens.size();
    const std::size_t typedFrom = typing ? tokens.offsetOf(tokens.under()) : before.size();
    const std::size_t lineStart = index.scriptLineStart(place.line);
    const json edit = {
        {"range", toJson(index.rangeOf(lineStart + typedFrom, lineStart + before.size()))}};
    if (argument == 0) {
        for (const sim::Command& command : sim::commandTable()) {
            items.push_back(item(command.word, CompletionKeyword, command.usage, edit));
            if (!command.alias.empty()) {
                items.push_back(item(
                    command.alias, CompletionKeyword,
                    std::string(command.usage) + " (alias of " + std::string(command.word) + ")",
                    edit));
            }
        }
        return items;
    }
    // Arguments past the stored tokens cannot be looked up, since tokens[argument - 1] would be
    // empty, so nothing is offered for them.
    const sim::Command* const command = sim::findCommand(tokens[0], true);
    if (command == nullptr || argument >= TokenScan::Kept) {
        return items;
    }
    const std::string_view placeholder = usageWord(command->usage, argument);
    if (placeholder == sim::FieldPlaceholder) {
        for (const sim::ExpectField& field : sim::expectFields()) {
            items.push_back(item(field.name, CompletionField, "expect field", edit));
            if (!field.alias.empty()) {
                items.push_back(item(field.alias, CompletionField,
                                     "alias of " + std::string(field.name), edit));
            }
        }
    } else if (placeholder == sim::ValuePlaceholder &&
               usageWord(command->usage, argument - 1) == sim::FieldPlaceholder) {
        // Value completion needs the field just before it. An unknown field name there offers
        // nothing.
        const sim::ExpectField* const field = sim::findExpectField(tokens[argument - 1]);
        if (field == nullptr) {
            return items;
        }
        const std::vector<std::string>& values = fieldValues(Field::of(*field));
        for (std::size_t i = 0; i < values.size(); ++i) {
            json value = item(values[i], CompletionValue, field->name, edit);
            // Kept in this order, not the client's alphabetical one (10 before 9).
            const std::string rank = std::to_string(i);
            // Zero-padded to eight digits, so item 9 sorts as "00000009" before item 10's
            // "00000010", and text order matches fieldValues' order.
            value["sortText"] = std::string(8 - std::min<std::size_t>(rank.size(), 8), '0') + rank;
            items.push_back(std::move(value));
        }
    }
    return items;
}

namespace {

// Where a "# req:" header line's list begins: the byte after its colon; none when the line is
// not one, or comes after the script's first command.
std::optional<std::size_t> requirementListStart(const TextIndex& index, std::uint64_t line) {
    // Every earlier line is scanned. A line whose first non-blank byte is not '#' is a command,
    // and a "# req:" line after it is not a header. Blank and comment lines keep the header open.
    for (std::uint64_t earlier = 1; earlier < line; ++earlier) {
        const std::string_view text = index.scriptLine(earlier);
        const std::size_t first = text.find_first_not_of(" \t\r");
        if (first != std::string_view::npos && text[first] != '#') {
            return std::nullopt;  // a command: the header has ended
        }
    }
    const std::string_view text = index.scriptLine(line);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    ScriptTags probe;
    readTagLine(std::string(text.substr(0, colon + 1)) + " x", probe);
    if (probe.requirements.empty()) {
        return std::nullopt;
    }
    return colon + 1;
}

// The ID around byte `column` of a list: from the comma or colon before it to the one after,
// its blanks left out.
struct ListWord {
    std::size_t begin = 0;
    std::size_t end = 0;
};
// In "# req: A1, B2" with the list starting at 6 and column 12, the search finds the comma at 9.
// Begin skips the blank to 11, and end runs to the line's end at 13, giving "B2". With the cursor
// on the comma at 9, the word found is "A1". Begin never moves past the cursor, and end never
// falls below begin.
ListWord listWordAt(std::string_view text, std::size_t listStart, std::size_t column) {
    std::size_t begin = text.rfind(',', column == 0 ? 0 : column - 1);
    begin = begin == std::string_view::npos || begin < listStart ? listStart : begin + 1;
    while (begin < column && (text[begin] == ' ' || text[begin] == '\t')) {
        ++begin;
    }
    std::size_t end = text.find(',', column);
    end = end == std::string_view::npos ? text.size() : end;
    while (end > begin &&
           (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) {
        --end;
    }
    return {begin, std::max(begin, end)};
}

// The cursor in the list of a "# req:" header line: its line and the ID around it.
struct ListPlace {
    Place place;
    ListWord word;
};
// Nothing when there is no line, the line is not a header, or the cursor is before the list's
// first byte.
std::optional<ListPlace> requirementListAt(const TextIndex& index, Position position) {
    const Place place = placeOf(index, position);
    if (place.line == 0) {
        return std::nullopt;
    }
    const std::optional<std::size_t> start = requirementListStart(index, place.line);
    if (!start || place.column < *start) {
        return std::nullopt;
    }
    return ListPlace{place, listWordAt(place.text, *start, place.column)};
}

}  // namespace

// Nullopt means the cursor is not in a header's list. Every requirement is offered unfiltered. The
// range runs from the word's start to the cursor, so any bytes after the cursor in the same ID are
// kept.
std::optional<json> requirementCompletionAt(const TextIndex& index, Position position,
                                            const RequirementList& list) {
    const std::optional<ListPlace> at = requirementListAt(index, position);
    if (!at) {
        return std::nullopt;
    }
    const Place& place = at->place;
    const ListWord& word = at->word;
    const std::size_t lineStart = index.scriptLineStart(place.line);
    const json edit = {
        {"range", toJson(index.rangeOf(lineStart + word.begin,
                                       lineStart + std::max(word.begin, place.column)))}};
    json items = json::array();
    for (const Requirement& requirement : list.items) {
        items.push_back(item(requirement.id, CompletionReference, requirement.title, edit));
    }
    return items;
}

// An empty word, such as the cursor between a comma and a blank, gives no hover. An ID not in the
// list says which list file was searched.
std::optional<json> requirementHoverAt(const TextIndex& index, Position position,
                                       const RequirementList& list) {
    const std::optional<ListPlace> at = requirementListAt(index, position);
    if (!at || at->word.begin == at->word.end) {
        return std::nullopt;
    }
    const Place& place = at->place;
    const ListWord& word = at->word;
    const std::string_view id = place.text.substr(word.begin, word.end - word.begin);
    std::string text;
    if (const Requirement* requirement = list.find(id)) {
        text = "**" + requirement->id + "** " + requirement->title;
        if (!requirement->text.empty()) {
            text += "\n\n" + requirement->text;
        }
    } else {
        text = "**" + std::string(id) + "** is not in " + list.path;
    }
    const std::size_t lineStart = index.scriptLineStart(place.line);
    return json{{"contents", {{"kind", "markdown"}, {"value", text}}},
                {"range", toJson(index.rangeOf(lineStart + word.begin, lineStart + word.end))}};
}

// Scans the whole line with the cursor's column. Help is given for the command word, or for a
// field in a field argument within the first Kept tokens. If the line ran, the state after it is
// added. The range is the token under the cursor, or the first token when the cursor is on none.
json hoverAt(const TextIndex& index, const CheckedScript& check, Position position) {
    const Place place = placeOf(index, position);
    if (place.line == 0) {
        return nullptr;
    }
    const TokenScan tokens(place.text, place.column);
    // A blank or comment-only line gets no hover, even when the state after it is known.
    if (tokens.size() == 0) {
        return nullptr;
    }
    std::string text;
    const sim::Command* const command = sim::findCommand(tokens[0], true);
    std::size_t begin = tokens.offsetOf(tokens[0]);
    std::size_t end = begin + tokens[0].size();
    if (tokens.found()) {
        begin = tokens.offsetOf(tokens.under());
        end = begin + tokens.under().size();
        if (tokens.underIndex() == 0 && command != nullptr) {
            text = helpLine(*command);
        } else if (command != nullptr && tokens.underIndex() < TokenScan::Kept &&
                   usageWord(command->usage, tokens.underIndex()) == sim::FieldPlaceholder) {
            if (const sim::ExpectField* field = sim::findExpectField(tokens.under())) {
                text = fieldLine(*field);
            }
        }
    }
    // State is shown only for lines the check ran, up to lastRunLine, and never for a script too
    // large to check.
    if (!check.tooLarge && place.line <= check.lastRunLine) {
        std::string state;
        sim::appendStatusOf(state, check.stateAfter(place.line));
        if (!text.empty()) {
            text += "\n\n";
        }
        text += "After line " + std::to_string(place.line) + ":\n```\n" + state + "```";
    }
    if (text.empty()) {
        return nullptr;
    }
    const std::size_t lineStart = index.scriptLineStart(place.line);
    return {{"contents", {{"kind", "markdown"}, {"value", text}}},
            {"range", toJson(index.rangeOf(lineStart + begin, lineStart + end))}};
}

// The first lens sits at the very start of the text and runs the script. Each later lens sits at a
// line's start and summarizes that line's events, carrying only a title with no command to run.
json codeLensesOf(const TextIndex& index, const CheckedScript& check, std::string_view uri) {
    json lenses = json::array();
    lenses.push_back({{"range", toJson(index.rangeOf(0, 0))},
                      {"command",
                       {{"title", "▶ Run: " + verdictText(check)},
                        {"command", RunCommand},
                        {"arguments", json::array({uri})}}}});
    constexpr std::size_t MostShown = 3;
    // Each pass takes the events eventsOf gives for one line and continues after them, so the
    // events of a line are expected to sit together.
    for (std::size_t at = 0; at < check.events.size();) {
        const std::uint64_t line = check.events[at].line;
        const auto [first, last] = check.eventsOf(line);
        // The distinct outcomes of the line, in the order met, with how often.
        struct Seen {
            const LineEvent* event;
            std::size_t times;
        };
        std::vector<Seen> seen;
        for (std::size_t i = first; i < last; ++i) {
            const LineEvent& event = check.events[i];
            // Two events count as the same when before-state, event and outcome all match. Seen
            // keeps pointers into check.events, valid while `check` is.
            const auto same = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) {
                return s.event->before == event.before && s.event->event == event.event &&
                       s.event->outcome == event.outcome;
            });
            if (same != seen.end()) {
                ++same->times;
            } else {
                seen.push_back({&event, 1});
            }
        }
        std::string title;
        // With five distinct outcomes, three are written, then "; and 2 more".
        for (std::size_t i = 0; i < std::min(seen.size(), MostShown); ++i) {
            const LineEvent& event = *seen[i].event;
            if (i > 0) {
                title += "; ";
            }
            title += event.before.name();
            title += ", ";
            title += eventName(event.event);
            title += " -> ";
            title += event.outcome.name();
            if (seen[i].times > 1) {
                title += " (" + std::to_string(seen[i].times) + " times)";
            }
        }
        if (seen.size() > MostShown) {
            title += "; and " + std::to_string(seen.size() - MostShown) + " more";
        }
        const std::size_t start = index.scriptLineStart(line);
        lenses.push_back({{"range", toJson(index.rangeOf(start, start))},
                          {"command", {{"title", title}, {"command", ""}}}});
        at = last;
    }
    return lenses;
}

// A line starting with "##" after its blanks is a heading, with as many levels as it has leading
// '#'. Each heading ends where the next heading of its level or higher begins. "## A", "### B",
// "## C" gives A holding B, then C at the top.
json documentSymbolsOf(const TextIndex& index) {
    struct Heading {
        std::size_t level;
        std::uint64_t line;
        std::string name;
        json children = json::array();
    };
    json top = json::array();
    std::vector<Heading> open;  // the headings that enclose the line being read
    // Closes the innermost open heading: its range ends where line `next` begins.
    const auto close = [&](std::uint64_t next) {
        Heading heading = std::move(open.back());
        open.pop_back();
        const std::size_t start = index.scriptLineStart(heading.line);
        std::size_t end = index.scriptLineStart(next);
        if (next <= index.scriptLineCount()) {
            end = std::max(start, end - 1);  // before the line break
        }
        const std::size_t lineEnd = start + index.scriptLine(heading.line).size();
        json symbol = {{"name", heading.name},
                       {"kind", SymbolString},
                       {"range", toJson(index.rangeOf(start, end))},
                       {"selectionRange", toJson(index.rangeOf(start, lineEnd))},
                       {"children", std::move(heading.children)}};
        (open.empty() ? top : open.back().children).push_back(std::move(symbol));
    };
    for (std::uint64_t line = 1; line <= index.scriptLineCount(); ++line) {
        std::string_view text = index.scriptLine(line);
        text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
        if (!text.starts_with("##")) {
            continue;
        }
        // At least 2 here. A line made only of '#' gives the text's whole size.
        const std::size_t level = std::min(text.find_first_not_of('#'), text.size());
        std::string_view name = text.substr(level);
        name.remove_prefix(std::min(name.find_first_not_of(" \t"), name.size()));
        // A name of blanks alone gives npos + 1, which wraps to 0, so the name is empty and the
        // hashes stand in for it.
        name = name.substr(0, name.find_last_not_of(" \t\r") + 1);
        // A heading closes every open heading of its own level or deeper, so it becomes a sibling
        // of an equal heading and a child of a shallower one.
        while (!open.empty() && open.back().level >= level) {
            close(line);
        }
        open.push_back(
            {level, line, name.empty() ? std::string(text.substr(0, level)) : std::string(name)});
    }
    while (!open.empty()) {
        close(index.scriptLineCount() + 1);
    }
    return top;
}

}  // namespace zelk::suite::lsp

namespace zelk::suite::lsp {

// error.column is 1-based. A column past the line's end, or 0, which wraps, is clamped to the
// line's end. The range then runs to the next blank, covering the word the error points at.
// Severity 1 is LSP's error.
json propertyDiagnosticsOf(const TextIndex& index, const prove::ProvedText& proved) {
    json diagnostics = json::array();
    for (const prove::PropertyError& error : proved.file.errors) {
        const std::size_t lineStart = index.scriptLineStart(error.line);
        const std::string_view line = index.scriptLine(error.line);
        const std::size_t column = std::min(error.column - 1, line.size());
        // The word the error points at, or the line's end.
        std::size_t end = column;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') {
            ++end;
        }
        diagnostics.push_back(
            {{"range", toJson(index.rangeOf(lineStart + column, lineStart + end))},
             {"severity", 1},
             {"source", "zelk_suite --prove"},
             {"message", error.message}});
    }
    return diagnostics;
}

// verdicts[i] is read as the verdict of properties[i], so there must be no more verdicts than
// properties. A violated verdict must carry its counterexample, which is dereferenced here. Its
// lens passes the property's name and a script built from the counterexample to
// ShowCounterexampleCommand.
json propertyLensesOf(const TextIndex& index, const prove::ProvedText& proved) {
    json lenses = json::array();
    for (std::size_t i = 0; i < proved.verdicts.size(); ++i) {
        const prove::Property& property = proved.file.properties[i];
        const prove::Verdict& verdict = proved.verdicts[i];
        const std::size_t start = index.scriptLineStart(property.line);
        const Range range = index.rangeOf(start, start + index.scriptLine(property.line).size());
        json command;
        switch (verdict.kind) {
            case prove::Verdict::Kind::Proved:
                command = {{"title", "proved (" + std::to_string(verdict.states) + " states)"},
                           {"command", ""}};
                break;
            case prove::Verdict::Kind::Bounded:
                command = {{"title", "undecided: holds for every script of up to " +
                                         std::to_string(verdict.bound) + " commands"},
                           {"command", ""}};
                break;
            case prove::Verdict::Kind::Violated: {
                const prove::Counterexample& found = *verdict.counterexample;
                const std::size_t k = found.commands.size();
                command = {
                    {"title",
                     "violated in " + std::to_string(k) + (k == 1 ? " command" : " commands")},
                    {"command", ShowCounterexampleCommand},
                    {"arguments",
                     json::array({{{"name", property.name},
                                   {"script", prove::counterexampleScript(property, found)}}})}};
                break;
            }
        }
        lenses.push_back({{"range", toJson(range)}, {"command", std::move(command)}});
    }
    return lenses;
}

}  // namespace zelk::suite::lsp
