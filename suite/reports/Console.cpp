#include "reports/Console.hpp"

#include <algorithm>
#include <cstdio>

namespace zelk::suite {

Counts countResults(std::span<const ScriptResult> results, std::size_t pathErrors) {
    Counts counts;
    counts.failed = pathErrors;
    for (const ScriptResult& result : results) {
        counts.written += result.snapshot == SnapshotStatus::Written ? 1 : 0;
        counts.updated += result.snapshot == SnapshotStatus::Updated ? 1 : 0;
        if (result.skipped) {
            ++counts.skipped;
        } else if (result.passed()) {
            ++counts.passed;
        } else {
            ++counts.failed;
        }
    }
    return counts;
}

std::string colouredDiffLine(const std::string& line) {
    const char* colour = nullptr;
    if (line.starts_with("@@")) {
        colour = "\033[36m";
    } else if (line.starts_with("---") || line.starts_with("+++")) {
        colour = "\033[1m";
    } else if (line.starts_with('-')) {
        colour = "\033[31m";
    } else if (line.starts_with('+')) {
        colour = "\033[32m";
    }
    return colour == nullptr ? line : colour + line + "\033[0m";
}

std::string closingLine(const Counts& counts) {
    std::string line =
        std::to_string(counts.passed) + " passed, " + std::to_string(counts.failed) + " failed";
    if (counts.skipped > 0) {
        line += ", " + std::to_string(counts.skipped) + " skipped";
    }
    return line;
}

void writeConsoleReport(std::ostream& out, const ReportInput& input,
                        const std::vector<std::string>& obsoleteSnapshots,
                        const ConsoleOptions& options) {
    std::string report;
    for (const DiscoveryError& error : input.errors) {
        report += "FAIL " + error.path + ": " + error.reason + "\n";
    }
    for (const ScriptResult& result : input.results) {
        if (result.skipped || result.passed()) {
            continue;
        }
        report += "FAIL " + result.path + ": " + failureSummary(result) + "\n";
        report += problemLines(result);
        for (const std::string& line : result.snapshotDiff) {
            report += (options.colour ? colouredDiffLine(line) : line) + "\n";
        }
    }
    for (const std::string& snapshot : obsoleteSnapshots) {
        report += "obsolete snapshot: " + snapshot + " (its script is gone)\n";
    }
    const Counts counts = countResults(input.results, input.errors.size());
    if (counts.written > 0 || counts.updated > 0) {
        report += "wrote " + std::to_string(counts.written) + " new snapshot" +
                  (counts.written == 1 ? "" : "s") + ", updated " + std::to_string(counts.updated) +
                  "\n";
    }
    if (options.durations > 0) {
        std::vector<const ScriptResult*> ran;
        for (const ScriptResult& result : input.results) {
            if (!result.skipped) {
                ran.push_back(&result);
            }
        }
        const std::size_t shown = std::min(options.durations, ran.size());
        std::partial_sort(
            ran.begin(), ran.begin() + static_cast<std::ptrdiff_t>(shown), ran.end(),
            [](const ScriptResult* a, const ScriptResult* b) { return a->time > b->time; });
        report += "slowest " + std::to_string(shown) + " script" + (shown == 1 ? "" : "s") + ":\n";
        for (std::size_t i = 0; i < shown; ++i) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.6f s", ran[i]->time.count());
            report += std::string("  ") + seconds + "  " + ran[i]->path + "\n";
        }
    }
    out << report;
}

}  // namespace zelk::suite
