/*
 * Turns a run's script results into console text: counts, the closing summary, error and warning
 * lines for standard error, and the colour decision. writeConsoleReport builds the whole report in
 * one string and writes it to the stream with a single insertion. Every path, reason and script
 * line in it goes through terminalText. It uses countResults for the snapshot line, and
 * colouredDiffLine only when the options ask for colour. closingLine reads the same Counts, but
 * writeConsoleReport never emits it.
 */
#include "reports/Console.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "reports/Escape.hpp"

namespace zelk::suite {

// Path errors count as failures from the start, so 2 path errors and one failing script give
// failed = 3. Skipped is tested before passed(), so a skipped result counts only as skipped.
// Written and updated snapshots are tallied apart from pass or fail, so a failing script can still
// add to written.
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

// "---" and "+++" are tested before the single '-' and '+', so file headers come out bold rather
// than red or green. Any other line, such as a context line starting with a space, is returned
// without colour or reset.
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
    // A coloured line always ends with the reset sequence, so the colour stops at the end of that
    // line.
    return colour == nullptr ? line : colour + line + "\033[0m";
}

// Always and Never decide without reading the environment or the descriptor; only Auto falls
// through to the checks below.
bool colourOn(ColourChoice choice, int fd) {
    switch (choice) {
        case ColourChoice::Always:
            return true;
        case ColourChoice::Never:
            return false;
        case ColourChoice::Auto:
            break;
    }
    // no-color.org: NO_COLOR set and not empty turns colour off, unless asked for by name.
    const char* const noColour = std::getenv("NO_COLOR");
    // An empty NO_COLOR counts as unset, so Auto still colours a terminal then.
    if (noColour != nullptr && *noColour != '\0') {
        return false;
    }
    // A pipe or a file gets plain text; only a terminal descriptor is coloured.
    return ::isatty(fd) != 0;
}

std::string errorLine(std::string_view message) {
    return "zelk_suite: " + terminalText(message) + "\n";
}

std::string warningLine(std::string_view message) {
    return "zelk_suite: warning: " + terminalText(message) + "\n";
}

// For example, passed 5, failed 1, skipped 0, warnings 1 gives "5 passed, 1 failed, 1 warning, see
// --lint". There is no trailing newline.
std::string closingLine(const Counts& counts) {
    std::string line =
        std::to_string(counts.passed) + " passed, " + std::to_string(counts.failed) + " failed";
    if (counts.skipped > 0) {
        line += ", " + std::to_string(counts.skipped) + " skipped";
    }
    if (counts.warnings > 0) {
        line += ", " + std::to_string(counts.warnings) +
                (counts.warnings == 1 ? " warning" : " warnings") + ", see --lint";
    }
    return line;
}

void writeConsoleReport(std::ostream& out, const ReportInput& input,
                        const std::vector<std::string>& obsoleteSnapshots,
                        const ConsoleOptions& options) {
    // Paths, reasons and script lines are shown terminal-safe, line by line.
    std::string report;
    // Diff lines below skip this helper. They are escaped first and coloured afterwards, so the
    // colour codes never pass through terminalText.
    const auto line = [&report](std::string_view text) {
        report += terminalText(text);
        report += '\n';
    };
    // Discovery errors are listed before any script's failures.
    for (const DiscoveryError& error : input.errors) {
        line("FAIL " + error.path + ": " + error.reason);
    }
    for (const ScriptResult& result : input.results) {
        if (result.skipped || result.passed()) {
            continue;
        }
        line("FAIL " + result.path + ": " + failureSummary(result));
        for (const Problem& problem : result.problems) {
            line(problemLine(result.path, problem));
        }
        if (result.moreProblems > 0) {
            line("... and " + std::to_string(result.moreProblems) + " more");
        }
        for (const std::string& diff : result.snapshotDiff) {
            const std::string safe = terminalText(diff);
            report += options.colour ? colouredDiffLine(safe) : safe;
            report += '\n';
        }
    }
    for (const std::string& snapshot : obsoleteSnapshots) {
        line("obsolete snapshot: " + snapshot + " (its script is gone)");
    }
    const Counts counts = countResults(input.results, input.errors.size());
    // The line appears when either count is nonzero; only "snapshot" takes a plural. For example,
    // written 1 and updated 0 give "wrote 1 new snapshot, updated 0".
    if (counts.written > 0 || counts.updated > 0) {
        report += "wrote " + std::to_string(counts.written) + " new snapshot" +
                  (counts.written == 1 ? "" : "s") + ", updated " + std::to_string(counts.updated) +
                  "\n";
    }
    // Skipped scripts are left out of the timing list. shown is capped by how many ran, so asking
    // for 10 with 3 run lists 3. partial_sort puts only the first shown entries in descending time
    // order. If nothing ran, the header "slowest 0 scripts:" is still written.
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
            line(std::string("  ") + seconds + "  " + ran[i]->path);
        }
    }
    out << report;
}

}  // namespace zelk::suite
