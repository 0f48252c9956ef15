#pragma once

// The command line of zelk_suite: one table of options that both parses the arguments and
// writes the help text. Each row names the field it sets; a report option also names the
// writer its FILE goes to, so that a new report is a renderer and one row.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Result.hpp"
#include "reports/Console.hpp"
#include "reports/Reports.hpp"
#include "snapshots/SnapshotMode.hpp"

namespace zelk::suite {

struct CommandLine {
    std::size_t jobs = 0;  // 0: the hardware threads
    std::string transcripts;
    std::string junit;
    std::size_t shardIndex = 1;
    std::size_t shardCount = 1;
    bool realTime = false;
    std::string target;                // --target: empty, "qemu" or "serial:DEVICE[,BAUD]"
    std::string firmware;              // --firmware FILE
    std::size_t targetTimeout = 5000;  // ms
    bool coverage = false;
    std::string coverageJson;
    std::optional<double> failUnder;          // none: no gate
    std::optional<double> outcomesFailUnder;  // none: no gate
    std::size_t maxProblems = 10;
    SnapshotMode snapshots = SnapshotMode::Check;
    bool list = false;
    bool lint = false;                  // --lint: the checks alone, no script run
    bool strict = false;                // --strict: a warning fails its script
    bool fix = false;                   // --fix: rewrite what the checks can fix (implies --lint)
    std::vector<std::string> filters;   // -k: a script runs if any matches (none: all run)
    std::vector<std::string> excludes;  // --exclude: a script that matches any does not run
    std::vector<std::string> requirementPatterns;  // --req: its header names a match of one
    std::vector<std::string> tagPatterns;          // --tag: the same, of its tags
    std::string requirements;                      // --requirements FILE
    std::string trace;                             // --trace FILE (.csv, .html, .md)
    std::string evidence;                          // --evidence DIR
    bool timestamp = false;                        // --timestamp: the pack says when
    std::vector<std::string> propertyFiles;        // under --evidence: the *.zelkprop PATHs
    std::vector<std::string> arguments;            // the command line, as given
    bool failFast = false;
    bool lastFailed = false;
    std::string cacheDir = ".zelk_suite";
    std::size_t durations = 0;  // 0: none listed
    std::string coverageHtml;
    std::string coverageMarkdown;
    std::string generate;  // --generate DIR
    bool force = false;
    bool mergeCoverage = false;
    bool faults = false;
    std::string faultsJson;
    std::optional<double> faultsFailUnder;  // none: no gate
    bool mergeFaults = false;
    bool stateDiagram = false;
    bool lsp = false;
    bool prove = false;           // --prove: the PATHs are property files
    std::string counterexamples;  // --counterexamples DIR
    std::string proveJson;        // --prove-json FILE
    ColourChoice colour = ColourChoice::Auto;
    bool help = false;
    bool version = false;
    std::vector<std::string> paths;
};

// What the command line asks for: a run with its options, or a text to print before exiting
// with status 0 (the help, the version).
struct Invocation {
    CommandLine options;
    std::optional<std::string> print;
};

// The help text.
std::string suiteUsage();

// Parses the arguments as getopt_long does (--opt=value or --opt value, -- ends the
// options). A usage error is the reason, which usageError() turns into its text.
Result<Invocation> parseCommandLine(int argc, char** argv);

// A usage error's text: the message, the usage line and a pointer to --help. Its exit status
// is 2.
std::string usageError(std::string_view message);
inline constexpr int UsageErrorStatus = 2;
// The filters left no script to run (pytest's status for the same).
inline constexpr int NoScriptsStatus = 5;
// --target: the target could not be started or did not answer before the first script.
inline constexpr int TargetFailedStatus = 3;

// A report that the command line asks for: its file and its writer.
struct RequestedReport {
    std::string option;  // as the command line names it: "--junit"
    std::string path;
    ReportWriter writer;
};
// Every report the options ask for, in the order of the table.
std::vector<RequestedReport> requestedReports(const CommandLine& options);

// Whether the run must measure coverage: a coverage report, a gate or --generate asks for it.
bool wantsCoverage(const CommandLine& options);

}  // namespace zelk::suite
