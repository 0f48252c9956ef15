#include "cli/Modes.hpp"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>
#include <unistd.h>

#include "coverage/Analysis.hpp"
#include "coverage/Exploration.hpp"
#include "coverage/Merge.hpp"
#include "generate/Generator.hpp"
#include "generate/Output.hpp"
#include "reports/Console.hpp"
#include "reports/Reports.hpp"
#include "run/Discovery.hpp"
#include "run/Pool.hpp"
#include "run/Selection.hpp"

namespace zelk::suite {
namespace {

void warnAll(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) {
        std::cerr << "zelk_suite: warning: " << warning << '\n';
    }
}

// Writes `report` to `path`; false, with a message, when it cannot be written.
bool writeReport(const RequestedReport& report, const ReportInput& input) {
    std::ofstream out(report.path, std::ios::binary | std::ios::trunc);
    if (out) {
        report.writer.write(out, input);
        out.close();
    }
    if (!out) {
        std::cerr << "zelk_suite: cannot write " << report.path << '\n';
        return false;
    }
    return true;
}

// The gate of one figure: 1, with a message, when it is under what the options require.
int gate(const char* what, const Fraction& figure, const std::optional<double>& required) {
    if (!required || !figure.under(*required)) {
        return 0;
    }
    std::cerr << "zelk_suite: " << what << " covered " << figure.covered << '/' << figure.reachable
              << " (" << figure.percent() << "%), under the " << *required << "% required\n";
    return 1;
}

// The reports the options ask for, the coverage text and the gates; returns 1 when a report
// could not be written or a gate was not met, else 0.
int writeReports(const CommandLine& options, const ReportInput& input) {
    int status = 0;
    if (options.coverage && input.coverage != nullptr) {
        writeCoverageText(std::cout, *input.coverage);
    }
    // The coverage reports first, then the others.
    for (const bool coverageReports : {true, false}) {
        for (const RequestedReport& report : requestedReports(options)) {
            if (report.writer.needsCoverage == coverageReports &&
                (!coverageReports || input.coverage != nullptr) && !writeReport(report, input)) {
                status = 1;
            }
        }
    }
    if (input.coverage != nullptr) {
        status =
            std::max(status, gate("transitions", input.coverage->transitions(), options.failUnder));
        status = std::max(status,
                          gate("outcomes", input.coverage->outcomes(), options.outcomesFailUnder));
    }
    return status;
}

int finish(int status) {
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "zelk_suite: cannot write output\n";
        return 1;
    }
    return status;
}

int stateDiagram(const CommandLine& /*options*/) {
    writeStateDiagram(std::cout, exploreMachine());
    std::cout.flush();
    return std::cout ? 0 : 1;
}

// --merge-coverage: one coverage from the files of shard runs.
int mergeCoverage(const CommandLine& given) {
    const ReachableMachine& machine = exploreMachine();
    Result<CoverageFile> merged = mergeCoverageFiles(given.paths, machine);
    if (!merged) {
        std::cerr << "zelk_suite: cannot merge the coverage: " << merged.reason() << '\n';
        return UsageErrorStatus;
    }
    warnAll(merged.warnings());
    CommandLine options = given;
    if (requestedReports(options).empty() && !options.failUnder && !options.outcomesFailUnder) {
        options.coverage = true;  // a merge that reports nothing else prints the text
    }
    const CoverageView view(merged->data, machine, merged->scripts);
    ReportInput input;
    input.coverage = &view;
    input.verdicts = merged->verdicts;
    return finish(writeReports(options, input));
}

