/*
 * Lints a script without running it. lintScript cuts the input into lines at line feeds and feeds
 * each line to a single Linter. That Linter tracks line ends, the encoding of the first line,
 * disable directives and the first exit, and it records warnings under the check names in Checks.
 * finish() then adds the file-wide verdict on line ends, drops silenced warnings and sorts the
 * rest by position. Names that look wrong are matched by edit distance against the command and
 * field tables. Expect values are checked against builtFieldTexts. fixText lints the text, applies
 * the whole-file fixes, lints again, and then applies the per-line edits that are marked
 * fixedByFix.
 */
#include "lint/Lint.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "AsciiCase.hpp"
#include "ByteMasks.hpp"
#include "Commands.hpp"
#include "Protocol.hpp"
#include "StateView.hpp"
#include "Tokenizer.hpp"
#include "coverage/Exploration.hpp"
#include "run/Encoding.hpp"
#include "run/Runner.hpp"

namespace zelk::suite {
namespace {

constexpr LintCheck Checks[] = {
    {"ignored-words", "words after a command that the command ignores"},
    {"line-ends", "CR-only line ends (the whole file is one line), and mixed line ends"},
    {"encoding", "a byte order mark, UTF-16 or UTF-32 text, invalid UTF-8 in a command word"},
    {"wait-unit", "a wait without a unit, which counts milliseconds"},
    {"unknown-word", "an unknown command or field, with the table's nearest word"},
    {"impossible-value", "an expect value that no state shows for its field"},
    {"unreachable", "lines after exit or quit"},
    {"marker", "a near miss of the expected-failure marker, or the marker past the first line"},
    {"unknown-check", "a check named in a disable comment that does not exist"},
};

bool knownCheck(std::string_view name) {
    return std::any_of(std::begin(Checks), std::end(Checks),
                       [name](const LintCheck& check) { return check.name == name; });
}

// Returns the table's own view rather than the argument. Warnings and silenced sets keep check
// names as views, and the line buffers those names came from are reused for the next line.
std::string_view checkName(std::string_view name) {
    for (const LintCheck& check : Checks) {
        if (check.name == name) {
            return check.name;
        }
    }
    return {};
}

struct Token {
    std::string_view text;
    std::size_t column;
};

// Splits on blanks, recording each word's byte column in `code`. The caller passes in a vector so
// its capacity can be reused from line to line.
void tokensInto(std::string_view code, std::vector<Token>& tokens) {
    tokens.clear();
    std::size_t at = 0;
    while (at < code.size()) {
        while (at < code.size() && sim::isBlank(code[at])) {
            ++at;
        }
        const std::size_t start = at;
        while (at < code.size() && !sim::isBlank(code[at])) {
            ++at;
        }
        if (at > start) {
            tokens.push_back({code.substr(start, at - start), start});
        }
    }
}

std::vector<Token> tokensOf(std::string_view code) {
    std::vector<Token> tokens;
    tokensInto(code, tokens);
    return tokens;
}

// This is Levenshtein distance, with letters compared regardless of ASCII case, kept in a single
// row. `diagonal` holds the previous row's value at j-1 before that value is overwritten. For
// example, "Wiat" against "wait" gives 2.
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const bool same = sim::lowerAscii(a[i - 1]) == sim::lowerAscii(b[j - 1]);
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The nearest of `words` to `word`, at most two edits away and fewer than its length.
std::string_view nearest(std::string_view word, const std::vector<std::string_view>& words) {
    std::string_view best;
    // Starting at 3 means only distances of 0 to 2 can win. Requiring the distance to be less than
    // the word's length stops, for example, a two-letter word from matching anything two edits
    // away. A tie keeps the earlier table word.
    std::size_t bestDistance = 3;
    for (const std::string_view candidate : words) {
        const std::size_t distance = editDistance(word, candidate);
        if (distance < bestDistance && distance < word.size()) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

std::vector<std::string_view> commandWords() {
    std::vector<std::string_view> words;
    for (const sim::Command& command : sim::commandTable()) {
        words.push_back(command.word);
        if (!command.alias.empty()) {
            words.push_back(command.alias);
        }
    }
    return words;
}

std::vector<std::string_view> fieldWords() {
    std::vector<std::string_view> words;
    for (const sim::ExpectField& field : sim::expectFields()) {
        words.push_back(field.name);
        if (!field.alias.empty()) {
            words.push_back(field.alias);
        }
    }
    return words;
}

// What each field shows in the states a new controller can reach, as the build found them.
const FieldTexts& fieldTexts() { return builtFieldTexts(); }

// "Off, StandbyMode, NormalMode or BoostMode"; numbers as a range.
std::string valuesOf(const std::vector<std::string>& values) {
    // A value counts as a number only if it is non-empty and all digits. An empty list is not
    // treated as numbers, and it prints as nothing.
    const bool numbers =
        !values.empty() && std::all_of(values.begin(), values.end(), [](const std::string& v) {
            return !v.empty() &&
                   std::all_of(v.begin(), v.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        });
    if (numbers && values.size() > 4) {
        // Ordering by length first and then by text sorts digit strings numerically when they have
        // no leading zeros. For example, {"0","5","10","100","20"} gives "from 0 to 100".
        const auto byValue = [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        };
        return "from " + *std::min_element(values.begin(), values.end(), byValue) + " to " +
               *std::max_element(values.begin(), values.end(), byValue);
    }
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Joins with commas and puts "or" before the last item: "a" alone, "a or b", "a, b or c".
        text += i == 0 ? "" : i + 1 == values.size() ? " or " : ", ";
        text += values[i];
    }
    return text;
}

// The arguments a command's usage names ("obstacle <front> <left> <right>": 3), and whether
// any is required. A command with a required argument rejects a wrong count (an ERROR line);
// one without ignores the words past those it takes.
struct Arity {
    std::size_t most = 0;
    bool required = false;
};

Arity countArity(const sim::Command& command) {
    Arity arity;
    for (const Token& token : tokensOf(command.usage)) {
        // Any "<...>" word makes the command reject a wrong count. A "[...]" word only raises the
        // most the command takes.
        if (token.text.starts_with('<')) {
            ++arity.most;
            arity.required = true;
        } else if (token.text.starts_with('[')) {
            ++arity.most;
        }
    }
    return arity;
}

// Every command's, counted once.
Arity arityOf(const sim::Command& command) {
    // This is built once, in table order, so that an entry's position in the table indexes its
    // arity.
    static const std::vector<Arity> arities = [] {
        std::vector<Arity> all;
        for (const sim::Command& entry : sim::commandTable()) {
            all.push_back(countArity(entry));
        }
        return all;
    }();
    // `command` must be an element of commandTable() itself; its offset from the table's start is
    // the index.
    return arities[static_cast<std::size_t>(&command - sim::commandTable().data())];
}

bool validUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        if (lead >= 0x80) {
            // The lead byte gives the sequence length: 110xxxxx adds 1 byte, 1110xxxx adds 2 and
            // 11110xxx adds 3. Any other byte of 0x80 or above is rejected.
            if ((lead >> 5U) == 0x6U) {
                extra = 1;
            } else if ((lead >> 4U) == 0xEU) {
                extra = 2;
            } else if ((lead >> 3U) == 0x1EU) {
                extra = 3;
            } else {
                return false;
            }
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            // Each following byte must be 10xxxxxx. A sequence cut short by the end of the word
            // fails, so a lone trailing "\xC3" is invalid.
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) >> 6U) != 0x2U) {
                return false;
            }
        }
        i += extra + 1;
    }
    return true;
}

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// The checks named by a "zelk: disable=" in `comment`, and the unknown ones with their columns.
struct Directive {
    bool present = false;
    std::vector<std::string_view> names;
    std::vector<Token> unknown;
};

