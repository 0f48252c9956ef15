/*
 * Turns a property file into Property values and evaluates their conditions. parseProperties cuts
 * the text at line feeds, drops everything from '#' on and blank lines, and gives each line to a
 * LineParser, which tokenizes it and reads it by recursive descent; names must be unique across
 * the file. A Condition is a flat node vector in which each node names its operands by index, and
 * every operand is added before the node that joins them, the order Condition::holds relies on. A
 * line reports at most its first error, with a 1-based line and column.
 */
#include "prove/Property.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "AsciiCase.hpp"
#include "Commands.hpp"
#include "Events.hpp"
#include "StateView.hpp"
#include "TokenParsers.hpp"
#include "coverage/Exploration.hpp"

namespace zelk::suite::prove {
namespace {

// A byte that is no word, operator, colon or parenthesis becomes a one-byte token of kind End, the
// same kind as the sentinel that closes every line.
struct Token {
    enum class Kind : std::uint8_t { Word, Colon, Open, Close, Op, End };
    Kind kind = Kind::End;
    std::string_view text;
    std::size_t column = 0;  // 1-based
};

// '-' and '.' are word bytes, so charge-tick and 4999ms each read as one Word.
bool isWordByte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.';
}

std::vector<Token> tokenize(std::string_view line) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        const std::size_t column = i + 1;
        // CR is skipped like a blank, so a line from a CR LF file tokenizes the same.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (isWordByte(c)) {
            const std::size_t start = i;
            while (i < line.size() && isWordByte(line[i])) {
                ++i;
            }
            tokens.push_back({Token::Kind::Word, line.substr(start, i - start), column});
        } else if (c == '!' || c == '<' || c == '>' || c == '=') {
            // Only !=, <= and >= take two bytes. "==" reads as two "=" tokens, and a lone "!"
            // stays an Op that comparison refuses.
            const bool two = i + 1 < line.size() && line[i + 1] == '=' && c != '=';
            tokens.push_back({Token::Kind::Op, line.substr(i, two ? 2 : 1), column});
            i += two ? 2 : 1;
        } else {
            const Token::Kind kind = c == ':'   ? Token::Kind::Colon
                                     : c == '(' ? Token::Kind::Open
                                     : c == ')' ? Token::Kind::Close
                                                : Token::Kind::End;
            tokens.push_back({kind, line.substr(i, 1), column});
            ++i;
        }
    }
    // The sentinel sits one column past the last byte, so peek never leaves the vector and an
    // error at the end of the line points just after it.
    tokens.push_back({Token::Kind::End, {}, line.size() + 1});
    return tokens;
}

bool isKeyword(const Token& token, std::string_view keyword) {
    // Keywords match in any case: NOT, And and THEN work like the lower-case forms.
    return token.kind == Token::Kind::Word && sim::equalsIgnoringCase(token.text, keyword);
}

// "a, b, c or d".
std::string listOf(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += i + 1 == items.size() ? " or " : ", ";
        }
        out += items[i];
    }
    return out;
}

// Each grammar method returns the index of the node it added, or -1 after calling fail. The -1
// travels up through every caller, and only the first failure's message is kept.
class LineParser {
public:
    LineParser(std::string_view line, std::size_t lineNo)
        : tokens_(tokenize(line)), text_(line), line_(lineNo) {}

    std::optional<Property> parse(std::vector<PropertyError>& errors);

private:
    const Token& peek() const { return tokens_[at_]; }
    // The cursor never moves past the final End token, so reading on at the end keeps returning
    // it.
    const Token& next() { return tokens_[at_ < tokens_.size() - 1 ? at_++ : at_]; }
    // Returns false so the bool helpers can end with return fail(...).
    bool fail(const Token& where, std::string message) {
        if (!error_) {
            error_ = PropertyError{line_, where.column, std::move(message)};
        }
        return false;
    }
    // Operands joined by `keyword` (left to right) into nodes of `kind`.
    int joined(Condition& into, std::string_view keyword, Condition::Kind kind,
               int (LineParser::*operand)(Condition&));
    int condition(Condition& into);
    int conjunction(Condition& into);
    int negation(Condition& into);
    int comparison(Condition& into);
    bool event(EventPattern& into);

