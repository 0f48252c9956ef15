#pragma once

// The report on the console: a FAIL line for each script that did not pass with its problem
// lines and snapshot diff, the obsolete snapshots, what snapshots were written, the slowest
// scripts, and the closing line "N passed, M failed".

#include <cstddef>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "reports/Reports.hpp"

namespace zelk::suite {

struct ConsoleOptions {
    bool colour = false;        // colours the snapshot diffs
    std::size_t durations = 0;  // the slowest scripts listed; 0: none
};

// The counts of a run's results and path errors.
struct Counts {
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t skipped = 0;
    std::size_t written = 0;  // new snapshots
    std::size_t updated = 0;  // snapshots rewritten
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
