#include "cli/Modes.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "coverage/Analysis.hpp"
#include "coverage/Exploration.hpp"
#include "coverage/Merge.hpp"
#include "faults/FaultRun.hpp"
#include "faults/FaultsFile.hpp"
#include "generate/Generator.hpp"
#include "generate/Output.hpp"
#include "lint/Lint.hpp"
#include "lsp/Server.hpp"
#include "prove/ProveRun.hpp"
#include "reports/Console.hpp"
#include "reports/Escape.hpp"
#include "reports/Reports.hpp"
#include "run/AtomicFile.hpp"
#include "run/Discovery.hpp"
#include "run/Interruption.hpp"
#include "run/PathKeys.hpp"
#include "run/Pool.hpp"
#include "run/Selection.hpp"
#include "run/Tags.hpp"
#include "run/TranscriptSinks.hpp"
#include "snapshots/Snapshots.hpp"
#include "target/Target.hpp"
#include "trace/Evidence.hpp"
#include "trace/Requirements.hpp"
#include "trace/Trace.hpp"

namespace zelk::suite {
namespace {

void warnAll(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) {
        std::cerr << warningLine(warning);
    }
}

// What a killed run left: removed where its process is gone, else named.
void reportLeftTemporaries(const std::vector<LeftTemporary>& left) {
    for (const LeftTemporary& file : left) {
        if (file.removed) {
            std::cerr << warningLine("removed " + file.path +
                                     ", a temporary file left by a run that was killed (process " +
                                     std::to_string(file.pid) + ")");
        } else {
            std::cerr << warningLine(file.path + " is a temporary file of process " +
                                     std::to_string(file.pid) +
                                     ", which still runs: it is left as it is");
        }
    }
}

// What a run writes must never land on what it reads, nor two reports on one file: every
// report path, resolved (links, "./", absolute), is checked against each other, the scripts
// found and their snapshots, the folders of --transcripts and --generate, the record of
// --last-failed and the files a merge reads. The reason names both.
Status checkOutputs(const CommandLine& options, const std::vector<ScriptEntry>& scripts,
                    bool keepsRecord) {
    PathKeys keys;
    struct Output {
        std::string named;  // "--junit r.xml"
        std::string key;
    };
    std::vector<Output> outputs;
    for (const RequestedReport& report : requestedReports(options)) {
        outputs.push_back(
            {report.option + " " + report.path, keys.keyOf(writtenThrough(report.path))});
    }
    if (outputs.empty()) {
        return Done{};
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (outputs[i].key == outputs[j].key) {
                return fail(outputs[j].named + " and " + outputs[i].named +
                            " are the same file: one report would overwrite the other");
            }
        }
    }
    std::map<std::string, std::string, std::less<>> taken;  // key: what it is
    const auto take = [&taken](std::string key, std::string what) {
        taken.emplace(std::move(key), std::move(what));
    };
    for (const ScriptEntry& entry : scripts) {
        take(keys.keyOf(entry.path), "the script " + entry.path);
        if (entry.link) {
            take(keys.keyOf(writtenThrough(entry.path)), "the script " + entry.path);
        }
        take(keys.keyOf(snapshotPathOf(entry.path)), "the snapshot of " + entry.path);
    }
    if (options.mergeCoverage || options.mergeFaults) {
        for (const std::string& input : options.paths) {
            take(keys.keyOf(writtenThrough(input)), "the file " + input + " that the merge reads");
        }
    }
    if (!options.requirements.empty()) {
        take(keys.keyOf(writtenThrough(options.requirements)),
             "the requirements file " + options.requirements);
    }
    for (const std::string& input : options.propertyFiles) {
        take(keys.keyOf(writtenThrough(input)), "the property file " + input);
    }
    if (keepsRecord) {
        take(keys.keyOf(writtenThrough(lastFailedPath(options.cacheDir))),
             "the record of --last-failed in --cache-dir " + options.cacheDir);
    }
    // A folder's key ends in '/': the reports inside it begin with it.
    std::vector<std::pair<std::string, std::string>> folders;
    if (!options.transcripts.empty()) {
        folders.emplace_back(keys.keyOf(options.transcripts + "/"),
                             "inside --transcripts " + options.transcripts);
    }
    if (!options.generate.empty()) {
        folders.emplace_back(keys.keyOf(options.generate + "/"),
                             "inside --generate " + options.generate);
    }
    if (!options.evidence.empty()) {
        folders.emplace_back(keys.keyOf(options.evidence + "/"),
                             "inside --evidence " + options.evidence);
    }
    for (const Output& output : outputs) {
        if (const auto found = taken.find(output.key); found != taken.end()) {
            return fail(output.named + " is " + found->second + ": the report would overwrite it");
        }
        for (const auto& [folder, what] : folders) {
            if (output.key.starts_with(folder)) {
                return fail(output.named + " is " + what +
                            ", whose files the run writes: choose a path outside it");
            }
        }
    }
    return Done{};
}