    // The condition that starts here, parsed into `into`, and its text.
    void conditionWithText(Condition& into, std::string& text) {
        // Columns are 1-based, so column - 1 is a byte offset. The text runs up to the token after
        // the condition and is empty if the condition took no token.
        const std::size_t start = peek().column - 1;
        into.root = condition(into);
        const std::size_t end = peek().column - 1;
        text = std::string(text_.substr(start, end > start ? end - start : 0));
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
            text.pop_back();
        }
    }

    std::vector<Token> tokens_;
    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t line_;
    std::optional<PropertyError> error_;
};

int add(Condition& into, Condition::Node node) {
    into.nodes.push_back(std::move(node));
    return static_cast<int>(into.nodes.size() - 1);
}

// Left-associative: a or b or c becomes Or(Or(a, b), c). condition calls this with or over
// conjunction, which calls it with and over negation, so and binds tighter than or, and not and
// parentheses bind tighter still.
int LineParser::joined(Condition& into, std::string_view keyword, Condition::Kind kind,
                       int (LineParser::*operand)(Condition&)) {
    int left = (this->*operand)(into);
    while (left >= 0 && isKeyword(peek(), keyword)) {
        next();
        const int right = (this->*operand)(into);
        if (right < 0) {
            return -1;
        }
        left = add(into, {kind, {}, left, right});
    }
    return left;
}

int LineParser::condition(Condition& into) {
    return joined(into, "or", Condition::Kind::Or, &LineParser::conjunction);
}

int LineParser::conjunction(Condition& into) {
    return joined(into, "and", Condition::Kind::And, &LineParser::negation);
}

int LineParser::negation(Condition& into) {
    // not recurses into negation, so "not not x" stacks two Not nodes over x.
    if (isKeyword(peek(), "not")) {
        next();
        const int operand = negation(into);
        return operand < 0 ? -1 : add(into, {Condition::Kind::Not, {}, operand, -1});
    }
    if (peek().kind == Token::Kind::Open) {
        const Token& open = next();
        // A parenthesis holds a whole condition, or included; no node marks the group, and its
        // inner root stands for it.
        const int inner = condition(into);
        if (inner < 0) {
            return -1;
        }
        if (peek().kind != Token::Kind::Close) {
            // The error points at the opening parenthesis, not at where the close was expected.
            fail(open, "this parenthesis is not closed");
            return -1;
        }
        next();
        return inner;
    }
    return comparison(into);
}

