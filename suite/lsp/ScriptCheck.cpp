/*
 * Runs a script as the editor holds it through the script runner and turns the run into a
 * CheckedScript: diagnostics placed on the words they concern, the state code after each line, and
 * the events each line sent. LineFeed hands the runner the text one line per refill, so its line()
 * names the line being run. LineWatch, called by the runner's hooks, reads that number to file
 * transitions and state changes under their lines. After the run, placeProblem finds each
 * problem's words in its line and checkScript adds the notes about the run as a whole. stateAfter
 * and eventsOf then answer by line with binary searches over those sorted records.
 */
#include "lsp/ScriptCheck.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <istream>
#include <ostream>
#include <streambuf>

#include "Commands.hpp"
#include "Protocol.hpp"
#include "StateView.hpp"
#include "Tokenizer.hpp"
#include "run/Runner.hpp"
#include "run/TranscriptSinks.hpp"

namespace zelk::suite::lsp {
namespace {

// Hands a text to the runner a line per block, so that the block hook marks the start of
// each line, and tells which line it is on.
class LineFeed final : public std::streambuf {
public:
    // The view is held, not copied: the text must outlive the buffer and the stream reading it.
    explicit LineFeed(std::string_view text) : text_(text) {}
    // The line last handed out, from 1.
    std::uint64_t line() const { return line_; }

protected:
    // Called when the read area is used up: it points the area at the next line, its newline
    // included, and counts it, so each refill is exactly one line. A last line with no newline
    // runs to the end of the text, and past the end the stream gets eof.
    int_type underflow() override {
        // A call while unread bytes remain hands back the current byte and counts no line.
        if (gptr() != egptr()) {
            return traits_type::to_int_type(*gptr());
        }
        if (next_ >= text_.size()) {
            return traits_type::eof();
        }
        const std::size_t feed = text_.find('\n', next_);
        // E.g. on "a\nb" the first refill covers bytes 0 to 2 ("a\n") and the second bytes 2 to 3
        // ("b"), so line_ ends at 2.
        const std::size_t end = feed == std::string_view::npos ? text_.size() : feed + 1;
        // The runner only reads the area: the text is never written through it.
        char* const begin = const_cast<char*>(text_.data()) + next_;  // NOLINT(*-const-cast)
        setg(begin, begin, begin + (end - next_));
        next_ = end;
        ++line_;
        return traits_type::to_int_type(*gptr());
    }

private:
    std::string_view text_;
    std::size_t next_ = 0;
    std::uint64_t line_ = 0;
};

// Keeps the state each line left and the events each line sent.
class LineWatch final : public RunWatch {
public:
    LineWatch(const LineFeed& feed, CheckedScript& check) : feed_(feed), check_(check) {}

    // Each transition is filed under the line being read when it happened. An ignored event gets
    // the ignored outcome instead of an after-state.
    void onTransition(const Transition& transition) override {
        check_.events.push_back(
            {feed_.line(), State(transition.before), transition.event,
             transition.ignored ? Outcome::ignored() : Outcome(State(transition.after))});
    }
    void blockRead(const Controller& controller) override {
        // The block is of the line about to run: the state is the one the line before left.
        keep(feed_.line() - 1, controller.stateCode());
    }
    // The line being read when the run ends is the last one run; checkScript fades the lines after
    // it.
    void finished(const Controller& controller) override {
        check_.lastRunLine = feed_.line();
        keep(feed_.line(), controller.stateCode());
    }

private:
    void keep(std::uint64_t line, std::uint64_t code) {
        if (line == 0) {
            check_.initialState = code;
            return;
        }
        const std::uint64_t last =
            check_.stateChanges.empty() ? check_.initialState : check_.stateChanges.back().second;
        if (code != last) {
            check_.stateChanges.emplace_back(line, code);
        }
    }

