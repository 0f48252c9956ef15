/*
 * Turns argv into an Invocation from one table of OptionSpec rows, which also yields getopt_long's
 * tables, the help text and the list of report files. Each row names a CommandLine field through a
 * variant of member pointers, and apply() writes the option's value there. parseCommandLine first
 * scans every option, rejecting a single-valued option given two different values. It then handles
 * --help and --version, sorts the PATHs, and checks the combinations in a fixed order, returning
 * the first that fails. requestedReports and wantsCoverage read the parsed CommandLine against the
 * same table.
 */
#include "cli/Options.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <getopt.h>
#include <iterator>
#include <system_error>
#include <utility>
#include <variant>

#include "prove/Property.hpp"
#include "target/Target.hpp"
#include "trace/Trace.hpp"

#ifndef ZELK_VERSION
// Fallback for a build that does not define ZELK_VERSION; it is the text --version prints after
// "zelk_suite ".
#define ZELK_VERSION "unknown"
#endif

namespace zelk::suite {
namespace {

// Accepts only a whole unsigned decimal number: from_chars takes no sign or space for an unsigned
// type, "12x" fails because parsing stops before the end, and a number too large for the type
// fails with result_out_of_range.
bool parseNumber(std::string_view text, unsigned long long& out) {
    // from_chars would reject an empty range anyway; the early return makes that explicit.
    if (text.empty()) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc{} && end == text.data() + text.size();
}

// What an option sets: a flag, a text, one more of a list, a whole number within bounds, a
// percentage, or what a parser of its own makes of its value.
using Flag = bool CommandLine::*;
using Text = std::string CommandLine::*;
using Texts = std::vector<std::string> CommandLine::*;
// An option whose value is a whole number within inclusive bounds; option and what build the
// message, e.g. "-j needs a number of jobs from 1 to 1024, not '0'".
struct Count {
    std::size_t CommandLine::*field;
    unsigned long long low;
    unsigned long long high;
    std::string_view option;  // as its message names it
    std::string_view what;
};
// The field is optional so that an option not given leaves it empty, and later checks test it as a
// bool to tell whether that gate was asked for.
struct Percent {
    std::optional<double> CommandLine::*field;
    std::string_view option;
};
using Parse = Status (*)(CommandLine& options, std::string_view value);
using Target = std::variant<Flag, Text, Texts, Count, Percent, Parse>;

// Splits K/N at the first slash, e.g. "2/5" gives index 2 of 5, while "0/3", "4/3", "3" and "/3"
// fail. For "1/2/3" the count part "2/3" is not a number, so it fails as well.
Status shardOf(CommandLine& options, std::string_view value) {
    const std::size_t slash = value.find('/');
    unsigned long long index = 0;
    unsigned long long count = 0;
    if (slash == std::string_view::npos || !parseNumber(value.substr(0, slash), index) ||
        !parseNumber(value.substr(slash + 1), count) || count < 1 || index < 1 || index > count) {
        return fail("--shard needs K/N with 1 <= K <= N, not '" + std::string(value) + "'");
    }
    options.shardIndex = static_cast<std::size_t>(index);
    options.shardCount = static_cast<std::size_t>(count);
    return Done{};
}

// One of a few named choices; the message lists them, from the same table.
template <typename T, std::size_t N>
Status chooseFrom(const std::pair<std::string_view, T> (&choices)[N], std::string_view option,
                  std::string_view value, T& into) {
    // The names are built as the loop goes and are only complete when no choice matched, which is
    // the one case the message is needed.
    std::string names;
    for (std::size_t i = 0; i < N; ++i) {
        if (value == choices[i].first) {
            into = choices[i].second;
            return Done{};
        }
        // Separator before each name: none before the first, " or " before the last, ", "
        // otherwise, so three choices read "auto, always or never".
        names += i == 0 ? "" : i + 1 == N ? " or " : ", ";
        names += choices[i].first;
    }
    return fail(std::string(option) + " needs " + names + ", not '" + std::string(value) + "'");
}

// The table's order is the order in which the error message lists the modes.
Status snapshotModeOf(CommandLine& options, std::string_view value) {
    static constexpr std::pair<std::string_view, SnapshotMode> Modes[] = {
        {"check", SnapshotMode::Check},
        {"require", SnapshotMode::Require},
        {"new", SnapshotMode::New},
        {"all", SnapshotMode::All},
        {"ignore", SnapshotMode::Ignore}};
    return chooseFrom(Modes, "--snapshots", value, options.snapshots);
}

// --color's value maps to a ColourChoice through the shared chooser, so an unknown word gets the
// same style of message as --snapshots.
Status colourOf(CommandLine& options, std::string_view value) {
    static constexpr std::pair<std::string_view, ColourChoice> Choices[] = {
        {"auto", ColourChoice::Auto},
        {"always", ColourChoice::Always},
        {"never", ColourChoice::Never}};
    return chooseFrom(Choices, "--color", value, options.colour);
}

// A percentage: a number from 0 to 100, decimals allowed ("87.5").
std::optional<double> percentOf(std::string_view value) {
    // fixed format takes no exponent, so "1e2" stops at 'e' and fails the end check; isfinite
    // rejects "inf" and "nan", which from_chars can still parse.
    double parsed = 0;
    const char* const end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, parsed, std::chars_format::fixed);
    if (value.empty() || error != std::errc{} || stop != end || !std::isfinite(parsed) ||
        parsed < 0 || parsed > 100) {
        return std::nullopt;
    }
    return parsed;
}

// One option: its names, its argument's name (empty: none), its help (lines after the first
// each begin a new line of the description), what it sets, whether it goes with
// --merge-coverage (which runs no script) and with --list (which runs none either, and
// writes nothing), and for a report the writer its FILE goes to.
struct OptionSpec {
    // The long name without its dashes; getopt_long is given its data() directly, which works
    // because every name is a string literal and so ends in a NUL.
    std::string_view name{};
    char shortName = 0;  // 0: none
    // Empty means the option takes no value. A non-empty argument also makes the option
    // single-valued in parseCommandLine, unless its target is a list.
    std::string_view argument{};
    std::string_view help{};
    Target target{};
    // False marks an option that --merge-coverage and --merge-faults reject; parseCommandLine
    // remembers the first such option given.
    bool withMerge = false;
    // False marks an option that --list rejects, unless --merge-coverage is also given.
    bool withList = false;
    // Rows that are not reports leave write null, and requestedReports skips them. Every row that
    // sets a writer targets a Text field holding the FILE.
    ReportWriter report{};
};

// In the order of the help text.
const OptionSpec Options[] = {
    {.name = "jobs",
     .shortName = 'j',
     .argument = "N",
     .help = "run N scripts at once (default: the hardware threads)",
     .target = Count{&CommandLine::jobs, 1, 1024, "-j", "a number of jobs"},
     .withList = true},
    {.name = "filter",
     .shortName = 'k',
     .argument = "PATTERN",
     .help =
         "run only the scripts whose path contains PATTERN,\nor matches it whole as a glob when it "
         "holds *, ?\nor [; repeatable: a script runs if any matches",
     .target = &CommandLine::filters,
     .withList = true},
    {.name = "exclude",
     .argument = "PATTERN",
     .help = "do not run the scripts that match PATTERN\n(repeatable)",
     .target = &CommandLine::excludes,
     .withList = true},
    {.name = "req",
     .argument = "PATTERN",
     .help = "run only the scripts whose header names a requirement\n(\"# req: ID, ...\") that "
             "is PATTERN, or matches\nit as a glob; repeatable",
     .target = &CommandLine::requirementPatterns,
     .withList = true},
    {.name = "tag",
     .argument = "PATTERN",
     .help = "run only the scripts whose header gives a tag\n(\"# tag: NAME, ...\") that is "
             "PATTERN, or matches\nit as a glob; repeatable",
     .target = &CommandLine::tagPatterns,
     .withList = true},
    {.name = "last-failed",
     .help =
         "run only the scripts that did not pass in the\nlast run (all of them when there is no "
         "record)",
     .target = &CommandLine::lastFailed,
     .withList = true},
    {.name = "cache-dir",
     .argument = "DIR",
     .help = "keep the record of the last run in DIR\n(default .zelk_suite)",
     .target = &CommandLine::cacheDir,
     .withList = true},
    {.name = "shard",
     .argument = "K/N",
     .help = "run only the K-th of N slices of the sorted\nscript list",
     .target = &shardOf,
     .withList = true},
    {.name = "list",
     .help = "print the scripts that would run, one per line,\nand exit",
     .target = &CommandLine::list,
     .withList = true},
    {.name = "lint",
     .help = "check the scripts for likely mistakes without running\nthem: PATH:LINE:COLUMN: "
             "warning: MESSAGE [check];\nstatus 1 when it warned",
     .target = &CommandLine::lint,
     .withList = true},
    {.name = "fix",
     .help = "with --lint, rewrite what can be rewritten safely: a\nbyte order mark, CR-only "
             "line ends, a wait without\na unit",
     .target = &CommandLine::fix,
     .withList = true},
    {.name = "strict",
     .help = "a script that the checks warn about fails, each\nwarning with its line",
     .target = &CommandLine::strict},
    {.name = "fail-fast",
     .shortName = 'x',
     .help = "start no script after the first one that does\nnot pass; the rest count as skipped",
     .target = &CommandLine::failFast,
     .withList = true},
    {.name = "snapshots",
     .argument = "MODE",
     .help =
         "compare each transcript with its snapshot\nNAME.out beside the script: check (the "
         "default:\n"
         "those that have one), require (each must have\none), new (write the missing ones), all "
         "(write\nthe missing and rewrite those that differ), ignore",
     .target = &snapshotModeOf,
     .withList = true},
    {.name = "transcripts",
     .argument = "DIR",
     .help = "write each script's transcript to DIR/NAME.out",
     .target = &CommandLine::transcripts},
    {.name = "junit",
     .argument = "FILE",
     .help = "write a JUnit XML report",
     .target = &CommandLine::junit,
     .report = {&writeJunit, false}},
    {.name = "max-problems",
     .argument = "N",
     .help = "show at most N problem lines per script (default\n10), and at most 4N lines of a "
             "snapshot "
             "diff",
     .target = Count{&CommandLine::maxProblems, 0, 1000000, "--max-problems", "a number"},
     .withList = true},
    {.name = "durations",
     .argument = "N",
     .help = "list the N slowest scripts after the results",
     .target = Count{&CommandLine::durations, 0, 1000000, "--durations", "a number"}},
    {.name = "real-time",
     .help = "real five-second boost timers; wait sleeps",
     .target = &CommandLine::realTime,
     .withList = true},
    {.name = "target",
     .argument = "WHERE",
     .help = "run the scripts on the firmware: qemu boots\nzelk_target.elf under QEMU, "
             "serial:DEVICE[,BAUD]\ntalks to a board",
     .target = &CommandLine::target,
     .withList = true},
    {.name = "firmware",
     .argument = "FILE",
     .help = "the image --target qemu boots (default: the build's\nzelk_target.elf)",
     .target = &CommandLine::firmware,
     .withList = true},
    {.name = "target-timeout",
     .argument = "MS",
     .help = "how long to wait for each answer of the target\n(default 5000)",
     .target = Count{&CommandLine::targetTimeout, 1, 3600000, "--target-timeout",
                     "a number of milliseconds"},
     .withList = true},
    {.name = "coverage",
     .help = "print the transition coverage after the results",
     .target = &CommandLine::coverage,
     .withMerge = true},
    {.name = "coverage-json",
     .argument = "FILE",
     .help = "write the transition coverage as JSON",
     .target = &CommandLine::coverageJson,
     .withMerge = true,
     .report = {&writeCoverageJsonReport, true}},
    {.name = "coverage-html",
     .argument = "FILE",
     .help =
         "write the coverage as a page: the state machine drawn\nwith each transition coloured and "
         "counted, the tables\nof pairs and outcomes, the gaps, the scripts of each pair",
     .target = &CommandLine::coverageHtml,
     .withMerge = true,
     .report = {&writeCoverageHtmlReport, true}},
    {.name = "coverage-markdown",
     .argument = "FILE",
     .help = "write a Markdown summary of the coverage for CI job\npages, with a Mermaid diagram",
     .target = &CommandLine::coverageMarkdown,
     .withMerge = true,
     .report = {&writeCoverageMarkdownReport, true}},
    {.name = "coverage-fail-under",
     .argument = "PCT",
     .help = "exit with status 1 when under PCT% of the reachable\ntransitions were exercised",
     .target = Percent{&CommandLine::failUnder, "--coverage-fail-under"},
     .withMerge = true},
    {.name = "outcomes-fail-under",
     .argument = "PCT",
     .help = "exit with status 1 when under PCT% of the reachable\noutcomes were exercised",
     .target = Percent{&CommandLine::outcomesFailUnder, "--outcomes-fail-under"},
     .withMerge = true},
    {.name = "merge-coverage",
     .help = "take the PATHs as coverage reports of shard runs\n(--coverage-json), merge them, and "
             "report "
             "and gate\nas one run over all their scripts would",
     .target = &CommandLine::mergeCoverage,
     .withMerge = true},
    {.name = "faults",
     .help = "plant each single fault of the controller's behaviour\nin turn and tell which the "
             "suite would catch:\nkilled, survived, not reached or equivalent; with\n--shard K/N, "
             "only the K-th slice of the faults",
     .target = &CommandLine::faults},
    {.name = "faults-json",
     .argument = "FILE",
     .help = "write the fault analysis as JSON",
     .target = &CommandLine::faultsJson,
     .withMerge = true,
     .report = {&writeFaultsJsonReport, false, true}},
    {.name = "faults-fail-under",
     .argument = "PCT",
     .help =
         "exit with status 1 when under PCT% of the faults that\nare not equivalent were killed",
     .target = Percent{&CommandLine::faultsFailUnder, "--faults-fail-under"},
     .withMerge = true},
    {.name = "merge-faults",
     .help = "take the PATHs as fault analyses of shard runs\n(--faults-json), merge them, and "
             "report and gate\nas one analysis of all the faults would",
     .target = &CommandLine::mergeFaults,
     .withMerge = true},
    {.name = "generate",
     .argument = "DIR",
     .help = "run the suite (which may be empty) with coverage, then\nwrite into DIR scripts that "
             "exercise every reachable\noutcome it left unexercised",
     .target = &CommandLine::generate},
    {.name = "force",
     .help = "let --generate write into a DIR that is not empty",
     .target = &CommandLine::force},
    {.name = "state-diagram",
     .help = "print the state machine as a Mermaid diagram and exit",
     .target = &CommandLine::stateDiagram},
    {.name = "prove",
     .help = "take the PATHs as property files (*.zelkprop) and check\neach property over every "
             "script a new controller can\nbe sent: proved, or violated with the shortest script\n"
             "that breaks it",
     .target = &CommandLine::prove},
    {.name = "counterexamples",
     .argument = "DIR",
     .help = "with --prove, write each violation's script as\nDIR/NAME.zelk",
     .target = &CommandLine::counterexamples},
    {.name = "prove-json",
     .argument = "FILE",
     .help = "with --prove, write the verdicts as JSON",
     .target = &CommandLine::proveJson},
    {.name = "requirements",
     .argument = "FILE",
     .help = "the requirements the scripts' headers name: CSV\n(id,title[,text]) or ReqIF 1.2; "
             "warn of an ID it\nlacks and of a requirement no script names",
     .target = &CommandLine::requirements},
    {.name = "trace",
     .argument = "FILE",
     .help = "write the traceability matrix, each requirement with\nits scripts and status "
             "(verified, failed,\nuntested), as CSV, HTML or Markdown by FILE's\nextension "
             "(.csv, .html, .md)",
     .target = &CommandLine::trace,
     .report = {&writeTraceCsvReport, false}},
    {.name = "evidence",
     .argument = "DIR",
     .help = "write the evidence of a review into DIR (empty or\nabsent): the matrix in three "
             "forms, the coverage,\nthe fault analysis, the verdicts of the *.zelkprop\nPATHs, "
             "JUnit, manifest.json with the SHA-256 of\nevery input and output, README.md",
     .target = &CommandLine::evidence},
    {.name = "timestamp",
     .help = "with --evidence, say in the pack when it was written\n(without it, two runs "
             "write the same bytes)",
     .target = &CommandLine::timestamp},
    {.name = "lsp",
     .help = "serve the Language Server Protocol on standard input\nand output, for an editor: "
             "each script open in it\nis run as it is written",
     .target = &CommandLine::lsp},
    {.name = "color",
     .argument = "WHEN",
     .help = "colour the snapshot diffs and the progress line:\nauto (the default: on a terminal, "
             "unless NO_COLOR\nis set), always or never",
     .target = &colourOf,
     .withMerge = true,
     .withList = true},
    {.name = "help",
     .shortName = 'h',
     .help = "show this help and exit",
     .target = &CommandLine::help,
     .withMerge = true,
     .withList = true},
    {.name = "version",
     .help = "show the version and exit",
     .target = &CommandLine::version,
     .withMerge = true,
     .withList = true},
};
// Sizes getopt's option table (plus its all-zero terminator) and the per-row record of values
// given; a row's index also sets its getopt value for rows without a short name.
constexpr std::size_t OptionCount = std::size(Options);
// The row of --trace, whose writer its FILE's extension chooses.
const std::size_t TraceOption = static_cast<std::size_t>(
    std::find_if(std::begin(Options), std::end(Options),
                 [](const OptionSpec& spec) { return spec.name == "trace"; }) -
    std::begin(Options));

// Long options only get a number past every character as their getopt value.
constexpr int LongOnlyBase = 256;

// Applies `value` to the field the option names.
Status apply(const OptionSpec& spec, CommandLine& options, std::string_view value) {
    // std::visit picks the operator by the kind of member pointer in the row. A flag can only be
    // set to true, a text is overwritten, a list grows by one for each time the option is given,
    // and the rest validate before storing.
    struct Visit {
        CommandLine& options;
        std::string_view value;
        Status operator()(Flag flag) const {
            options.*flag = true;
            return Done{};
        }
        Status operator()(Text text) const {
            options.*text = value;
            return Done{};
        }
        Status operator()(Texts texts) const {
            (options.*texts).emplace_back(value);
            return Done{};
        }
        Status operator()(const Count& count) const {
            unsigned long long parsed = 0;
            if (!parseNumber(value, parsed) || parsed < count.low || parsed > count.high) {
                return fail(std::string(count.option) + " needs " + std::string(count.what) +
                            " from " + std::to_string(count.low) + " to " +
                            std::to_string(count.high) + ", not '" + std::string(value) + "'");
            }
            // The highest bound in the table is 3600000, so the cast to size_t keeps the value.
            options.*count.field = static_cast<std::size_t>(parsed);
            return Done{};
        }
        Status operator()(const Percent& percent) const {
            const std::optional<double> parsed = percentOf(value);
            if (!parsed) {
                return fail(std::string(percent.option) +
                            " needs a percentage from 0 to 100, not '" + std::string(value) + "'");
            }
            // The field stays empty until a valid value arrives, so a failed parse leaves no gate
            // behind.
            options.*percent.field = parsed;
            return Done{};
        }
        // Shard and the named-choice options parse their own values and build their own messages.
        Status operator()(Parse parse) const { return parse(options, value); }
    };
    return std::visit(Visit{options, value}, spec.target);
}

}  // namespace