int LineParser::comparison(Condition& into) {
    const Token& fieldToken = peek();
    if (fieldToken.kind != Token::Kind::Word) {
        fail(fieldToken, fieldToken.kind == Token::Kind::End ? "a condition is missing here"
                                                             : "a field name is expected here");
        return -1;
    }
    next();
    const sim::ExpectField* field = sim::findExpectField(fieldToken.text);
    if (field == nullptr) {
        std::vector<std::string> names;
        for (const sim::ExpectField& known : sim::expectFields()) {
            names.emplace_back(known.name);
        }
        fail(fieldToken, "unknown field '" + std::string(fieldToken.text) + "': the fields are " +
                             listOf(names));
        return -1;
    }
    const Token& opToken = peek();
    // Written as mode==x, the second '=' is met below as the value token and fails with 'a value
    // is expected'.
    if (opToken.kind != Token::Kind::Op || opToken.text == "!") {
        fail(opToken, "a comparison (=, !=, <, <=, >, >=) is expected after '" +
                          std::string(fieldToken.text) + "'");
        return -1;
    }
    next();
    const Token& valueToken = peek();
    if (valueToken.kind != Token::Kind::Word) {
        fail(valueToken, "a value is expected after '" + std::string(fieldToken.text) +
                             std::string(opToken.text) + "'");
        return -1;
    }
    next();
    Comparison made;
    // The field is stored as its offset from the start of expectFields(), the index that holds and
    // builtFieldTexts use.
    made.field = static_cast<std::size_t>(field - sim::expectFields().data());
    made.value = std::string(valueToken.text);
    using Op = Comparison::Op;
    const std::string_view op = opToken.text;
    made.op = op == "="    ? Op::Equal
              : op == "!=" ? Op::NotEqual
              : op == "<"  ? Op::Less
              : op == "<=" ? Op::LessEqual
              : op == ">"  ? Op::Greater
                           : Op::GreaterEqual;
    const bool ordering = made.op != Op::Equal && made.op != Op::NotEqual;
    const bool isBattery = field->name == "battery";
    const std::string written = std::string(fieldToken.text) + std::string(op) + made.value;
    // Orderings are for battery alone; for any other field only = and != reach the texts check.
    if (ordering && !isBattery) {
        fail(opToken, written + ": only battery compares with " + std::string(op) +
                          "; other fields take = and !=");
        return -1;
    }
    if (isBattery) {
        if (!sim::parseIntToken(made.value, made.number)) {
            fail(valueToken, written + ": battery is a whole number");
            return -1;
        }
        // The LowestLevel to HighestLevel check applies only to = and !=, so battery<1000 is
        // accepted while battery=1000 is refused.
        if (!ordering && (made.number < sim::LowestLevel || made.number > sim::HighestLevel)) {
            fail(valueToken, written + ": battery is " + std::to_string(sim::LowestLevel) + " to " +
                                 std::to_string(sim::HighestLevel));
            return -1;
        }
    } else {
        // A value is known if valueMatches accepts it against one of the texts the field is shown
        // as; the error lists all of them.
        const std::vector<std::string>& shown = builtFieldTexts()[made.field];
        const bool known = std::any_of(shown.begin(), shown.end(), [&](const std::string& text) {
            return sim::valueMatches(text, made.value);
        });
        if (!known) {
            fail(valueToken, written + ": " + std::string(field->name) + " is " + listOf(shown));
            return -1;
        }
    }
    return add(into, {Condition::Kind::Compare, std::move(made), -1, -1});
}

bool LineParser::event(EventPattern& into) {
    const Token& word = peek();
    // then and when close the event, so neither can stand as its name.
    if (word.kind != Token::Kind::Word || isKeyword(word, "then") || isKeyword(word, "when")) {
        return fail(word, "an event is expected after 'after'");
    }
    next();
    const sim::Command* command = sim::findCommand(word.text, true);
    const sim::EventInfo* info = nullptr;
    // info stays null when no command is found or when no entry of sim::Events carries the
    // command's word.
    for (const sim::EventInfo& candidate : sim::Events) {
        if (command != nullptr && candidate.word == command->word) {
            info = &candidate;
        }
    }
    if (info == nullptr) {
        return fail(word, "'" + std::string(word.text) +
                              "' is not an event: the events are the commands power, start, "
                              "battery, charge, charge-tick, stop-charge, low-battery, "
                              "clear-low-battery, dust and obstacle");
    }
    if (info->event == ControllerEvent::BoostExpiry) {
        return fail(word, "'" + std::string(word.text) +
                              "' is a test command, not something the world does: a boost "
                              "ends by itself as time passes");
    }
    into.event = info->event;
    // The text is rebuilt from the event's own word and the arguments joined by single spaces,
    // whatever spacing the line had.
    into.text = std::string(info->word);
    std::vector<const Token*> arguments;
    // Every Word up to when, then or a non-word token is an argument; their number is checked per
    // event below.
    while (peek().kind == Token::Kind::Word && !isKeyword(peek(), "when") &&
           !isKeyword(peek(), "then")) {
        arguments.push_back(&next());
    }
    for (const Token* argument : arguments) {
        into.text += ' ';
        into.text += argument->text;
    }
    if (info->event == ControllerEvent::Obstacle) {
        // Without flags the pattern matches any obstacle; otherwise exactly three flags, front,
        // left and right, name one combination.
        if (arguments.empty()) {
            return true;
        }
        if (arguments.size() != 3) {
            return fail(*arguments.front(),
                        "obstacle takes three flags (front, left, right) or "
                        "none for any");
        }
        std::array<bool, 3> flags{};
        for (std::size_t i = 0; i < 3; ++i) {
            if (!sim::parseBoolToken(arguments[i]->text, flags[i])) {
                return fail(*arguments[i], "'" + std::string(arguments[i]->text) +
                                               "' is not a flag: 1 or 0, blocked or clear");
            }
        }
        into.argument = sim::obstacleCombination(flags);
        return true;
    }
    if (info->event == ControllerEvent::BatterySetup) {
        if (arguments.empty()) {
            return true;
        }
        int level = 0;
        // Only the form is checked: one whole number, with no bound on it.
        if (arguments.size() != 1 || !sim::parseIntToken(arguments.front()->text, level)) {
            return fail(*arguments.front(), "battery takes one level, or none for any");
        }
        into.argument = level;
        return true;
    }
    if (!arguments.empty()) {
        return fail(*arguments.front(), std::string(info->word) + " takes no argument");
    }
    return true;
}