    const LineFeed& feed_;
    CheckedScript& check_;
};

// `token`, or its start and "..." when it is too long to quote whole (cut between
// characters).
std::string quoted(std::string_view token) {
    if (token.size() <= MaxQuotedToken) {
        return std::string(token);
    }
    std::size_t cut = MaxQuotedToken;
    // A byte of the form 10xxxxxx continues a UTF-8 character, so the cut steps back until it sits
    // on a character's first byte and no character is split.
    while (cut > 0 && (static_cast<unsigned char>(token[cut]) & 0xC0U) == 0x80U) {
        --cut;
    }
    return std::string(token.substr(0, cut)) + "...";
}

// The first tokens of a line and its last, without keeping them all: a line may be 16 MiB of
// them. No command reads past its fourth token.
class LineTokens {
public:
    void clear() { count_ = 0; }
    // Past the first Kept tokens only the count and the last token change, so a very long line
    // costs fixed memory.
    void push_back(std::string_view token) {
        if (count_ < first_.size()) {
            first_[count_] = token;
        }
        last_ = token;
        ++count_;
    }
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    std::string_view front() const { return first_[0]; }
    std::string_view back() const { return last_; }
    // Token `index`, which must be below both size() and Kept.
    std::string_view operator[](std::size_t index) const { return first_.at(index); }
    static constexpr std::size_t Kept = 4;

private:
    std::array<std::string_view, Kept> first_{};
    std::string_view last_;
    std::size_t count_ = 0;
};

// The bytes of line `number` that a problem names, and the diagnostic's text.
struct Placed {
    std::size_t begin = 0;  // within the line
    std::size_t end = 0;
    std::string code;
    std::string message;
};

// Without a better match the range spans the line's tokens, from the first one's start to the last
// one's end, or the whole line when it has none.
Placed placeProblem(std::string_view line, const Problem& problem) {
    LineTokens tokens;
    sim::splitInto(sim::stripCommentView(line), tokens);
    // The tokens are views into `line`, so the pointer difference is their byte offset in it.
    const auto offset = [&](std::string_view token) {
        return static_cast<std::size_t>(token.data() - line.data());
    };
    Placed placed;
    placed.end = line.size();
    if (!tokens.empty()) {
        placed.begin = offset(tokens.front());
        placed.end = offset(tokens.back()) + tokens.back().size();
    }
    const auto onToken = [&](std::string_view token) {
        placed.begin = offset(token);
        placed.end = placed.begin + token.size();
    };
    std::string_view text = problem.text;
    if (text.starts_with(sim::ExpectFailPrefix)) {
        // "EXPECT_FAIL line=N field=F expected=E actual=A": no part holds a blank.
        placed.code = "EXPECT_FAIL";
        text.remove_prefix(sim::ExpectFailPrefix.size());
        std::vector<std::string_view> parts;
        sim::splitInto(text, parts);
        // The part at `index` with its key removed, or empty when the part is missing or starts
        // with another key. Part 0 is the line number and is not read.
        const auto valueOf = [&](std::size_t index, std::string_view key) {
            return index < parts.size() && parts[index].starts_with(key)
                       ? parts[index].substr(key.size())
                       : std::string_view();
        };
        placed.message = expectFailurePhrase(valueOf(1, "field="), valueOf(2, "expected="),
                                             valueOf(3, "actual="));
        // The range goes on the line's third token when it has one, and otherwise stays over all
        // its tokens.
        if (tokens.size() >= 3) {
            onToken(tokens[2]);
        }
        return placed;
    }
    placed.code = "ERROR";
    // After the prefix, the word that follows it and one blank are dropped. With no blank, find
    // gives npos, and min turns that into the whole length, so the text empties rather than
    // throwing.
    if (text.starts_with(sim::ErrorPrefix)) {
        text.remove_prefix(sim::ErrorPrefix.size());
        text.remove_prefix(std::min(text.find(' '), text.size()));
        text.remove_prefix(std::min<std::size_t>(1, text.size()));
    }
    // The message names the token it is about after ": ". The runner checks the command word
    // first: a line whose first word is no command has that word as its problem.
    const std::size_t colon = text.find(": ");
    if (!tokens.empty() && sim::findCommand(tokens.front(), true) == nullptr) {
        onToken(tokens.front());
    } else if (colon != std::string_view::npos) {
        const std::string_view argument = text.substr(colon + 2);
        // Only the kept tokens after the command word are compared. If none equals the text after
        // ": ", the range stays over the whole line's tokens.
        for (std::size_t i = 1; i < std::min(tokens.size(), LineTokens::Kept); ++i) {
            if (tokens[i] == argument) {
                onToken(tokens[i]);
                break;
            }
        }
    }
    // Only the part after ": " is shortened by quoted. A message without ": " is kept as it is.
    placed.message = colon != std::string_view::npos
                         ? std::string(text.substr(0, colon + 2)) + quoted(text.substr(colon + 2))
                         : std::string(text);
    return placed;
}

// A diagnostic covering script line `line` from its start to its last byte.
Diagnostic wholeLine(const TextIndex& index, std::uint64_t line, Severity severity,
                     std::string message) {
    const std::size_t begin = index.scriptLineStart(line);
    Diagnostic diagnostic;
    diagnostic.range = index.rangeOf(begin, begin + index.scriptLine(line).size());
    diagnostic.severity = severity;
    diagnostic.message = std::move(message);
    return diagnostic;
}

}  // namespace

std::string expectFailurePhrase(std::string_view field, std::string_view expected,
                                std::string_view actual) {
    // E.g. for the field "mode", expected "idle" and actual "busy", the phrase reads "expected
    // idle, the controller is in busy"; for another field F it reads "expected E, F is A". Only
    // `expected` is shortened, and `actual` is appended whole.
    const sim::ExpectField* const known = sim::findExpectField(field);
    const std::string_view name = known != nullptr ? known->name : field;
    std::string phrase = "expected " + quoted(expected) + ", ";
    // The table entries are compared by address. The null check keeps an unknown field from
    // matching when "mode" is not found either.
    if (known != nullptr && known == sim::findExpectField("mode")) {
        phrase += "the controller is in ";
    } else {
        phrase += std::string(name) + " is ";
    }
    phrase += actual;
    return phrase;
}

std::uint64_t CheckedScript::stateAfter(std::uint64_t line) const {
    const auto after = std::upper_bound(
        stateChanges.begin(), stateChanges.end(), line,
        [](std::uint64_t wanted, const auto& change) { return wanted < change.first; });
    return after == stateChanges.begin() ? initialState : std::prev(after)->second;
}

// Events are recorded in run order, so they are sorted by line. The pair is the half-open range of
// indices of the events `line` sent, with both ends equal when it sent none.
std::pair<std::size_t, std::size_t> CheckedScript::eventsOf(std::uint64_t line) const {
    const auto byLine = [](const LineEvent& event, std::uint64_t wanted) {
        return event.line < wanted;
    };
    const auto first = std::lower_bound(events.begin(), events.end(), line, byLine);
    const auto last = std::lower_bound(first, events.end(), line + 1, byLine);
    return {static_cast<std::size_t>(first - events.begin()),
            static_cast<std::size_t>(last - events.begin())};
}

CheckedScript uncheckedScript(std::string why) {
    CheckedScript check;
    // tooLarge marks that nothing ran, and the reason is both the verdict and the single warning,
    // placed at a default range.
    check.tooLarge = true;
    check.verdict = std::move(why);
    check.diagnostics.push_back({{}, Severity::Warning, {}, check.verdict, false});
    return check;
}

CheckedScript checkScript(const TextIndex& index, std::string_view name,
                          std::string_view savedCause) {
    CheckedScript check;
    const std::string_view text = index.text();
    // A text over the limit is not run at all.
    if (text.size() > MaxDocumentBytes) {
        return uncheckedScript("not run: the script is " + std::to_string(text.size()) +
                               " bytes, more than the " + std::to_string(MaxDocumentBytes) +
                               " that are run as it is written; run it with zelk_suite");
    }

    // The feed must exist before the watch, which reads its line. The transcript the runner writes
    // goes to a stream that discards it.
    LineFeed feed(text);
    std::istream input(&feed);
    DiscardBuffer discard;
    std::ostream nowhere(&discard);
    LineWatch watch(feed, check);
    RunSettings settings;
    // Problems past this cap are only counted, in moreProblems.
    settings.maxProblems = MaxProblemsShown;
    settings.watch = &watch;
    ScriptEntry entry;
    entry.path = std::string(name);
    const ScriptResult result = runScriptStream(entry, input, nowhere, settings);

    check.expectFailure = result.expectFailure;
    check.resultPass = result.resultPass;
    check.passed = result.passed();
    check.verdict = result.verdict.summary();

    // An expected failure's problems are what the script is for: shown, but not as errors.
    const Severity severity = result.expectFailure ? Severity::Information : Severity::Error;
    const bool stoppedShort = result.verdict.failedFor(Verdict::Cause::NotRunToEnd);
    for (std::size_t i = 0; i < result.problems.size(); ++i) {
        const Problem& problem = result.problems[i];
        const std::string_view line = index.scriptLine(problem.line);
        Placed placed;
        // In a run that stopped short, the last problem is the one that stopped it, unless others
        // were cut off past the cap, in which case the last one shown is not the stopping one.
        if (stoppedShort && i + 1 == result.problems.size() && result.moreProblems == 0) {
            // The line that stopped the run: the whole of it, with the verdict's reason.
            placed = {0, line.size(), "ERROR",
                      std::string(result.verdict.reason(Verdict::Cause::NotRunToEnd))};
        } else {
            placed = placeProblem(line, problem);
        }
        // The placed offsets count from the line's start, so adding that start makes them offsets
        // in the document.
        const std::size_t start = index.scriptLineStart(problem.line);
        check.diagnostics.push_back({index.rangeOf(start + placed.begin, start + placed.end),
                                     severity, std::move(placed.code), std::move(placed.message),
                                     false});
    }
    if (result.moreProblems > 0) {
        check.diagnostics.push_back(
            {index.rangeOf(0, 0),
             Severity::Information,
             {},
             "and " + std::to_string(result.moreProblems) +
                 " more problems: run the script with zelk_suite to see them all",
             false});
    }
    if (!savedCause.empty()) {
        check.diagnostics.push_back({index.rangeOf(0, 0), Severity::Error, "encoding",
                                     "on disk, " + std::string(savedCause) +
                                         ": zelk_suite and zelk_simulator fail the script as saved",
                                     false});
    }
    if (!result.markerWarning.empty() && index.scriptLineCount() > 0) {
        check.diagnostics.push_back(wholeLine(index, 1, Severity::Warning, result.markerWarning));
    }
    // A script that expects failure but passed gets its verdict as a warning.
    if (result.expectFailure && result.resultPass && index.scriptLineCount() > 0) {
        check.diagnostics.push_back(wholeLine(index, 1, Severity::Warning, check.verdict));
    }
    // Lines after "exit" are never run: faded, if any of them holds a command.
    if (check.lastRunLine < index.scriptLineCount() && !stoppedShort) {
        LineTokens tokens;
        // Only whether some later line holds a token matters. The first one found ends the loop,
        // and a single hint covers everything from the line after the last run to the end of the
        // text, comment-only lines included.
        for (std::uint64_t line = check.lastRunLine + 1; line <= index.scriptLineCount(); ++line) {
            sim::splitInto(sim::stripCommentView(index.scriptLine(line)), tokens);
            if (!tokens.empty()) {
                Diagnostic faded;
                faded.range =
                    index.rangeOf(index.scriptLineStart(check.lastRunLine + 1), text.size());
                faded.severity = Severity::Hint;
                faded.message =
                    "never run: the script ends at line " + std::to_string(check.lastRunLine);
                faded.unnecessary = true;
                check.diagnostics.push_back(std::move(faded));
                break;
            }
        }
    }
    return check;
}

}  // namespace zelk::suite::lsp
