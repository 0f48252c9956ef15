#pragma once

// The report on the console: a FAIL line for each script that did not pass with its problem
// lines and snapshot diff, the obsolete snapshots, what snapshots were written, the slowest
// scripts, and the closing line "N passed, M failed".

#include <cstddef>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reports/Reports.hpp"

namespace zelk::suite {

// --color: whether the console's diffs and the progress line are coloured.
enum class ColourChoice { Auto, Always, Never };
// Auto colours a terminal, unless NO_COLOR is set to something (no-color.org).
bool colourOn(ColourChoice choice, int fd);

// Lines for standard error, terminal-safe: "zelk_suite: MESSAGE" and
// "zelk_suite: warning: MESSAGE".
std::string errorLine(std::string_view message);
std::string warningLine(std::string_view message);

struct ConsoleOptions {
    bool colour = false;        // colours the snapshot diffs
    std::size_t durations = 0;  // the slowest scripts listed; 0: none
};

// The counts of a run's results and path errors.
struct Counts {
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t skipped = 0;
    std::size_t written = 0;   // new snapshots
    std::size_t updated = 0;   // snapshots rewritten
    std::size_t warnings = 0;  // the checks' warnings on the scripts run (--lint lists them)
};
Counts countResults(std::span<const ScriptResult> results, std::size_t pathErrors);

// Everything before the closing line.
void writeConsoleReport(std::ostream& out, const ReportInput& input,
                        const std::vector<std::string>& obsoleteSnapshots,
                        const ConsoleOptions& options);

// "N passed, M failed", and ", K skipped" where some were.
std::string closingLine(const Counts& counts);

// A diff line in the colours of a terminal's diff: removed red, added green, hunk heads cyan.
std::string colouredDiffLine(const std::string& line);

}  // namespace zelk::suite