int list(const CommandLine& options) {
    Result<LastFailed> last = options.lastFailed ? readLastFailed(options.cacheDir) : LastFailed{};
    warnAll(last.warnings());
    const Selection chosen =
        selectScripts(discoverScripts(options.paths),
                      {options.filters, options.excludes, options.lastFailed ? &*last : nullptr,
                       options.shardIndex, options.shardCount});
    for (const ScriptEntry& entry : chosen.scripts) {
        std::cout << entry.path << '\n';
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}

// Two scripts named directly in different folders can share a file name: one transcript
// would overwrite the other.
Status checkTranscriptNames(const std::vector<ScriptEntry>& scripts) {
    std::map<std::string, std::string> names;
    for (const ScriptEntry& entry : scripts) {
        const auto [it, added] = names.emplace(entry.transcriptName, entry.path);
        if (!added) {
            return fail("'" + it->second + "' and '" + entry.path +
                        "' would both write the transcript " + entry.transcriptName + ".out");
        }
    }
    return Done{};
}

int run(const CommandLine& options) {
    const Discovery found = discoverScripts(options.paths);
    Result<LastFailed> last = readLastFailed(options.cacheDir);
    if (options.lastFailed) {
        warnAll(last.warnings());
    }
    const Selection chosen = selectScripts(
        found, {options.filters, options.excludes, options.lastFailed ? &*last : nullptr,
                options.shardIndex, options.shardCount});
    if (!options.generate.empty()) {
        if (const Status checked = checkGenerateDir(options.generate, options.force); !checked) {
            std::cerr << "zelk_suite: " << checked.reason() << '\n';
            return UsageErrorStatus;
        }
    }
    if (found.scripts.empty() && found.errors.empty() && options.generate.empty()) {
        std::cout << closingLine({}) << '\n';
        std::cerr << "zelk_suite: no *.zelk script found\n";
        return 1;
    }
    if (!options.transcripts.empty()) {
        if (const Status names = checkTranscriptNames(chosen.scripts); !names) {
            std::cerr << usageError(names.reason());
            return UsageErrorStatus;
        }
    }

    SuiteOptions suite;
    suite.jobs = options.jobs != 0 ? static_cast<unsigned>(options.jobs)
                                   : std::max(1U, std::thread::hardware_concurrency());
    suite.realTime = options.realTime;
    suite.coverage = wantsCoverage(options);
    suite.transcriptDir = options.transcripts;
    suite.maxProblems = options.maxProblems;
    suite.snapshots = options.snapshots;
    suite.failFast = options.failFast;
    const bool showProgress = isatty(STDERR_FILENO) != 0 && chosen.scripts.size() > 1;
    if (showProgress) {
        suite.progress = [](std::size_t done, std::size_t total, const ScriptResult& result) {
            std::cerr << "\r\033[K[" << done << '/' << total << "] " << result.path << std::flush;
        };
    }
    const SuiteRun ran = runSuite(chosen.scripts, suite);
    if (showProgress) {
        std::cerr << "\r\033[K" << std::flush;
    }

    const Counts counts = countResults(ran.results, chosen.errors.size());
    ReportInput input;
    input.results = ran.results;
    input.errors = chosen.errors;
    input.failed = counts.failed;
    input.skipped = counts.skipped;
    writeConsoleReport(std::cout, input, found.obsoleteSnapshots,
                       {isatty(STDOUT_FILENO) != 0, options.durations});

    int status = counts.failed == 0 ? 0 : 1;
    std::optional<CoverageView> view;
    if (suite.coverage) {
        std::vector<std::string> paths;
        paths.reserve(ran.results.size());
        for (const ScriptResult& result : ran.results) {
            paths.push_back(result.path);
        }
        const ReachableMachine& machine = exploreMachine();
        view.emplace(ran.coverage, machine, std::move(paths));
        input.coverage = &*view;
        input.verdicts = storedVerdicts(ran.results);
    }
    status = std::max(status, writeReports(options, input));
    if (view && !options.generate.empty()) {
        if (counts.failed > 0) {
            std::cerr << "zelk_suite: " << counts.failed << " of the suite's scripts did not pass; "
                      << "what they exercised still counts for coverage\n";
        }
        status = std::max(
            status,
            writeGeneratedScripts(options.generate, generateScripts(ran.coverage, view->machine()),
                                  view->outcomes().reachable, std::cout, std::cerr));
    }

    // The record for --last-failed; one that cannot be written is only a warning.
    const LastFailed earlier = last ? *last : LastFailed{};
    if (const Status kept =
            writeLastFailed(options.cacheDir, nextLastFailed(earlier, ran.results, chosen.errors));
        !kept) {
        std::cerr << "zelk_suite: warning: cannot keep the record of this run for --last-failed: "
                  << kept.reason() << '\n';
    }
    std::cout << closingLine(counts) << '\n';
    return finish(status);
}

struct Mode {
    bool (*chosen)(const CommandLine& options);
    int (*run)(const CommandLine& options);
};

// The first whose test holds runs.
constexpr Mode Modes[] = {
    {[](const CommandLine& o) { return o.stateDiagram; }, &stateDiagram},
    {[](const CommandLine& o) { return o.mergeCoverage; }, &mergeCoverage},
    {[](const CommandLine& o) { return o.list; }, &list},
    {[](const CommandLine& /*o*/) { return true; }, &run},
};

}  // namespace

int runChosenMode(const CommandLine& options) {
    for (const Mode& mode : Modes) {
        if (mode.chosen(options)) {
            return mode.run(options);
        }
    }
    return 1;
}

}  // namespace zelk::suite