Directive directiveIn(std::string_view line, std::size_t commentAt) {
    constexpr std::string_view Mark = "zelk: disable=";
    Directive directive;
    // The search starts at the comment's '#', so text in the command part of the line is never
    // read as a directive.
    const std::size_t found = line.find(Mark, commentAt);
    if (found == std::string_view::npos) {
        return directive;
    }
    directive.present = true;
    std::size_t at = found + Mark.size();
    // `<=` lets a mark at the very end of the line yield one empty name and stop. Names are split
    // at commas and end at the first blank. In "disable=wait-unit,foo bar", wait-unit is known,
    // foo is unknown at its column, and bar is not read.
    while (at <= line.size()) {
        std::size_t end = at;
        while (end < line.size() && line[end] != ',' && line[end] != ' ' && line[end] != '\t') {
            ++end;
        }
        const std::string_view name = line.substr(at, end - at);
        if (!name.empty()) {
            if (knownCheck(name)) {
                // A known name is stored as checkName's view into the table, so it outlives the
                // line's buffer.
                directive.names.push_back(checkName(name));
            } else {
                directive.unknown.push_back({name, at});
            }
        }
        if (end >= line.size() || line[end] != ',') {
            break;
        }
        at = end + 1;
    }
    return directive;
}

// The marker with blanks and case aside, as far as `line` goes: a truncated marker.
bool truncatedMarker(std::string_view line) {
    // Compared as it goes, with nothing copied: this runs for every comment line.
    constexpr std::string_view Marker = sim::ExpectedFailureMarker;
    // The marker's letters are counted at compile time, leaving out spaces.
    constexpr auto Letters = static_cast<std::size_t>(
        std::count_if(Marker.begin(), Marker.end(), [](char ch) { return ch != ' '; }));
    std::size_t at = 0;    // in the marker
    std::size_t seen = 0;  // the line's bytes that are no blanks
    for (const char ch : line) {
        if (ch == ' ' || ch == '\t' || ch == '\r') {
            continue;
        }
        // Spaces in the marker are skipped before each compare. The line's own blanks are skipped
        // above, so "# Expected" and "#expected" match alike.
        while (at < Marker.size() && Marker[at] == ' ') {
            ++at;
        }
        // Returns false at the first letter that differs, or when the line has more non-blank
        // bytes than the marker has letters.
        if (at == Marker.size() || sim::lowerAscii(Marker[at]) != sim::lowerAscii(ch)) {
            return false;
        }
        ++at;
        ++seen;
    }
    // "#expected" at least, and short of the whole marker.
    return seen >= 9 && seen < Letters;
}