// A report the options ask for, open from before anything runs, so that a path that cannot
// be written is known at once; written whole at the end, or not at all.
struct OpenReport {
    RequestedReport request;
    std::unique_ptr<AtomicFile> file;
};

// Opens every report the options ask for; the reason for the first that cannot be written.
Result<std::vector<OpenReport>> openReports(const CommandLine& options) {
    namespace fs = std::filesystem;
    std::vector<OpenReport> reports;
    for (RequestedReport& request : requestedReports(options)) {
        // A link is written through: the file it names is replaced, the link stays.
        const fs::path target = writtenThrough(request.path);
        struct stat info {};
        if (::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            return fail("cannot write " + request.path + ": " + std::strerror(EISDIR));
        }
        reportLeftTemporaries(
            sweepLeftTemporaries(target.parent_path().string(), target.filename().string()));
        auto file = std::make_unique<AtomicFile>(target.string());
        if (const Status opened = file->open(); !opened) {
            return fail("cannot write " + request.path + ": " + opened.reason());
        }
        reports.push_back({std::move(request), std::move(file)});
    }
    return reports;
}

// The gate of one figure: 1, with a message, when it is under what the options require.
int gate(const char* what, const Fraction& figure, const std::optional<double>& required) {
    if (!required || !figure.under(*required)) {
        return 0;
    }
    std::ostringstream message;
    message << what << " covered " << figure.covered << '/' << figure.reachable << " ("
            << figure.percent() << "%), under the " << *required << "% required";
    std::cerr << errorLine(message.str());
    return 1;
}

