/*
 * Plants each built fault of this shard and reruns the scripts credited with reaching its (state,
 * event, outcome), deciding whether it is killed, survived, not reached or equivalent. It also
 * counts statuses and groups survivors by pair. Workers take fault indices from one shared atomic
 * counter. Each worker keeps its own file source, discarded output and run cache, and writes only
 * the result slots it took. A fault is killed by the first rerun whose own verdict differs from
 * the original run's.
 */
#include "faults/FaultRun.hpp"

#include <algorithm>
#include <atomic>
#include <istream>
#include <ostream>
#include <sys/stat.h>

#include "RunCache.hpp"
#include "run/FileSource.hpp"
#include "run/Pool.hpp"
#include "run/Runner.hpp"
#include "run/TranscriptSinks.hpp"

namespace zelk::suite {
namespace {

// Where two runs of a script first told different problems: the line of the first problem
// line in which they differ (0 when their kept lines agree).
std::uint64_t lineWhereTheyDiffer(const ScriptResult& before, const ScriptResult& after) {
    const std::size_t common = std::min(before.problems.size(), after.problems.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (before.problems[i].line != after.problems[i].line ||
            before.problems[i].text != after.problems[i].text) {
            return std::min(before.problems[i].line, after.problems[i].line);
        }
    }
    if (after.problems.size() > common) {
        return after.problems[common].line;
    }
    if (before.problems.size() > common) {
        return before.problems[common].line;
    }
    return 0;
}

// A script's own verdict: its RESULT line the expected one, run to its end. Snapshots are not
// compared again: a script kills a fault by what it asserts.
bool ownVerdict(const ScriptResult& result) {
    // Passes only when the script opened, ran to its end and its RESULT matched what it expected,
    // pass or failure.
    return result.opened && !result.verdict.failedFor(Verdict::Cause::NotRunToEnd) &&
           !result.verdict.failedFor(Verdict::Cause::NotOpened) &&
           result.resultPass != result.expectFailure;
}

// What a worker runs scripts with, kept across its faults.
struct Worker {
    FileSource source;
    std::istream input{&source};
    DiscardBuffer discard;
    // Rerun transcripts are written into a discarding buffer, so only the returned result is kept.
    std::ostream nowhere{&discard};
    sim::RunCache cache{true};