class Linter {
public:
    Linter() = default;

    // One line, without its LF; `ended`: an LF ended it.
    void line(std::string_view raw, bool ended) {
        // The line count goes up even after linting has stopped, so every line keeps its true
        // number.
        ++lineNo_;
        if (stopped_) {
            return;
        }
        std::string_view text = raw;
        // A CR just before the LF makes a CR LF line end. Any other CR on the line is counted as a
        // lone CR. That includes a CR ending a last line that has no LF.
        if (ended && text.ends_with('\r')) {
            ++crlf_;
            text.remove_suffix(1);
        } else if (ended) {
            ++lf_;
        }
        loneCr_ += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
        if (lineNo_ == 1) {
            if (!firstLine(text)) {
                stopped_ = true;
                return;
            }
            if (text.starts_with("\xEF\xBB\xBF")) {
                text.remove_prefix(3);
                bomShift_ = 3;
            }
        } else if (const std::size_t first = text.find_first_not_of(" \t");
                   first != std::string_view::npos && text[first] == '#' &&
                   (text.starts_with(sim::ExpectedFailureMarker) ||
                    !markerLookalike(text).empty() || truncatedMarker(text))) {
            add("marker", 0, text.size(),
                "the expected-failure marker counts only on the first line: this line is a "
                "comment");
        }
        const std::size_t hash = text.find('#');
        const Directive directive =
            directiveIn(text, hash == std::string_view::npos ? text.size() : hash);
        for (const Token& unknown : directive.unknown) {
            add("unknown-check", unknown.column + shift(), unknown.text.size(),
                "no check is named '" + std::string(unknown.text) + "'");
        }
        std::vector<Token>& tokens = tokens_;
        tokensInto(sim::stripCommentView(text), tokens);
        if (tokens.empty()) {
            if (directive.present) {
                // A directive alone on a line silences the whole file if no command has come yet.
                // Otherwise it silences the next command line.
                auto& into = sawCommand_ ? pending_ : fileSilenced_;
                into.insert(directive.names.begin(), directive.names.end());
            }
            return;
        }
        sawCommand_ = true;
        // The next command line collects the pending names and its own directive's names into that
        // line's set.
        if (!pending_.empty() || !directive.names.empty()) {
            std::set<std::string_view>& silenced = lineSilenced_[lineNo_];
            silenced.insert(pending_.begin(), pending_.end());
            silenced.insert(directive.names.begin(), directive.names.end());
            pending_.clear();
        }
        command(tokens);
    }