// Builds the help from the table in row order, so the order of Options is the order of the help
// text.
std::string suiteUsage() {
    // The descriptions start at column 30; a longer option has its description below it.
    constexpr std::size_t Indent = 29;
    std::string text =
        "Usage: zelk_suite [options] PATH...\n"
        "Runs scenario scripts in one process, each on a controller of its own with a virtual\n"
        "clock, and reports every script whose verdict is not the expected one. Each PATH is a\n"
        "script or a directory searched recursively for *.zelk. A script whose first line "
        "reads\n"
        "\"# Expected result: FAIL\" is expected to end in RESULT FAIL, every other in RESULT "
        "PASS.\n"
        "\n"
        "Options:\n";
    for (const OptionSpec& spec : Options) {
        std::string head = "  ";
        // The two-character initializer list gives "-j, "; options without a short name get four
        // spaces, so every "--" starts in the same column.
        head += spec.shortName != 0 ? std::string{'-', spec.shortName} + ", " : "    ";
        head += "--";
        head += spec.name;
        if (!spec.argument.empty()) {
            head += ' ';
            head += spec.argument;
        }
        text += head;
        // A head of 29 characters or more would leave no space before the description, so the
        // description moves to the next line. E.g. "      --coverage-fail-under PCT" is 31
        // characters and wraps, while "  -j, --jobs N" (14) is padded with 15 spaces.
        if (head.size() + 1 > Indent) {
            text += '\n';
            text.append(Indent, ' ');
        } else {
            text.append(Indent - head.size(), ' ');
        }
        // Each newline inside a help text is followed by the indent, so continuation lines line up
        // under the description's first line.
        for (const char ch : spec.help) {
            text += ch;
            if (ch == '\n') {
                text.append(Indent, ' ');
            }
        }
        text += '\n';
    }
    text +=
        "\n"
        "Exit status: 0 when every script passed, 1 when one did not (or a report could not\n"
        "be written, or a gate was not met), 2 for a usage error, 3 when --target's target\n"
        "did not start or answer, 5 when the filters left no script to run, 130 or 143 when\n"
        "interrupted by SIGINT or SIGTERM.\n";
    return text;
}