// The reports, the coverage text and the gates; returns 1 when a report could not be written
// or a gate was not met, else 0. A report that needs coverage the run did not measure is not
// written.
int writeReports(const CommandLine& options, std::vector<OpenReport>& reports,
                 const ReportInput& input) {
    int status = 0;
    if (options.coverage && input.coverage != nullptr) {
        writeCoverageText(std::cout, *input.coverage);
    }
    // The coverage reports first, then the others.
    for (const bool coverageReports : {true, false}) {
        for (OpenReport& report : reports) {
            const ReportWriter& writer = report.request.writer;
            if (writer.needsCoverage != coverageReports) {
                continue;
            }
            if ((coverageReports && input.coverage == nullptr) ||
                (writer.needsFaults && input.faults == nullptr)) {
                report.file->abandon();
                continue;
            }
            std::ostringstream text;
            writer.write(text, input);
            report.file->write(text.view());
            if (const Status written = report.file->commit(); !written) {
                std::cerr << errorLine("cannot write " + report.request.path + ": " +
                                       written.reason());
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
    if (input.faults != nullptr && options.faultsFailUnder) {
        const FaultCounts counts = countFaults(*input.faults);
        if (counts.under(*options.faultsFailUnder)) {
            std::ostringstream message;
            message << "faults killed " << counts.killed << '/' << counts.total() << " ("
                    << counts.percent() << "%), under the " << *options.faultsFailUnder
                    << "% required";
            std::cerr << errorLine(message.str());
            status = std::max(status, 1);
        }
    }
    return status;
}

// The fault that ZELK_SUITE_PLANT_FAULT names, planted in every script of a run: one mutant
// run from the command line, as a shell loop over faults would run them one process each.
Result<std::optional<PlantedFault>> plantedFromEnvironment() {
    const char* const id = std::getenv("ZELK_SUITE_PLANT_FAULT");
    if (id == nullptr || *id == '\0') {
        return std::optional<PlantedFault>();
    }
    for (const KnownFault& known : builtFaults()) {
        if (known.fault.id() == id) {
            return std::optional<PlantedFault>(known.fault);
        }
    }
    return fail(std::string("ZELK_SUITE_PLANT_FAULT names no fault of this build: '") + id + "'");
}

int finish(int status) {
    std::cout.flush();
    if (!std::cout) {
        std::cerr << errorLine("cannot write output");
        return 1;
    }
    return status;
}

// A fault is killed when a script's verdict changes: against scripts that already fail, no
// score means anything (mutation tools refuse the same). Names them; no score follows.
void refuseFaultScore(const std::vector<StoredPathError>& failing) {
    constexpr std::size_t Named = 3;
    std::string names;
    for (std::size_t i = 0; i < failing.size() && i < Named; ++i) {
        names += (i == 0 ? "" : ", ") + failing[i].path;
    }
    if (failing.size() > Named) {
        names += " and " + std::to_string(failing.size() - Named) + " more";
    }
    std::cerr << errorLine("no fault analysis: " + std::to_string(failing.size()) + " script" +
                           (failing.size() == 1 ? " does" : "s do") +
                           " not pass without any fault (" + terminalText(names) +
                           "); the analysis needs a suite that passes");
}

// --merge-faults: one fault analysis from the files of shard runs, reported and gated as the
// analysis of all the faults would be.
int mergeFaults(const CommandLine& options) {
    if (const Status outputs = checkOutputs(options, {}, false); !outputs) {
        std::cerr << errorLine(outputs.reason());
        return UsageErrorStatus;
    }
    Result<std::vector<OpenReport>> reports = openReports(options);
    if (!reports) {
        std::cerr << errorLine(reports.reason());
        return UsageErrorStatus;
    }
    const Result<MergedFaults> merged = mergeFaultFiles(options.paths);
    if (!merged) {
        std::cerr << errorLine("cannot merge the fault analyses: " + merged.reason());
        return UsageErrorStatus;
    }
    warnAll(merged.warnings());
    ReportInput input;
    input.faults = &merged->faults;
    input.failing = merged->failing;
    if (!merged->failing.empty()) {
        // As the unsharded run ends: the scripts that failed, and no score.
        for (const StoredPathError& script : merged->failing) {
            std::cout << terminalText("FAIL " + script.path + ": " + script.reason) << '\n';
        }
        refuseFaultScore(merged->failing);
        writeReports(options, *reports, input);
        return finish(1);
    }
    writeFaultsText(std::cout, merged->faults);
    return finish(writeReports(options, *reports, input));
}

int stateDiagram(const CommandLine& /*options*/) {
    writeStateDiagram(std::cout, exploreMachine());
    std::cout.flush();
    return std::cout ? 0 : 1;
}

// --merge-coverage: one coverage from the files of shard runs, reported, gated and judged as
// the run over all their scripts would be.
int mergeCoverage(const CommandLine& given) {
    CommandLine options = given;
    if (requestedReports(options).empty() && !options.failUnder && !options.outcomesFailUnder) {
        options.coverage = true;  // a merge that reports nothing else prints the text
    }
    if (const Status outputs = checkOutputs(options, {}, false); !outputs) {
        std::cerr << errorLine(outputs.reason());
        return UsageErrorStatus;
    }
    Result<std::vector<OpenReport>> reports = openReports(options);
    if (!reports) {
        std::cerr << errorLine(reports.reason());
        return UsageErrorStatus;
    }
    const ReachableMachine& machine = exploreMachine();
    Result<CoverageFile> merged = mergeCoverageFiles(given.paths, machine);
    if (!merged) {
        std::cerr << errorLine("cannot merge the coverage: " + merged.reason());
        return UsageErrorStatus;
    }
    warnAll(merged.warnings());
    // The scripts' verdicts, where the files kept them, as the console of one run shows them.
    Counts counts;
    for (const StoredPathError& error : merged->notScripts) {
        std::cout << terminalText("FAIL " + error.path + ": " + error.reason) << '\n';
        ++counts.failed;
    }
    if (merged->hasVerdicts) {
        for (std::size_t i = 0; i < merged->scripts.size(); ++i) {
            const StoredVerdict& verdict = merged->verdicts[i];
            if (verdict.passed) {
                ++counts.passed;
            } else if (verdict.reason == SkippedReason) {
                ++counts.skipped;
            } else {
                std::cout << terminalText("FAIL " + merged->scripts[i] + ": " + verdict.reason)
                          << '\n';
                ++counts.failed;
            }
        }
    }
    const CoverageView view(merged->data, machine, merged->scripts);
    std::vector<DiscoveryError> notScripts;
    for (const StoredPathError& error : merged->notScripts) {
        notScripts.push_back({error.path, error.reason});
    }
    ReportInput input;
    input.coverage = &view;
    input.verdicts = merged->verdicts;
    input.errors = notScripts;
    input.failed = counts.failed;
    int status = writeReports(options, *reports, input);
    if (merged->hasVerdicts) {
        std::cout << closingLine(counts) << '\n';
        status = std::max(status, counts.failed > 0 ? 1 : 0);
    }
    return finish(status);
}

// What the rules left of a suite, or why nothing: the status to end with, if the run ends.
// A run closes with its counts; --list, which counts nothing, closes with none.
// The sessions of --target: as many as the run has workers (one for a serial line, which
// has one board behind it), each started and its controller reset.
// A failure's status: a usage error where the emulator or the image is missing or wrong,
// TargetFailedStatus where the target did not start or answer.
Status startTargets(const CommandLine& options, std::size_t scripts, unsigned jobs,
                    std::vector<std::unique_ptr<TargetSession>>& sessions, int& status) {
    status = UsageErrorStatus;
    std::string error;
    std::optional<TargetSpec> spec = TargetSpec::parse(options.target, error);
    if (!spec) {
        return fail(error);
    }
    spec->firmware = options.firmware.empty() ? findFirmware("/proc/self/exe") : options.firmware;
    spec->timeout = std::chrono::milliseconds(options.targetTimeout);
    if (std::string problem = checkTarget(*spec); !problem.empty()) {
        return fail(problem);
    }
    const std::size_t count =
        spec->kind == TargetSpec::Kind::Serial ? 1 : std::clamp<std::size_t>(scripts, 1, jobs);
    status = TargetFailedStatus;
    for (std::size_t i = 0; i < count; ++i) {
        auto session = std::make_unique<TargetSession>(*spec);
        if (!session->reset()) {
            return fail("--target " + options.target + ": " + spec->describe() + ": " +
                        session->failure());
        }
        sessions.push_back(std::move(session));
    }
    return Done{};
}

std::optional<int> refuseEmpty(const CommandLine& options, const Discovery& found,
                               const Selection& chosen) {
    const auto closeEmpty = [&options] {
        if (!options.list) {
            std::cout << closingLine({}) << '\n';
        }
    };
    if (found.scripts.empty() && found.errors.empty()) {
        if (!options.generate.empty()) {
            return std::nullopt;  // generating from an empty suite, or none
        }
        std::string where;
        for (const std::string& path : options.paths) {
            where += (where.empty() ? "" : ", ") + path;
        }
        closeEmpty();
        std::cerr << errorLine("no *.zelk script found in " + where);
        return 1;
    }
    if (!chosen.scripts.empty() || !chosen.errors.empty()) {
        return std::nullopt;
    }
    if (chosen.beforeShard > 0) {
        // More shards than scripts: this one has none, and that is no failure.
        std::cerr << errorLine("note: shard " + std::to_string(options.shardIndex) + "/" +
                               std::to_string(options.shardCount) + " has no script: the " +
                               std::to_string(chosen.beforeShard) + " selected went to the others");
        return std::nullopt;
    }
    if (chosen.found == 0) {
        return std::nullopt;  // only paths that are no scripts, reported by the first shard
    }
    std::string rules;
    for (const std::string& filter : options.filters) {
        rules += (rules.empty() ? "" : ", ") + ("-k '" + filter + "'");
    }
    for (const std::string& exclude : options.excludes) {
        rules += (rules.empty() ? "" : ", ") + ("--exclude '" + exclude + "'");
    }
    for (const std::string& pattern : options.requirementPatterns) {
        rules += (rules.empty() ? "" : ", ") + ("--req '" + pattern + "'");
    }
    for (const std::string& pattern : options.tagPatterns) {
        rules += (rules.empty() ? "" : ", ") + ("--tag '" + pattern + "'");
    }
    closeEmpty();
    std::cerr << errorLine("no script left to run: " + rules + " matched none of the " +
                           std::to_string(chosen.found) + " script" +
                           (chosen.found == 1 ? "" : "s") + " found");
    return NoScriptsStatus;
}

std::string lintLine(const std::string& path, const LintWarning& warning) {
    return terminalText(path) + ":" + std::to_string(warning.line) + ":" +
           std::to_string(warning.column + 1) + ": warning: " + terminalText(warning.message) +
           " [" + std::string(warning.check) + "]\n";
}

// --fix on one script: its text rewritten in place, atomically, where a fix applies; through
// a link, the file it names.
Status fixScript(const std::string& named) {
    std::error_code resolved;
    const std::string path = std::filesystem::canonical(named, resolved).string();
    if (resolved) {
        return fail(resolved.message());
    }
    constexpr std::uintmax_t Largest = std::uintmax_t{64} << 20;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        return fail(error.message());
    }
    if (size > Largest) {
        return fail("larger than 64 MiB: not fixed");
    }
    std::ifstream input(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!input.read(text.data(), static_cast<std::streamsize>(size)) ||
        input.peek() != std::ifstream::traits_type::eof()) {
        return fail("cannot read it whole (did it change while read?)");
    }
    const LintFixed fixed = fixText(text);
    if (fixed.changes.empty()) {
        return Done{};
    }
    AtomicFile file(path);
    if (Status opened = file.open(); !opened) {
        return opened;
    }
    if (!file.write(fixed.text)) {
        file.abandon();
        return fail("cannot write it");
    }
    if (Status committed = file.commit(); !committed) {
        return committed;
    }
    for (const std::string& change : fixed.changes) {
        std::cout << terminalText(named) << ": fixed: " << change << '\n';
    }
    return Done{};
}

// The scripts the command line chooses, for the modes that run none (--lint, --list): the
// warnings of the last-failed record and of the selection printed, and the exit status
// where nothing is chosen.
std::optional<int> chooseScripts(const CommandLine& options, Selection& chosen) {
    Result<LastFailed> last = options.lastFailed ? readLastFailed(options.cacheDir) : LastFailed{};
    warnAll(last.warnings());
    const Discovery found = discoverScripts(options.paths);
    Result<Selection> selected = selectScripts(
        found,
        {options.filters, options.excludes, options.lastFailed ? &*last : nullptr,
         options.shardIndex, options.shardCount, options.requirementPatterns, options.tagPatterns});
    warnAll(selected.warnings());
    if (const std::optional<int> status = refuseEmpty(options, found, *selected)) {
        return status;
    }
    chosen = std::move(*selected);
    return std::nullopt;
}

int lint(const CommandLine& options) {
    Selection chosen;
    if (const std::optional<int> status = chooseScripts(options, chosen)) {
        return *status;
    }
    int status = 0;
    for (const ScriptEntry& entry : chosen.scripts) {
        struct stat info {};
        if (::stat(entry.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            std::cerr << warningLine(entry.path + ": not a regular file: not checked");
            continue;
        }
        if (options.fix) {
            if (const Status fixed = fixScript(entry.path); !fixed) {
                std::cerr << errorLine(entry.path + ": " + fixed.reason());
                status = 1;
            }
        }
        std::ifstream input(entry.path, std::ios::binary);
        for (const LintWarning& warning : lintScript(input)) {
            std::cout << lintLine(entry.path, warning);
            status = 1;
        }
    }
    std::cout.flush();
    return std::cout ? status : 1;
}

int list(const CommandLine& options) {
    Selection chosen;
    if (const std::optional<int> status = chooseScripts(options, chosen)) {
        return *status;
    }
    for (const ScriptEntry& entry : chosen.scripts) {
        std::cout << terminalText(entry.path) << '\n';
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

// The transcripts' folder must not be a folder of scripts, whose snapshots its transcripts
// would overwrite; inside a searched folder it is marked, so that no search takes its
// transcripts for snapshots.
Status prepareTranscriptDir(const CommandLine& options) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir = fs::weakly_canonical(options.transcripts, ec);
    for (const std::string& path : options.paths) {
        const fs::path searched = fs::weakly_canonical(path, ec);
        const fs::path folder = fs::is_directory(searched, ec) ? searched : searched.parent_path();
        const auto [end, _] = std::mismatch(dir.begin(), dir.end(), folder.begin(), folder.end());
        if (end == dir.end()) {  // the transcripts' folder holds the scripts' own
            return fail("--transcripts " + options.transcripts + " holds the scripts of " + path +
                        ": their transcripts would be taken for snapshots, or overwrite them; "
                        "choose a folder outside the suite");
        }
    }
    fs::create_directories(options.transcripts, ec);
    if (!fs::exists(fs::path(options.transcripts) / TranscriptDirMark, ec)) {
        std::ofstream(fs::path(options.transcripts) / TranscriptDirMark) << TranscriptDirMarkText;
    }
    return Done{};
}

int run(const CommandLine& options) {
    watchForInterruption();
    const Discovery found = discoverScripts(options.paths);
    reportLeftTemporaries(found.leftTemporaries);
    Result<LastFailed> last = readLastFailed(options.cacheDir);
    if (options.lastFailed) {
        warnAll(last.warnings());
    }
    // Under --faults a shard is a slice of the faults: every shard runs the whole selection.
    const Result<Selection> selection = selectScripts(
        found, {options.filters, options.excludes, options.lastFailed ? &*last : nullptr,
                options.faults ? 1 : options.shardIndex, options.faults ? 1 : options.shardCount,
                options.requirementPatterns, options.tagPatterns});
    warnAll(selection.warnings());
    const Selection& chosen = *selection;
    if (const Status outputs = checkOutputs(options, found.scripts, true); !outputs) {
        std::cerr << errorLine(outputs.reason());
        return UsageErrorStatus;
    }
    if (!options.generate.empty()) {
        if (const Status checked = checkGenerateDir(options.generate, options.force); !checked) {
            std::cerr << errorLine(checked.reason());
            return UsageErrorStatus;
        }
    }
    if (!options.transcripts.empty()) {
        if (const Status names = checkTranscriptNames(chosen.scripts); !names) {
            std::cerr << usageError(names.reason());
            return UsageErrorStatus;
        }
        if (const Status prepared = prepareTranscriptDir(options); !prepared) {
            std::cerr << usageError(prepared.reason());
            return UsageErrorStatus;
        }
    }
    if (const std::optional<int> status = refuseEmpty(options, found, chosen)) {
        return *status;
    }
    std::optional<RequirementsRead> requirements;
    if (!options.requirements.empty()) {
        requirements = readRequirements(options.requirements);
        for (const std::string& error : requirements->errors) {
            std::cerr << terminalText(error) << '\n';
        }
        if (!requirements->errors.empty()) {
            return UsageErrorStatus;
        }
    }
    std::optional<EvidencePlan> evidence;
    if (!options.evidence.empty()) {
        Result<EvidencePlan> plan = planEvidence(options);
        if (!plan) {
            std::cerr << errorLine(plan.reason());
            return UsageErrorStatus;
        }
        evidence = std::move(*plan);
    }
    Result<std::vector<OpenReport>> reports = openReports(options);
    if (!reports) {
        std::cerr << errorLine(reports.reason());
        return UsageErrorStatus;
    }
    const Result<std::optional<PlantedFault>> planted = plantedFromEnvironment();
    if (!planted) {
        std::cerr << errorLine(planted.reason());
        return UsageErrorStatus;
    }
    std::optional<SingleFault> plantedPlan;
    if (*planted) {
        plantedPlan.emplace(**planted);
    }

    SuiteOptions suite;
    suite.faultPlan = plantedPlan ? &*plantedPlan : nullptr;
    suite.jobs = options.jobs != 0 ? static_cast<unsigned>(options.jobs)
                                   : std::max(1U, std::thread::hardware_concurrency());
    // On the firmware: a session a worker, each booted (or its line opened) before the run,
    // so that a target that cannot start stops the run at once, not each script in turn.
    std::vector<std::unique_ptr<TargetSession>> sessions;
    if (!options.target.empty()) {
        int failedStatus = 0;
        const Status started =
            startTargets(options, chosen.scripts.size(), suite.jobs, sessions, failedStatus);
        if (!started) {
            std::cerr << errorLine(started.reason());
            return interruptionRequested() ? 128 + interruptionSignal() : failedStatus;
        }
        for (const auto& session : sessions) {
            suite.targets.push_back(session.get());
        }
        suite.jobs = static_cast<unsigned>(sessions.size());
    }
    suite.realTime = options.realTime;
    suite.coverage = wantsCoverage(options);
    suite.transcriptDir = options.transcripts;
    suite.maxProblems = options.maxProblems;
    suite.snapshots = options.snapshots;
    suite.failFast = options.failFast;
    // A header's requirements and tags go only into reports: a run that writes none of them
    // does not read them.
    suite.readTags = !options.junit.empty() || !options.trace.empty() ||
                     !options.requirements.empty() || !options.evidence.empty();
    const bool showProgress = colourOn(options.colour, STDERR_FILENO) && chosen.scripts.size() > 1;
    if (showProgress) {
        suite.progress = [](std::size_t done, std::size_t total, const ScriptResult& result) {
            std::cerr << "\r\033[K[" << done << '/' << total << "] " << terminalText(result.path)
                      << std::flush;
        };
    }
    // The checks' warnings, counted on the closing line; under --strict, failures.
    suite.lint = true;
    SuiteRun ran = runSuite(chosen.scripts, suite);
    std::size_t warningCount = 0;
    for (ScriptResult& result : ran.results) {
        if (result.skipped) {
            continue;  // counted where they ran
        }
        warningCount += result.lint.size();
        for (std::size_t k = 0; options.strict && k < result.lint.size() && k < options.maxProblems;
             ++k) {
            const LintWarning& warning = result.lint[k];
            result.verdict.fail(Verdict::Cause::Lint, "line " + std::to_string(warning.line) +
                                                          ": warning: " + warning.message + " [" +
                                                          std::string(warning.check) + "]");
        }
    }
    if (showProgress) {
        std::cerr << "\r\033[K" << std::flush;
    }
    const bool interrupted = interruptionRequested();
    for (ScriptResult& result : ran.results) {
        // A script never started still verifies what its header names, in the reports: it
        // did not pass.
        if (suite.readTags && result.skipped && result.tags == ScriptTags{}) {
            if (Result<ScriptTags> header = readScriptTags(result.path)) {
                result.tags = std::move(*header);
            }
        }
    }
    for (const ScriptResult& result : ran.results) {
        if (result.tags.truncated) {
            std::cerr << warningLine(result.path + ": its header names more than " +
                                     std::to_string(MaxTagsPerKind) +
                                     " requirements or tags: the rest are left out");
        }
        if (!result.markerWarning.empty()) {
            std::cerr << warningLine(result.path + ": " + result.markerWarning);
        }
    }

    Counts counts = countResults(ran.results, chosen.errors.size());
    counts.warnings = warningCount;
    ReportInput input;
    input.results = ran.results;
    input.errors = chosen.errors;
    input.failed = counts.failed;
    input.skipped = counts.skipped;
    input.requirements = requirements ? &requirements->list : nullptr;
    writeConsoleReport(std::cout, input, found.obsoleteSnapshots,
                       {colourOn(options.colour, STDOUT_FILENO), options.durations});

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
    std::vector<FaultResult> faults;
    // A fault is killed when a script's verdict changes: against scripts that already fail,
    // no score means anything (mutation tools refuse the same). Name them, score nothing.
    const bool suiteFails = counts.failed > 0;
    input.shard = {options.shardIndex, options.shardCount};
    if (options.faults && suiteFails && !interrupted) {
        for (const DiscoveryError& error : chosen.errors) {
            input.failing.push_back({error.path, error.reason});
        }
        for (const ScriptResult& result : ran.results) {
            if (!result.skipped && !result.passed()) {
                input.failing.push_back({result.path, failureSummary(result)});
            }
        }
        refuseFaultScore(input.failing);
        input.faults = &faults;  // none: the file says which scripts failed, and no score
    }
    if (options.faults && view && !interrupted && !suiteFails) {
        faults = analyseFaults(
            chosen.scripts, ran.results, ran.coverage,
            {suite.jobs, options.shardIndex, options.shardCount, options.maxProblems});
        input.faults = &faults;
    }
    status = std::max(status, writeReports(options, *reports, input));
    if (requirements) {
        for (const std::string& warning : traceWarnings(buildTrace(&requirements->list, input))) {
            std::cerr << warningLine(warning);
        }
    }
    if (input.faults != nullptr && input.failing.empty()) {
        writeFaultsText(std::cout, faults);
    }
    if (evidence && !interrupted) {
        const Result<std::vector<PackFile>> pack =
            writeEvidence(options, *evidence, chosen.scripts, input);
        if (!pack) {
            std::cerr << errorLine(pack.reason());
            status = std::max(status, 1);
        } else {
            std::cout << "evidence: " << pack->size() << " files in "
                      << terminalText(options.evidence) << '\n';
        }
    }
    if (view && !options.generate.empty() && !interrupted) {
        if (counts.failed > 0) {
            std::cerr << errorLine(std::to_string(counts.failed) +
                                   " of the suite's scripts did not pass; what they exercised "
                                   "still counts for coverage");
        }
        if (options.faults) {
            // Scripts that kill what the suite left alive: its survivors and the faults it
            // never reached.
            std::vector<PlantedFault> alive;
            for (const FaultResult& result : faults) {
                if (result.status == FaultStatus::Survived ||
                    result.status == FaultStatus::NotReached) {
                    alive.push_back(result.fault);
                }
            }
            status =
                std::max(status, writeFaultScripts(options.generate,
                                                   generateFaultScripts(alive, view->machine()),
                                                   std::cout, std::cerr));
        } else {
            status = std::max(
                status, writeGeneratedScripts(options.generate,
                                              generateScripts(ran.coverage, view->machine()),
                                              view->outcomes().reachable, std::cout, std::cerr));
        }
    }

    // The record for --last-failed; one that cannot be written is only a warning. A run that
    // writes an evidence pack writes nothing outside it.
    if (!evidence) {
        reportLeftTemporaries(sweepLeftTemporaries(options.cacheDir, "last-failed"));
        const LastFailed earlier = last ? *last : LastFailed{};
        if (const Status kept = writeLastFailed(
                options.cacheDir, nextLastFailed(earlier, ran.results, chosen.errors));
            !kept) {
            std::cerr << warningLine("cannot keep the record of this run for --last-failed: " +
                                     kept.reason());
        }
    }
    if (interrupted) {
        std::cout << "interrupted\n";
    }
    std::cout << closingLine(counts) << '\n';
    return finish(interrupted ? 128 + interruptionSignal() : status);
}

struct Mode {
    bool (*chosen)(const CommandLine& options);
    int (*run)(const CommandLine& options);
};

// The first whose test holds runs.
constexpr Mode Modes[] = {
    {[](const CommandLine& o) { return o.lsp; },
     [](const CommandLine& /*o*/) { return lsp::serveLsp(0, 1); }},
    {[](const CommandLine& o) { return o.stateDiagram; }, &stateDiagram},
    {[](const CommandLine& o) { return o.prove; }, &prove::runProve},
    {[](const CommandLine& o) { return o.mergeCoverage; }, &mergeCoverage},
    {[](const CommandLine& o) { return o.mergeFaults; }, &mergeFaults},
    {[](const CommandLine& o) { return o.list; }, &list},
    {[](const CommandLine& o) { return o.lint; }, &lint},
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