    // `entry` run again with `plan` planted; none when it cannot be read again.
    std::optional<ScriptResult> run(const ScriptEntry& entry, const FaultPlan& plan,
                                    std::size_t maxProblems) {
        // Only a regular file reads the same twice (a pipe named as an argument is spent).
        struct stat info {};
        // Entries already known to be regular files skip the stat.
        if (!entry.regularFile &&
            (::stat(entry.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))) {
            return std::nullopt;
        }
        if (!source.open(entry.path, true)) {
            return std::nullopt;
        }
        // Clears the eof or fail state a previous script left on the shared stream.
        input.clear();
        RunSettings settings;
        settings.maxProblems = maxProblems;
        settings.cache = &cache;
        settings.faultPlan = &plan;
        ScriptResult result = runScriptStream(entry, input, nowhere, settings);
        source.close();
        return result;
    }
};

}  // namespace

std::string_view faultStatusName(FaultStatus status) {
    switch (status) {
        case FaultStatus::Killed:
            return "killed";
        case FaultStatus::Survived:
            return "survived";
        case FaultStatus::NotReached:
            return "not reached";
        case FaultStatus::Equivalent:
            return "equivalent";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown";
}

FaultCounts countFaults(const std::vector<FaultResult>& results) {
    FaultCounts counts;
    for (const FaultResult& result : results) {
        switch (result.status) {
            case FaultStatus::Killed:
                ++counts.killed;
                break;
            case FaultStatus::Survived:
                ++counts.survived;
                break;
            case FaultStatus::NotReached:
                ++counts.notReached;
                break;
            case FaultStatus::Equivalent:
                ++counts.equivalent;
                break;
        }
    }
    return counts;
}

// Counts survivors starting in `from`, over every event, whose outcome is the state `to`. Ignored
// outcomes have no state and are never counted.
std::size_t Survivors::onChange(State from, State to) const {
    std::size_t count = 0;
    for (const std::vector<const FaultResult*>& faults : byPair[from]) {
        for (const FaultResult* result : faults) {
            const std::optional<State> after = result->fault.outcome.state();
            count += after && *after == to ? 1U : 0U;
        }
    }
    return count;
}

Survivors survivorsOf(const std::vector<FaultResult>& faults) {
    Survivors survivors;
    for (const FaultResult& result : faults) {
        if (result.status == FaultStatus::Survived) {
            // Stores pointers into `faults`, so the result must not outlive that vector.
            survivors.byPair[result.fault.state][result.fault.event].push_back(&result);
        }
    }
    return survivors;
}

const KnownFault* findKnownFault(const PlantedFault& fault) {
    // A linear search by equality; nullptr for a fault the build did not plant.
    for (const KnownFault& known : builtFaults()) {
        if (known.fault == fault) {
            return &known;
        }
    }
    return nullptr;
}

std::vector<FaultResult> analyseFaults(const std::vector<ScriptEntry>& scripts,
                                       const std::vector<ScriptResult>& results,
                                       const CoverageData& coverage,
                                       const FaultSettings& settings) {
    const std::vector<KnownFault>& all = builtFaults();
    const std::size_t total = all.size();
    // Splits the faults by a 1-based shard index. For total 10 and three shards, shard 1 gets
    // [0,3), shard 2 gets [3,6) and shard 3 gets [6,10).
    const std::size_t begin = total * (settings.shardIndex - 1) / settings.shardCount;
    const std::size_t end = total * settings.shardIndex / settings.shardCount;
    std::vector<FaultResult> analysed(end - begin);
    std::atomic<std::size_t> next{begin};

    const auto work = [&] {
        Worker worker;
        // Each index from the shared counter goes to exactly one worker, so no two workers write
        // the same slot of `analysed`.
        for (std::size_t i = next++; i < end; i = next++) {
            FaultResult& result = analysed[i - begin];
            result.fault = all[i].fault;
            const Distinction& shown = all[i].distinction;
            result.fields = shown.fields;
            // Faults that show in no field are not run at all.
            if (shown.equivalent()) {
                result.status = FaultStatus::Equivalent;
                continue;
            }
            const Credit& credit =
                coverage.credit[result.fault.state][result.fault.event][result.fault.outcome];
            // No script reached this pair with this outcome, so there is nothing to rerun.
            if (credit.empty()) {
                result.status = FaultStatus::NotReached;
                continue;
            }
            const SingleFault plan(result.fault);
            // Starts as survived and changes only on a rerun whose verdict differs from the
            // original.
            result.status = FaultStatus::Survived;
            for (const std::uint32_t index : credit) {
                // Credit indices outside either vector are skipped.
                if (index >= scripts.size() || index >= results.size()) {
                    continue;
                }
                const ScriptResult& before = results[index];
                const std::optional<ScriptResult> after =
                    worker.run(scripts[index], plan, settings.maxProblems);
                if (!after) {
                    continue;  // not to be read twice (a pipe): it can kill nothing
                }
                if (ownVerdict(*after) != ownVerdict(before)) {
                    result.status = FaultStatus::Killed;
                    result.killedBy = scripts[index].path;
                    result.line = lineWhereTheyDiffer(before, *after);
                    // On a kill, reachedBy is emptied, so it lists scripts only for a fault that
                    // survived.
                    result.reachedBy.clear();
                    break;
                }
                result.reachedBy.push_back(scripts[index].path);
            }
        }
    };
    // At least one worker runs, even when jobs is 0.
    runOnWorkers(std::max(1U, settings.jobs), work);
    return analysed;
}

}  // namespace zelk::suite