    // A line longer than any a script may have: nothing past it is checked.
    void tooLong() { stopped_ = true; }

    std::vector<LintWarning> finish() {
        // When there are lone CRs and no LF of either kind, the file is read as one line. Only
        // this case is marked as fixable, because every CR can become an LF.
        if (loneCr_ > 0 && lf_ == 0 && crlf_ == 0) {
            LintWarning warning =
                make("line-ends", 1, 0, 1,
                     "the line ends are CR alone (an old Mac's): the whole file "
                     "is read as one line, so its commands after the first never run");
            warning.fixedByFix = true;
            warnings_.push_back(std::move(warning));
        } else if ((crlf_ > 0 && lf_ > 0) || (loneCr_ > 0 && (lf_ > 0 || crlf_ > 0))) {
            warnings_.push_back(make("line-ends", 1, 0, 1,
                                     "mixed line ends: " + std::to_string(crlf_) + " CR LF, " +
                                         std::to_string(lf_) + " LF, " + std::to_string(loneCr_) +
                                         " CR alone (a CR alone does not end a line)"));
        }
        std::vector<LintWarning> kept;
        for (LintWarning& warning : warnings_) {
            const auto line = lineSilenced_.find(warning.line);
            const bool silenced =
                fileSilenced_.contains(warning.check) ||
                (line != lineSilenced_.end() && line->second.contains(warning.check));
            // A silenced warning is dropped, except for unknown-check, which a directive cannot
            // hide. That is what a directive naming itself unknown would otherwise do.
            if (!silenced || warning.check == "unknown-check") {
                kept.push_back(std::move(warning));
            }
        }
        // Sorting by line and then column is stable, so warnings at the same spot keep the order
        // they were added in.
        std::stable_sort(kept.begin(), kept.end(), [](const LintWarning& a, const LintWarning& b) {
            return a.line != b.line ? a.line < b.line : a.column < b.column;
        });
        return kept;
    }

private:
    std::size_t shift() const { return lineNo_ == 1 ? bomShift_ : 0; }

    LintWarning make(std::string_view check, std::uint64_t line, std::size_t column,
                     std::size_t length, std::string message) const {
        LintWarning warning;
        warning.line = line;
        warning.column = column;
        // A length of at least 1 means even a warning on an empty first line marks one column.
        warning.length = std::max<std::size_t>(length, 1);
        warning.check = checkName(check);
        warning.message = std::move(message);
        return warning;
    }

    LintWarning& add(std::string_view check, std::size_t column, std::size_t length,
                     std::string message) {
        warnings_.push_back(make(check, lineNo_, column, length, std::move(message)));
        return warnings_.back();
    }

