#pragma once

// A script checked as it is written: run once on a controller of its own on the virtual
// clock, exactly as zelk_suite runs it, and watched line by line: every problem the run
// reports, placed on the token it names; the state each line left; the outcome of every
// event each line sent. What the editor shows (diagnostics, hovers, lenses) is read from
// here; nothing is worked out again by other rules.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "coverage/Model.hpp"
#include "lsp/TextIndex.hpp"
#include "run/Script.hpp"

namespace zelk::suite::lsp {

// The largest document that is run as it is written: twice the longest line a script may
// have, so that a line over that bound meets the runner's own check.
inline constexpr std::size_t MaxDocumentBytes = std::size_t{32} * 1024 * 1024;
// The most problems shown of one script; a note tells how many more there are.
inline constexpr std::size_t MaxProblemsShown = 1000;
// The longest token quoted whole in a message.
inline constexpr std::size_t MaxQuotedToken = 120;

// LSP's severities and tags.
enum class Severity { Error = 1, Warning = 2, Information = 3, Hint = 4 };

struct Diagnostic {
    Range range;
    Severity severity = Severity::Error;
    std::string code;  // the protocol's word ("ERROR", "EXPECT_FAIL"), or empty
    std::string message;
    bool unnecessary = false;  // shown faded: lines that are never run
};

// One event a line sent, and what became of it, as coverage counts it.
struct LineEvent {
    std::uint64_t line = 0;  // the script's line, from 1
    State before;
    Event event = Event::Power;
    Outcome outcome;
};

struct CheckedScript {
    bool tooLarge = false;  // over MaxDocumentBytes (or lost): not run; `verdict` says why
    bool expectFailure = false;
    bool resultPass = false;
    bool passed = false;  // the verdict is the expected one
    std::string verdict;  // why it did not pass; empty when it did
    std::vector<Diagnostic> diagnostics;
    std::uint64_t lastRunLine = 0;  // lines after it were not run ("exit"); all: the last line
    std::uint64_t initialState = 0;
    // (line, state code after it) where a line changed the controller's state, in line order.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stateChanges;
    std::vector<LineEvent> events;  // in line order

    // The controller's state code after line `line` (from 1) ran.
    std::uint64_t stateAfter(std::uint64_t line) const;
    // The events of line `line`, as a range of `events`.
    std::pair<std::size_t, std::size_t> eventsOf(std::uint64_t line) const;
};

// Runs the script of `index`'s text. `name` is what its banner would say. `savedCause`, when
// not empty, is why the file as saved fails where the editor's text does not (a byte order
// mark, UTF-16: run/Encoding.hpp), told on the first line.
CheckedScript checkScript(const TextIndex& index, std::string_view name,
                          std::string_view savedCause = {});
// The check of a script that is not run, and why, as a warning on its first line.
CheckedScript uncheckedScript(std::string why);

// The phrase an editor shows for a failed expect: "expected BoostMode, the controller is in
// StandbyMode", "expected 50, battery is 100".
std::string expectFailurePhrase(std::string_view field, std::string_view expected,
                                std::string_view actual);

}  // namespace zelk::suite::lsp
