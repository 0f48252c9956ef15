#pragma once

// What the editor asks of a script, answered as LSP's JSON: diagnostics, completion, hover,
// code lenses and the outline. The words come from the command table and the expect fields,
// the values a field can take from the exploration of the core, and everything about a run
// from its check (ScriptCheck.hpp).

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coverage/Model.hpp"
#include "lsp/ScriptCheck.hpp"
#include "lsp/TextIndex.hpp"
#include "prove/Prover.hpp"
#include "trace/Requirements.hpp"

namespace zelk::suite::lsp {

// The command a "Run" lens runs: the server runs the script and tells its verdict.
inline constexpr std::string_view RunCommand = "zelk.run";
// The command of a violated property's lens: the editor opens the script in its argument
// ({"name": NAME, "script": TEXT}) as a new, unsaved script.
inline constexpr std::string_view ShowCounterexampleCommand = "zelk.showCounterexample";

// The member `key` of `object`, if it is an object that has one.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key);

nlohmann::json toJson(const Position& position);
nlohmann::json toJson(const Range& range);
// A position from the client; none unless it is an object of two whole numbers.
std::optional<Position> positionFrom(const nlohmann::json& position);

// The diagnostics of a check, as publishDiagnostics takes them.
nlohmann::json diagnosticsOf(const CheckedScript& check);
// The checks' warnings of the script (zelk_suite --lint), each on its words, the check as
// its code.
nlohmann::json lintDiagnosticsOf(const TextIndex& index);
// The code actions for the checks' warnings on the lines of `range`: each warning's
// rewrite ("Replace with 'start'", "Write 5ms", "Remove the ignored words"), and "Disable
// CHECK for this line".
nlohmann::json lintActionsOf(const TextIndex& index, const std::string& uri, Range range);
// The completion items at `position`: command words at the start of a line, expect fields
// after "expect", and a field's values after the field.
nlohmann::json completionAt(const TextIndex& index, Position position);
// The hover at `position`, or null: the help line of the command or field under it, and on a
// line that was run, the STATE after it.
nlohmann::json hoverAt(const TextIndex& index, const CheckedScript& check, Position position);

// In a header comment "# req: A, B" (before the script's first command), past its colon: the
// IDs of the requirements list, each with its title, as completion items; none elsewhere.
std::optional<nlohmann::json> requirementCompletionAt(const TextIndex& index, Position position,
                                                      const RequirementList& list);
// On an ID of such a line: its title and text, or that the list lacks it; none elsewhere.
std::optional<nlohmann::json> requirementHoverAt(const TextIndex& index, Position position,
                                                 const RequirementList& list);
// "Run" on the first line, and on each line that sent events, the outcomes they had.
nlohmann::json codeLensesOf(const TextIndex& index, const CheckedScript& check,
                            std::string_view uri);
// One symbol per heading ("## ..."), a deeper heading inside the one before it.
nlohmann::json documentSymbolsOf(const TextIndex& index);

// A property file's mistakes as diagnostics.
nlohmann::json propertyDiagnosticsOf(const TextIndex& index, const prove::ProvedText& proved);
// A lens on each property: "proved (N states)", or "violated in K commands" with the command
// that opens its counterexample.
nlohmann::json propertyLensesOf(const TextIndex& index, const prove::ProvedText& proved);
// The verdict as a lens or a message shows it: "RESULT PASS", "RESULT FAIL, as expected",
// "expected RESULT PASS, got RESULT FAIL".
std::string verdictText(const CheckedScript& check);

// The values `field` shows in the states the core can reach, in the order a person reads
// them (numbers by value).
const std::vector<std::string>& fieldValues(Field field);

}  // namespace zelk::suite::lsp