    // False where the rest cannot be read as text (UTF-16 or UTF-32).
    bool firstLine(std::string_view text) {
        // A cause other than UTF-16 can only be reported as a UTF-8 byte order mark. Returning
        // false stops every later line from being checked.
        const std::string_view cause = encodingCause(text);
        // Two four-byte prefixes are also treated as UTF-32 text here, even when encodingCause
        // gives no UTF-16 cause for them.
        if (cause == Utf16Cause || text.starts_with(std::string_view("\0\0\xFE\xFF", 4)) ||
            text.starts_with(std::string_view("\xFF\xFE\0\0", 4))) {
            add("encoding", 0, 1,
                std::string(cause == Utf16Cause ? "the file is UTF-16 or UTF-32 text"
                                                : "the file is UTF-32 text") +
                    "; scripts are read as UTF-8, so no line of it is a command");
            return false;
        }
        if (!cause.empty()) {
            add("encoding", 0, 3,
                "a UTF-8 byte order mark: the first line's command is not recognised")
                .fixedByFix = true;
        }
        if (const std::string lookalike = markerLookalike(text); !lookalike.empty()) {
            add("marker", 0, text.size(), lookalike);
        } else if (truncatedMarker(text)) {
            add("marker", 0, text.size(),
                "the first line looks like a truncated expected-failure marker, so the script "
                "is expected to pass; the marker is exactly \"" +
                    std::string(sim::ExpectedFailureMarker) + "\"");
        }
        return true;
    }

    void command(const std::vector<Token>& tokens) {
        const std::size_t base = shift();
        const Token& word = tokens.front();
        // Only the first command after the exit line is reported. That one warning covers all the
        // lines that follow.
        if (exitLine_ != 0 && !unreachableTold_) {
            unreachableTold_ = true;
            add("unreachable", base + word.column, word.text.size(),
                "this line and the ones after it never run: line " + std::to_string(exitLine_) +
                    " ends the script");
        }
        // An invalid word is not looked up, so it gets no unknown-command suggestion.
        if (!validUtf8(word.text)) {
            add("encoding", base + word.column, word.text.size(),
                "the command word is not valid UTF-8");
            return;
        }
        const sim::Command* found = sim::findCommand(word.text, true);
        if (found == nullptr) {
            static const std::vector<std::string_view> words = commandWords();
            const std::string_view guess = nearest(word.text, words);
            LintWarning& warning =
                add("unknown-word", base + word.column, word.text.size(),
                    "unknown command '" + std::string(word.text) + "'" +
                        (guess.empty() ? "" : "; did you mean '" + std::string(guess) + "'?"));
            if (!guess.empty()) {
                // The suggested replacement is offered as an edit but is not marked fixedByFix, so
                // fixText never applies it.
                warning.edit = LintEdit{base + word.column, word.text.size(), std::string(guess),
                                        "Replace with '" + std::string(guess) + "'"};
            }
            return;
        }
        // This keeps the first exit line; the found entry's table word decides it.
        if (found->word == "exit" && exitLine_ == 0) {
            exitLine_ = lineNo_;
        }
        const Arity arity = arityOf(*found);
        // Only commands with no required argument ignore extra words; the others reject a wrong
        // count.
        if (!arity.required && tokens.size() - 1 > arity.most) {
            const Token& first = tokens[1 + arity.most];
            const Token& last = tokens.back();
            // The removal starts at the end of the last kept word and runs through the last
            // ignored word, so the blanks before the ignored words go too. For example, with
            // "status now please", where status takes 0 arguments, the text after "status" is
            // removed.
            const std::size_t keptEnd =
                arity.most == 0 ? word.column + word.text.size()
                                : tokens[arity.most].column + tokens[arity.most].text.size();
            std::string ignored(
                std::string_view(first.text.data(), last.column + last.text.size() - first.column));
            LintWarning& warning = add(
                "ignored-words", base + first.column, last.column + last.text.size() - first.column,
                "'" + ignored + "' is ignored: " + std::string(found->word) +
                    (arity.most == 0 ? " takes no argument"
                                     : " takes at most " + std::to_string(arity.most) +
                                           (arity.most == 1 ? " argument" : " arguments")));
            warning.edit = LintEdit{base + keptEnd, last.column + last.text.size() - keptEnd, "",
                                    "Remove the ignored words"};
        }
        // This applies only to exactly one all-digit argument. A value that already has a unit, or
        // more than one word, is not flagged.
        if (found->word == "wait" && tokens.size() == 2 && allDigits(tokens[1].text)) {
            const Token& amount = tokens[1];
            LintWarning& warning =
                add("wait-unit", base + amount.column, amount.text.size(),
                    "wait " + std::string(amount.text) + " is " + std::string(amount.text) +
                        (amount.text == "1" ? " millisecond" : " milliseconds") + "; write " +
                        std::string(amount.text) + "ms, or " + std::string(amount.text) +
                        "s for seconds");
            // This inserts "ms" right after the number, replacing nothing (length 0). For example,
            // "wait 500" becomes "wait 500ms".
            warning.edit = LintEdit{base + amount.column + amount.text.size(), 0, "ms",
                                    "Write " + std::string(amount.text) + "ms"};
            warning.fixedByFix = true;
        }
        // Only the three-word form is checked; other word counts are left to the runner.
        if (found->word == "expect" && tokens.size() == 3) {
            expect(tokens[1], tokens[2]);
        }
    }

