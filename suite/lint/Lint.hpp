#pragma once

// The mistakes a script's author makes that the protocol lets pass: legal lines that are
// almost surely wrong ("power off" is a press of the power button, "wait 5" is five
// milliseconds, "strat" is no command). Each check has a name, used in the warnings and to
// silence them; the checks read the command and field tables, so a command added there is
// checked with no edit here. The scripts' verdicts never change for a warning; --strict
// makes them failures.
//
// Silencing: "# zelk: disable=CHECK[,CHECK]" silences a line, as a comment at its end or on a
// line of its own before it; before the first command, it silences the whole file.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::suite {

struct LintCheck {
    std::string_view name;
    std::string_view summary;  // what it warns about, for the help and the manual
};

// Every check, in the order of the table that documents them.
std::span<const LintCheck> lintChecks();

// A mechanical rewrite of a warned line (what --fix and the editor's code actions apply):
// the bytes [column, column + length) of the line replaced by `text`.
struct LintEdit {
    std::size_t column = 0;  // 0-based byte offset in the line
    std::size_t length = 0;
    std::string text;
    std::string title;  // the code action's title: "Write 5ms"
};

struct LintWarning {
    std::uint64_t line = 0;  // 1-based
    std::size_t column = 0;  // 0-based byte offset of the first byte it is about
    std::size_t length = 0;  // how many bytes it is about (at least 1 in a non-empty line)
    std::string_view check;  // the check's name
    std::string message;
    std::optional<LintEdit> edit;  // where the fix is a rewrite of the line alone
    bool fixedByFix = false;       // --fix rewrites it (line ends and byte order marks too)
};

// The warnings of a script read from `input`, in line order, silenced ones left out. Reads
// the script once, a line at a time; a line longer than `maxLine` bytes ends the check with
// a warning of its own.
std::vector<LintWarning> lintScript(std::istream& input,
                                    std::size_t maxLine = std::size_t{1} << 20);
std::vector<LintWarning> lintText(std::string_view text);

// What --fix makes of a script's text: the byte order mark removed, CR-only line ends made
// LF, "ms" added to a wait without a unit. Nothing else: no fix changes what a script does
// without saying so in `changes`, one line each.
struct LintFixed {
    std::string text;
    std::vector<std::string> changes;
};
LintFixed fixText(std::string_view original);

}  // namespace zelk::suite
