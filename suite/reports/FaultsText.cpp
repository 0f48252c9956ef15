/*
 * Writes a plain-text account of the faults that survived. Each survivor gets its name, how it
 * would be caught, and up to three scripts that reached it. A final summary line is built by
 * faultsLine, which the Markdown report also uses. The JSON report is handed to writeFaultsFile.
 */
#include <sstream>

#include "faults/FaultRun.hpp"
#include "faults/FaultsFile.hpp"
#include "reports/Escape.hpp"
#include "reports/Reports.hpp"

namespace zelk::suite {
namespace {

// The scripts of a survivor named, a few of them.
constexpr std::size_t ScriptsNamed = 3;

}  // namespace

// Produces "faults killed: k/t (p%), s survived, n not reached, e equivalent", where the total and
// percentage come from FaultCounts.
std::string faultsLine(const FaultCounts& counts) {
    return "faults killed: " + std::to_string(counts.killed) + "/" +
           std::to_string(counts.total()) + " (" + std::to_string(counts.percent()) + "%), " +
           std::to_string(counts.survived) + " survived, " + std::to_string(counts.notReached) +
           " not reached, " + std::to_string(counts.equivalent) + " equivalent";
}

void writeFaultsText(std::ostream& out, const std::vector<FaultResult>& faults) {
    std::ostringstream text;
    for (const FaultResult& result : faults) {
        if (result.status != FaultStatus::Survived) {
            continue;
        }
        text << "survived: " << result.fault.name() << '\n';
        const KnownFault* const known = findKnownFault(result.fault);
        // A timer fault is described by example script lines only when it has a known-fault entry;
        // any other fault, including a timer fault without one, lists the fields that would catch
        // it.
        if (result.fault.kind() == FaultClass::Timer && known != nullptr) {
            // A field asserted after the event shows nothing: the expiry falls later. What
            // shows it is a run that waits for it.
            text << "  only time shows it; it would be caught by a script such as:";
            for (const std::string& line : caughtByLines(known->distinction)) {
                text << "\n    " << line;
            }
        } else {
            text << "  would be caught by expecting:";
            for (std::size_t i = 0; i < result.fields.size(); ++i) {
                text << (i == 0 ? " " : ", ") << result.fields[i].name();
            }
        }
        text << "\n  reached by:";
        // At most ScriptsNamed paths are named, each made terminal-safe; with 5 reaching scripts,
        // 3 are named, then "and 2 more".
        for (std::size_t i = 0; i < result.reachedBy.size() && i < ScriptsNamed; ++i) {
            text << (i == 0 ? " " : ", ") << terminalText(result.reachedBy[i]);
        }
        if (result.reachedBy.size() > ScriptsNamed) {
            text << " and " << result.reachedBy.size() - ScriptsNamed << " more";
        }
        text << '\n';
    }
    text << faultsLine(countFaults(faults)) << '\n';
    out << text.str();
}

// Dereferences input.faults, so this report needs fault results to be present.
void writeFaultsJsonReport(std::ostream& out, const ReportInput& input) {
    writeFaultsFile(out, *input.faults, input.shard, input.failing);
}

}  // namespace zelk::suite