    void expect(const Token& fieldToken, const Token& value) {
        const std::size_t base = shift();
        const sim::ExpectField* field = sim::findExpectField(fieldToken.text);
        if (field == nullptr) {
            static const std::vector<std::string_view> words = fieldWords();
            const std::string_view guess = nearest(fieldToken.text, words);
            LintWarning& warning =
                add("unknown-word", base + fieldToken.column, fieldToken.text.size(),
                    "unknown expect field '" + std::string(fieldToken.text) + "'" +
                        (guess.empty() ? "" : "; did you mean '" + std::string(guess) + "'?"));
            if (!guess.empty()) {
                warning.edit =
                    LintEdit{base + fieldToken.column, fieldToken.text.size(), std::string(guess),
                             "Replace with '" + std::string(guess) + "'"};
            }
            return;
        }
        // The field's offset in expectFields() indexes the texts that builtFieldTexts gathered for
        // it.
        const auto index = static_cast<std::size_t>(field - sim::expectFields().data());
        const std::vector<std::string>& values = fieldTexts()[index];
        // The value counts as possible if valueMatches accepts it against any text the field shows
        // in a reachable state.
        const bool shown = std::any_of(
            values.begin(), values.end(),
            [&value](const std::string& text) { return sim::valueMatches(text, value.text); });
        if (!shown) {
            add("impossible-value", base + value.column, value.text.size(),
                "no state shows " + std::string(field->name) + "=" + std::string(value.text) +
                    ": " + std::string(field->name) + " is " + valuesOf(values));
        }
    }

    std::uint64_t lineNo_ = 0;
    bool stopped_ = false;
    std::size_t crlf_ = 0;
    std::size_t lf_ = 0;
    std::size_t loneCr_ = 0;
    std::size_t bomShift_ = 0;
    bool sawCommand_ = false;
    std::uint64_t exitLine_ = 0;
    bool unreachableTold_ = false;
    std::set<std::string_view> fileSilenced_;
    std::set<std::string_view> pending_;
    std::map<std::uint64_t, std::set<std::string_view>> lineSilenced_;
    std::vector<LintWarning> warnings_;
    // Reused across lines so that tokenizing each line does not allocate afresh.
    std::vector<Token> tokens_;  // the line's, kept for the next
};

}  // namespace

std::span<const LintCheck> lintChecks() { return Checks; }

