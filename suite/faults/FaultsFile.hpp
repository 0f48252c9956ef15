#pragma once

// The stored fault analysis: the JSON that --faults-json writes and --merge-faults reads back,
// so that the shards of a CI job matrix (--shard K/N --faults) merge into one result. Its keys
// are defined once, here, for the writer and the reader.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Result.hpp"
#include "coverage/CoverageFile.hpp"
#include "faults/FaultRun.hpp"
#include "run/Shards.hpp"

namespace zelk::suite {

namespace fault_keys {
inline constexpr std::string_view Format = "format";
inline constexpr std::string_view Killed = "faults_killed";
inline constexpr std::string_view Total = "faults_total";
inline constexpr std::string_view Survived = "faults_survived";
inline constexpr std::string_view NotReached = "faults_not_reached";
inline constexpr std::string_view Equivalent = "faults_equivalent";
inline constexpr std::string_view Percent = "faults_percent";
inline constexpr std::string_view Faults = "faults";
inline constexpr std::string_view Id = "id";
inline constexpr std::string_view Name = "name";
inline constexpr std::string_view State = "state";
inline constexpr std::string_view Event = "event";
inline constexpr std::string_view Outcome = "outcome";
inline constexpr std::string_view Kind = "kind";
inline constexpr std::string_view Description = "description";
inline constexpr std::string_view Status = "status";
inline constexpr std::string_view KilledBy = "killed_by";
inline constexpr std::string_view Line = "line";
inline constexpr std::string_view Fields = "fields";
inline constexpr std::string_view ReachedBy = "reached_by";
inline constexpr std::string_view Shard = "shard";
inline constexpr std::string_view Failing = "failing_scripts";
inline constexpr std::string_view Path = "path";
inline constexpr std::string_view Reason = "reason";
}  // namespace fault_keys

inline constexpr std::string_view FaultsFormat = "zelk_suite faults 1";

// The analysis of `shard`, or, where scripts did not pass without any fault (`failing`), no
// analysis: those scripts, and no fault.
void writeFaultsFile(std::ostream& out, const std::vector<FaultResult>& faults, ShardOf shard,
                     const std::vector<StoredPathError>& failing);

struct MergedFaults {
    std::vector<FaultResult> faults;       // empty when scripts failed: nothing was analysed
    std::vector<StoredPathError> failing;  // the scripts that did not pass, sorted, once each
};

// The faults of the files at `paths` (shards of one analysis), merged in fault order; the
// reason, naming the file, for one that is not such a file, a fault this build does not
// know, a fault two files both analysed, or files that are not every shard of one run.
Result<MergedFaults> mergeFaultFiles(const std::vector<std::string>& paths);

}  // namespace zelk::suite
