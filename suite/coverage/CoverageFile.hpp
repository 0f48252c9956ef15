#pragma once

// The stored coverage of a run: the JSON that --coverage-json writes and --merge-coverage
// reads back. Its keys are defined once, here, for the writer and the reader alike.
//
// Format 2 names states, events, outcomes, fields and obstacle flags by stable ids, protocol
// words that never change: "StandbyMode+charging", "charge-tick", "ignored", "motorForward",
// "1 0 0". Format 1, written before, named them as the reports display them; it is still
// read.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Result.hpp"
#include "coverage/Analysis.hpp"
#include "run/Shards.hpp"

namespace zelk::suite {

namespace coverage_keys {
inline constexpr std::string_view Format = "format";
inline constexpr std::string_view Covered = "covered";
inline constexpr std::string_view Reachable = "reachable";
inline constexpr std::string_view Percent = "percent";
inline constexpr std::string_view OutcomesCovered = "outcomes_covered";
inline constexpr std::string_view OutcomesReachable = "outcomes_reachable";
inline constexpr std::string_view OutcomesPercent = "outcomes_percent";
inline constexpr std::string_view Transitions = "transitions";
inline constexpr std::string_view State = "state";
inline constexpr std::string_view Event = "event";
inline constexpr std::string_view Hits = "hits";
inline constexpr std::string_view Scripts = "scripts";
inline constexpr std::string_view Outcomes = "outcomes";
inline constexpr std::string_view Outcome = "outcome";
inline constexpr std::string_view ReachableOutcomes = "reachable_outcomes";
inline constexpr std::string_view UnexercisedOutcomes = "unexercised_outcomes";
inline constexpr std::string_view UnassertedFields = "unasserted_fields";
inline constexpr std::string_view ObstaclesNeverSent = "obstacles_never_sent_while_moving";
inline constexpr std::string_view Verdicts = "verdicts";
inline constexpr std::string_view Passed = "passed";
inline constexpr std::string_view Reason = "reason";
inline constexpr std::string_view NotScripts = "not_scripts";
inline constexpr std::string_view Path = "path";
inline constexpr std::string_view Shard = "shard";
}  // namespace coverage_keys

// The format marks, the newest first.
inline constexpr std::string_view CoverageFormat = "zelk_suite coverage 2";
inline constexpr std::string_view CoverageFormat1 = "zelk_suite coverage 1";

// A script's verdict as a coverage file keeps it: whether it passed, and if not, why; a
// script that was not started (or not run to its end) did not pass, for this reason.
inline constexpr std::string_view SkippedReason = "skipped";
struct StoredVerdict {
    bool passed = true;
    std::string reason;
    bool operator==(const StoredVerdict&) const = default;
};

// A path that a run reported as failed without running it (a FIFO named *.zelk, a folder
// that could not be searched), and why: it fails a merge as it failed its run.
struct StoredPathError {
    std::string path;
    std::string reason;
    bool operator==(const StoredPathError&) const = default;
};

// A coverage file read back: what its scripts exercised, the scripts, and their verdicts.
struct CoverageFile {
    CoverageData data;  // its credit indexes `scripts`
    std::vector<std::string> scripts;
    // One per script; none in a file written before verdicts were kept (format 1).
    std::vector<StoredVerdict> verdicts;
    bool hasVerdicts = false;
    std::vector<StoredPathError> notScripts;
    std::optional<ShardOf> shard;  // none in a file written before files said so
};

// Writes the view, its scripts and, if given (one per script), their verdicts, and the paths
// that were no scripts (only when there are some).
void writeCoverageFile(std::ostream& out, const CoverageView& view,
                       const std::vector<StoredVerdict>& verdicts,
                       const std::vector<StoredPathError>& notScripts = {}, ShardOf shard = {});

// Reads a coverage file, checking that it was measured against `machine`'s reachable set.
// The reason, naming the part that is missing or wrong, for anything else.
Result<CoverageFile> readCoverageFile(const std::string& path, const ReachableMachine& machine);

}  // namespace zelk::suite