std::vector<LintWarning> lintScript(std::istream& input, std::size_t maxLine) {
    // Read in blocks, split at line feeds; a line that spans blocks is gathered in `carry`.
    Linter linter;
    std::streambuf* const buffer = input.rdbuf();
    constexpr std::size_t BlockSize = 65536;
    // Reading through the stream buffer in 64 KiB blocks avoids a getline copy for each line. The
    // block's bytes are not zeroed first, because sgetn overwrites them.
    const auto block = std::make_unique_for_overwrite<char[]>(BlockSize);
    std::string carry;
    while (buffer != nullptr) {
        const std::streamsize got =
            buffer->sgetn(block.get(), static_cast<std::streamsize>(BlockSize));
        if (got <= 0) {
            break;
        }
        std::string_view rest(block.get(), static_cast<std::size_t>(got));
        for (std::size_t end = rest.find('\n'); end != std::string_view::npos;
             end = rest.find('\n')) {
            // When a line lies whole inside the block, it is passed as a view with no copy.
            if (carry.empty()) {
                if (end > maxLine) {
                    linter.tooLong();
                    return linter.finish();
                }
                linter.line(rest.substr(0, end), true);
            } else {
                // A line split across blocks is gathered in `carry`, with its length checked
                // against maxLine once the whole line is gathered.
                carry.append(rest.substr(0, end));
                if (carry.size() > maxLine) {
                    linter.tooLong();
                    return linter.finish();
                }
                linter.line(carry, true);
                carry.clear();
            }
            rest.remove_prefix(end + 1);
        }
        carry.append(rest);
        // Checking here as well bounds `carry` while a long line without an LF keeps arriving. The
        // warnings found so far are still returned.
        if (carry.size() > maxLine) {
            linter.tooLong();
            return linter.finish();
        }
    }
    if (!carry.empty()) {
        // A last line without an LF is passed with `ended` false, so it adds nothing to either LF
        // count.
        linter.line(carry, false);
    }
    return linter.finish();
}

std::vector<LintWarning> lintText(std::string_view text) {
    std::istringstream input{std::string(text)};
    return lintScript(input);
}

LintFixed fixText(std::string_view original) {
    LintFixed fixed;
    std::string text(original);
    std::vector<LintWarning> warnings = lintText(text);
    const auto has = [&warnings](std::string_view check) {
        return std::any_of(warnings.begin(), warnings.end(), [check](const LintWarning& w) {
            return w.check == check && w.fixedByFix;
        });
    };
    // Only a byte order mark that lintText marked fixable is removed.
    if (has("encoding") && text.starts_with("\xEF\xBB\xBF")) {
        text.erase(0, 3);
        fixed.changes.emplace_back("removed the byte order mark");
    }
    if (has("line-ends")) {
        // Every CR becomes an LF. This runs only for the CR-only case, since only that warning is
        // fixedByFix.
        std::replace(text.begin(), text.end(), '\r', '\n');
        fixed.changes.emplace_back("line ends: CR alone made LF");
    }
    // The text is linted again because the whole-file fixes moved the offsets and changed the line
    // count.
    warnings = lintText(text);
    // The lines' edits, last first, so that the offsets before them stay right.
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            starts.push_back(i + 1);
        }
    }
    std::vector<std::string> lineChanges;
    std::reverse(warnings.begin(), warnings.end());
    for (const LintWarning& warning : warnings) {
        if (!warning.fixedByFix || !warning.edit || warning.line > starts.size()) {
            continue;
        }
        const std::size_t at = starts[warning.line - 1] + warning.edit->column;
        text.replace(at, warning.edit->length, warning.edit->text);
        lineChanges.push_back("line " + std::to_string(warning.line) + ": " + warning.edit->title);
    }
    // The change notes are reversed back so they read in file order.
    fixed.changes.insert(fixed.changes.end(), lineChanges.rbegin(), lineChanges.rend());
    fixed.text = std::move(text);
    return fixed;
}

}  // namespace zelk::suite