// Reads a name and ':', then either never or always with a condition, or after with an event, an
// optional when condition, then and a condition, and an optional within or for with a duration,
// which turns the form into Within or For.
std::optional<Property> LineParser::parse(std::vector<PropertyError>& errors) {
    const auto finish = [&]() -> std::optional<Property> {
        errors.push_back(*error_);
        return std::nullopt;
    };
    Property property;
    property.line = line_;
    const Token& name = next();
    // The name takes word bytes other than '.', so a.b is refused as a name.
    if (name.kind != Token::Kind::Word ||
        !std::all_of(name.text.begin(), name.text.end(),
                     [](char c) { return isWordByte(c) && c != '.'; })) {
        fail(name, "a property starts with its name: letters, digits, _ and -");
        return finish();
    }
    property.name = std::string(name.text);
    if (next().kind != Token::Kind::Colon) {
        fail(tokens_[at_ - 1], "a ':' is expected after the name '" + property.name + "'");
        return finish();
    }
    const Token& form = next();
    using Form = Property::Form;
    if (isKeyword(form, "never") || isKeyword(form, "always")) {
        property.form = isKeyword(form, "never") ? Form::Never : Form::Always;
        conditionWithText(property.condition, property.conditionText);
    } else if (isKeyword(form, "after")) {
        property.form = Form::After;
        if (event(property.event)) {
            if (isKeyword(peek(), "when")) {
                next();
                property.when.emplace();
                conditionWithText(*property.when, property.whenText);
            }
            // A failed when condition has set error_, so neither then nor what follows is read,
            // and the first error stays the one reported.
            if (!error_ && !isKeyword(peek(), "then")) {
                fail(peek(), "'then' is expected here");
            } else if (!error_) {
                next();
                conditionWithText(property.condition, property.conditionText);
            }
            if (!error_ && (isKeyword(peek(), "within") || isKeyword(peek(), "for"))) {
                property.form = isKeyword(next(), "within") ? Form::Within : Form::For;
                const Token& duration = peek();
                std::chrono::milliseconds parsed{};
                if (duration.kind != Token::Kind::Word ||
                    !sim::parseDurationToken(duration.text, parsed)) {
                    fail(duration, "a duration is expected here, as wait takes it: 5s, 4999ms");
                } else {
                    next();
                    // The duration is kept in milliseconds as parseDurationToken gives it, next to
                    // the text as written.
                    property.duration = static_cast<std::uint64_t>(parsed.count());
                    property.durationText = std::string(duration.text);
                }
            }
        }
    } else {
        fail(form, "'never', 'always' or 'after' is expected after '" + property.name + ":'");
    }
    // Any token left that is not of kind End is an error; a stray ')' gets its own message.
    if (!error_ && peek().kind != Token::Kind::End) {
        fail(peek(), peek().kind == Token::Kind::Close
                         ? "this parenthesis closes nothing"
                         : "'" + std::string(peek().text) + "' is not expected here");
    }
    if (error_) {
        return finish();
    }
    return property;
}