// The error line, then only the usage text's first line ("Usage: zelk_suite [options] PATH..."),
// then a pointer to --help, instead of the whole option list.
std::string usageError(std::string_view message) {
    const std::string usage = suiteUsage();
    return errorLine(message) + usage.substr(0, usage.find('\n') + 1) +
           "Try 'zelk_suite --help' for more information.\n";
}

Result<Invocation> parseCommandLine(int argc, char** argv) {
    // getopt_long's table and short-option string, from the one table above.
    std::array<::option, OptionCount + 1> longOptions{};
    // The leading ':' makes getopt_long return ':' for a missing value rather than '?', so that
    // case gets its own message below.
    std::string shortOptions = ":";
    for (std::size_t i = 0; i < OptionCount; ++i) {
        const OptionSpec& spec = Options[i];
        // An option with a short name returns the same value for -j and --jobs; the others get 256
        // plus their row, above any char value, e.g. row 9 (--lint) returns 265.
        const int value = spec.shortName != 0 ? spec.shortName : LongOnlyBase + static_cast<int>(i);
        longOptions[i] = {spec.name.data(), spec.argument.empty() ? no_argument : required_argument,
                          nullptr, value};
        if (spec.shortName != 0) {
            shortOptions += spec.shortName;
            shortOptions += spec.argument.empty() ? "" : ":";
        }
    }
    // Keeps getopt_long from printing its own messages; each error here comes back through fail()
    // instead.
    opterr = 0;
    optind = 0;  // a fresh scan, also when called again
    int found = 0;
    Invocation invocation;
    CommandLine& options = invocation.options;
    std::string notForMerge;  // the first option given that a merge has no use for
    std::string notForList;   // the first option given that --list would ignore
    // The value each single-valued option was first given: a second, different one is an
    // error, not a silent choice of the last.
    std::array<std::optional<std::string>, OptionCount> given{};
    std::size_t optionsGiven = 0;
    bool targetTimeoutGiven = false;
    while ((found = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr)) !=
           -1) {
        // argv[optind - 1] is the option as the user typed it, since getopt has already moved past
        // it.
        if (found == ':') {
            return fail(std::string("option '") + argv[optind - 1] + "' needs a value");
        }
        const OptionSpec* spec = nullptr;
        // Long-only values map straight back to their row. Anything else is looked up among the
        // short names, and '?' (an unknown option) matches none, so it falls through to the error.
        if (found >= LongOnlyBase && found < LongOnlyBase + static_cast<int>(OptionCount)) {
            spec = &Options[found - LongOnlyBase];
        } else {
            for (const OptionSpec& candidate : Options) {
                if (candidate.shortName != 0 && candidate.shortName == found) {
                    spec = &candidate;
                }
            }
        }
        if (spec == nullptr) {
            return fail(std::string("unknown option '") + argv[optind - 1] + "'");
        }
        // Counts each occurrence, repeats included. The checks that --lsp and --prove go alone
        // compare this count against what they allow.
        ++optionsGiven;
        // Kept apart from the field because the field's value alone cannot show whether
        // --target-timeout was given, and it is rejected without --target.
        targetTimeoutGiven = targetTimeoutGiven || spec->name == "target-timeout";
        const std::string_view value = optarg != nullptr ? optarg : "";
        // Options with a value that is not a list are single-valued. The same text given again is
        // accepted ("-j 4 -j 4"), but different text fails ("-j 4 -j 8", or even "-j 4 -j 04",
        // since raw strings are compared).
        if (!spec->argument.empty() && !std::holds_alternative<Texts>(spec->target)) {
            std::optional<std::string>& first = given[static_cast<std::size_t>(spec - Options)];
            if (first && *first != value) {
                return fail("--" + std::string(spec->name) + " given twice, as '" + *first +
                            "' and as '" + std::string(value) + "'");
            }
            first = value;
        }
        // The record of the first value is made before the value is checked, but an invalid value
        // ends parsing here anyway.
        if (Status applied = apply(*spec, options, value); !applied) {
            return fail(applied.reason());
        }
        // Only the first option that does not fit is kept, and it is kept whether or not a merge
        // or --list is given. The checks further down decide whether it matters.
        if (!spec->withMerge && notForMerge.empty()) {
            notForMerge = "--" + std::string(spec->name);
        }
        if (!spec->withList && notForList.empty()) {
            notForList = "--" + std::string(spec->name);
        }
    }
    // Help and version return before the PATHs are read and any combination is checked, so "--help
    // --lsp x" still prints the help.
    if (options.help) {
        invocation.print = suiteUsage();
        return invocation;
    }
    if (options.version) {
        invocation.print = std::string("zelk_suite ") + ZELK_VERSION + "\n";
        return invocation;
    }
    // arguments records the whole command line, the program name included, before the operands are
    // sorted below.
    for (int i = 0; i < argc; ++i) {
        options.arguments.emplace_back(argv[i]);
    }
    // getopt_long leaves the operands from optind on. Under --evidence, files with the property
    // extension become property files, and every other PATH is a script or directory.
    for (int i = optind; i < argc; ++i) {
        std::string path(argv[i]);
        if (!options.evidence.empty() && path.ends_with(prove::PropertyFileExtension)) {
            options.propertyFiles.push_back(std::move(path));
        } else {
            options.paths.push_back(std::move(path));
        }
    }
    // E.g. "--lsp" alone passes, while "--lsp -j 2" or "--lsp tests" fails.
    if (options.lsp && (optionsGiven > 1 || !options.paths.empty())) {
        return fail("--lsp goes alone: it serves an editor on standard input and output");
    }
    // When both are given without --prove, the message names --prove-json.
    if ((!options.counterexamples.empty() || !options.proveJson.empty()) && !options.prove) {
        return fail(std::string(options.proveJson.empty() ? "--counterexamples" : "--prove-json") +
                    " goes only with --prove");
    }
    // Checked before faults is forced on below, so the forced value never trips a later check. It
    // also means --faults-json and --faults-fail-under pass their "goes only with --faults" check
    // under --evidence.
    if (!options.evidence.empty()) {
        if (options.prove || options.list || options.lint || options.lsp || options.mergeCoverage ||
            options.mergeFaults || options.stateDiagram || !options.generate.empty() ||
            !options.target.empty() || options.shardCount > 1) {
            return fail(
                "--evidence runs the suite and writes its pack: it does not go with --prove "
                "(give the *.zelkprop files as PATHs), --list, --lint, --lsp, a merge, "
                "--state-diagram, --generate, --target or --shard");
        }
        // The pack holds the coverage and the fault analysis.
        options.faults = true;
    }
    if (options.timestamp && options.evidence.empty()) {
        return fail("--timestamp goes only with --evidence");
    }
    // Checking the extension here lets requestedReports dereference traceFormatOf's result without
    // a test.
    if (!options.trace.empty() && !traceFormatOf(options.trace)) {
        return fail("--trace " + options.trace +
                    ": the extension chooses the format: .csv, .html or .md");
    }
    // E.g. "--prove --counterexamples out" counts 2 against a limit of 1+1+0 and passes, while
    // "--prove -j 2" counts 2 against 1 and fails.
    if (options.prove && optionsGiven > std::size_t{1} +
                                            (options.counterexamples.empty() ? 0U : 1U) +
                                            (options.proveJson.empty() ? 0U : 1U)) {
        return fail(
            "--prove goes alone, with --counterexamples and --prove-json: it checks property "
            "files, and runs no script");
    }
    // --state-diagram and --lsp need no PATH, and --generate may start from an empty suite. The
    // message names what the chosen mode would have read.
    if (options.paths.empty() && !options.stateDiagram && !options.lsp &&
        options.generate.empty()) {
        return fail(options.prove           ? "no property file given"
                    : options.mergeCoverage ? "no coverage report given"
                    : options.mergeFaults   ? "no fault analysis given"
                                            : "no script or directory given");
    }
    if (options.mergeCoverage && options.mergeFaults) {
        return fail("--merge-coverage and --merge-faults do not go together: merge each apart");
    }
    // The coverage options are all marked as fitting a merge, so the general check below would not
    // catch them with --merge-faults; this check does.
    if (options.mergeFaults &&
        (options.coverage || !options.coverageJson.empty() || !options.coverageHtml.empty() ||
         !options.coverageMarkdown.empty() || options.failUnder || options.outcomesFailUnder)) {
        return fail(
            "the coverage's reports and gates do not go with --merge-faults, which merges "
            "fault analyses");
    }
    // Runs after the coverage check above, so a coverage option gets the message about fault
    // analyses.
    if (options.mergeFaults && !notForMerge.empty()) {
        return fail(notForMerge + " does not go with --merge-faults, which runs no script");
    }
    if ((options.faultsFailUnder || !options.faultsJson.empty()) && !options.faults &&
        !options.mergeFaults) {
        return fail(std::string(options.faultsFailUnder ? "--faults-fail-under" : "--faults-json") +
                    " goes only with --faults or --merge-faults");
    }
    // --faults-json is marked as fitting a merge too, but without --faults or --merge-faults the
    // check above has already rejected it.
    if (options.mergeCoverage && !notForMerge.empty()) {
        return fail(notForMerge + " does not go with --merge-coverage, which runs no script");
    }
    // With --merge-coverage the merge check above has already judged the options, so the --list
    // check is skipped. E.g. "--list --junit r.xml" fails here, naming --junit.
    if (options.list && !options.mergeCoverage && !notForList.empty()) {
        return fail(notForList +
                    " does not go with --list, which runs no script and writes nothing");
    }
    // new and all write snapshot files, which --list must not do, so only check, require and
    // ignore pass.
    if (options.list &&
        (options.snapshots == SnapshotMode::New || options.snapshots == SnapshotMode::All)) {
        return fail(
            "--snapshots=new and all do not go with --list, which runs no script and writes "
            "nothing");
    }
    // The opening lists the first PATH given so the user sees which operand was taken as a suite.
    if (options.stateDiagram && !options.paths.empty()) {
        return fail(
            "--state-diagram takes no PATH: it draws the controller's machine, not a suite's ('" +
            options.paths.front() + "')");
    }
    // The message names --firmware when it was given, otherwise --target-timeout.
    if (options.target.empty() && (!options.firmware.empty() || targetTimeoutGiven)) {
        return fail(std::string(options.firmware.empty() ? "--target-timeout" : "--firmware") +
                    " goes only with --target");
    }
    if (!options.target.empty()) {
        // The target text is validated now, so a bad WHERE is a usage error, and
        // TargetSpec::parse's own message is passed on unchanged.
        if (std::string error; !TargetSpec::parse(options.target, error)) {
            return fail(error);
        }
        // What runs only on the host's controller.
        const std::pair<bool, std::string_view> hostOnly[] = {
            {options.faults, "--faults plants faults in the host's controller"},
            {options.realTime, "--real-time runs the host's real-time timer"},
            {!options.generate.empty(), "--generate explores the host's controller"},
            {options.lsp, "--lsp checks scripts on the host's controller"},
            {options.mergeCoverage || options.mergeFaults, "a merge runs no script"},
            {options.stateDiagram, "--state-diagram draws the host's controller"},
        };
        // The rows are checked in order, and the first one that was asked for gives the message.
        for (const auto& [asked, why] : hostOnly) {
            if (asked) {
                return fail(std::string(why) + ": it does not go with --target");
            }
        }
    }
    // Set before the lint/list check so that "--fix --list" is rejected like "--lint --list", even
    // though both options are marked as fitting --list.
    if (options.fix) {
        options.lint = true;
    }
    if (options.lint && options.list) {
        return fail("--lint does not go with --list");
    }
    if (options.force && options.generate.empty()) {
        return fail("--force goes only with --generate");
    }
    return invocation;
}

// Reports come in table order, and each report row's target is a Text, so std::get finds the FILE.
// The --trace row is recognised by the address of its target and gets the writer for its extension
// instead of the CSV one.
std::vector<RequestedReport> requestedReports(const CommandLine& options) {
    std::vector<RequestedReport> reports;
    for (const OptionSpec& spec : Options) {
        if (spec.report.write == nullptr) {
            continue;
        }
        const std::string& path = options.*std::get<Text>(spec.target);
        if (!path.empty()) {
            ReportWriter writer = spec.report;
            if (&spec.target == &Options[TraceOption].target) {
                writer.write = traceReportWriter(*traceFormatOf(path));
            }
            reports.push_back({"--" + std::string(spec.name), path, writer});
        }
    }
    return reports;
}

// Coverage is collected when any requested report needs it, when it is printed or gated, or for
// --generate or --faults. --evidence also counts, because parsing turns --faults on for it.
bool wantsCoverage(const CommandLine& options) {
    for (const RequestedReport& report : requestedReports(options)) {
        if (report.writer.needsCoverage) {
            return true;
        }
    }
    return options.coverage || options.failUnder || options.outcomesFailUnder ||
           !options.generate.empty() || options.faults;
}

}  // namespace zelk::suite
