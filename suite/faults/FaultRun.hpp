#pragma once

// The fault analysis of a suite (zelk_suite --faults): the suite runs once on the real
// controller, with coverage; then, for each fault (faults/Faults.hpp), the scripts whose
// credit reaches the fault's outcome run again on a controller with that fault planted. A
// fault is
// - killed by the first of them whose verdict changes (the line where its problem lines
//   first differ is where it changed),
// - survived when every one of them keeps its verdict,
// - not reached when no script reaches its outcome,
// - equivalent when nothing a script observes can tell it apart; it counts against nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "coverage/Coverage.hpp"
#include "coverage/Exploration.hpp"
#include "faults/Faults.hpp"
#include "run/Script.hpp"

namespace zelk::suite {

enum class FaultStatus { Killed, Survived, NotReached, Equivalent };
std::string_view faultStatusName(FaultStatus status);

struct FaultResult {
    PlantedFault fault;
    FaultStatus status = FaultStatus::NotReached;
    std::vector<Field> fields;           // what shows the fault: the fields it changes
    std::string killedBy;                // Killed: the first script whose verdict changed
    std::uint64_t line = 0;              // and the line where it changed (0: not known)
    std::vector<std::string> reachedBy;  // Survived: the scripts that reached it
};

struct FaultCounts {
    std::size_t killed = 0;
    std::size_t survived = 0;
    std::size_t notReached = 0;
    std::size_t equivalent = 0;
    std::size_t total() const { return killed + survived + notReached; }  // not equivalent
    bool under(double required) const {
        return total() != 0 &&
               static_cast<double>(killed) * 100.0 < required * static_cast<double>(total());
    }
    int percent() const { return total() == 0 ? 100 : static_cast<int>(killed * 100 / total()); }
};
FaultCounts countFaults(const std::vector<FaultResult>& results);

// The faults that survived, by the pair they are planted at: what the coverage pictures mark.
struct Survivors {
    ByPair<std::vector<const FaultResult*>> byPair;
    // Those whose outcome is the change of state from `from` to `to`.
    std::size_t onChange(State from, State to) const;
};
Survivors survivorsOf(const std::vector<FaultResult>& faults);

// The build's entry of `fault`, or none for a fault this build does not know.
const KnownFault* findKnownFault(const PlantedFault& fault);

struct FaultSettings {
    unsigned jobs = 1;
    std::size_t shardIndex = 1;  // the K-th of N contiguous slices of the faults
    std::size_t shardCount = 1;
    std::size_t maxProblems = 10;
};

// The faults of this shard (of builtFaults()), analysed against a suite that ran as
// `results` (one per entry of `scripts`, in order) and measured `coverage` with credit.
std::vector<FaultResult> analyseFaults(const std::vector<ScriptEntry>& scripts,
                                       const std::vector<ScriptResult>& results,
                                       const CoverageData& coverage, const FaultSettings& settings);

}  // namespace zelk::suite