// Unlike the tokenizer, this drops a CR only at the end, where a CR LF line leaves it.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

bool Condition::holds(const StateSnapshot& state) const {
    // Evaluated bottom up: every node's operands come before it.
    std::vector<bool> value(nodes.size(), false);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& node = nodes[i];
        switch (node.kind) {
            case Kind::Compare: {
                const Comparison& c = node.comparison;
                using Op = Comparison::Op;
                // battery compares as a number with the snapshot's level; every other field
                // compares by text through valueMatches, as the parser checked it.
                if (sim::expectFields()[c.field].name == "battery") {
                    const int level = state.batteryLevel;
                    value[i] = c.op == Op::Equal       ? level == c.number
                               : c.op == Op::NotEqual  ? level != c.number
                               : c.op == Op::Less      ? level < c.number
                               : c.op == Op::LessEqual ? level <= c.number
                               : c.op == Op::Greater   ? level > c.number
                                                       : level >= c.number;
                } else {
                    sim::NumberBuffer digits{};
                    const bool equal = sim::valueMatches(
                        sim::expectFields()[c.field].text(state, digits), c.value);
                    // Any op but Equal gives the negation; the parser lets only = and != reach
                    // these fields.
                    value[i] = c.op == Op::Equal ? equal : !equal;
                }
                break;
            }
            case Kind::Not:
                value[i] = !value[static_cast<std::size_t>(node.left)];
                break;
            case Kind::And:
                value[i] = value[static_cast<std::size_t>(node.left)] &&
                           value[static_cast<std::size_t>(node.right)];
                break;
            case Kind::Or:
                value[i] = value[static_cast<std::size_t>(node.left)] ||
                           value[static_cast<std::size_t>(node.right)];
                break;
        }
    }
    // A condition whose root is -1, as with no nodes, never holds.
    return root >= 0 && value[static_cast<std::size_t>(root)];
}

std::vector<std::size_t> Condition::fields() const {
    std::set<std::size_t> found;
    for (const Node& node : nodes) {
        if (node.kind == Kind::Compare) {
            found.insert(node.comparison.field);
        }
    }
    return {found.begin(), found.end()};
}

PropertyFile parseProperties(std::string_view text) {
    PropertyFile file;
    std::set<std::string, std::less<>> names;
    std::size_t lineNo = 0;
    // lineNo counts every line, blank and comment lines too, so errors match the file; a final
    // line feed adds no line, since the loop ends on an empty text.
    while (!text.empty()) {
        ++lineNo;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // A '#' cuts the line wherever it is, inside a value as well.
        const std::size_t hash = line.find('#');
        line = line.substr(0, hash);
        if (trimmed(line).empty()) {
            continue;
        }
        LineParser parser(line, lineNo);
        std::optional<Property> property = parser.parse(file.errors);
        if (!property) {
            continue;
        }
        // The kept text is the line without its comment and outer blanks.
        property->text = std::string(trimmed(line));
        // The first property with a name is kept. A later one is reported at the first place its
        // name occurs in its line, which is where its name token starts, since the name comes
        // first.
        if (!names.insert(property->name).second) {
            const std::size_t column = line.find(property->name) + 1;
            file.errors.push_back(
                {lineNo, column,
                 "the name '" + property->name + "' is already taken by an earlier property"});
            continue;
        }
        file.properties.push_back(std::move(*property));
    }
    return file;
}

std::string errorLine(std::string_view path, const PropertyError& error) {
    return std::string(path) + ":" + std::to_string(error.line) + ":" +
           std::to_string(error.column) + ": error: " + error.message;
}

}  // namespace zelk::suite::prove
