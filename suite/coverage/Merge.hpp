#pragma once

// One coverage from the coverage files of shard runs (--shard K/N --coverage-json F),
// equal, count for count, to what one run over all their scripts measures: a CI job matrix
// spreads a suite over many machines and still gates on one figure.

#include <string>
#include <vector>

#include "Result.hpp"
#include "coverage/CoverageFile.hpp"
#include "coverage/Exploration.hpp"

namespace zelk::suite {

// The files at `paths` merged into one (its scripts sorted, its credit indexing them, their
// verdicts if every file kept them). The reason, naming the file, for a file that is not a
// coverage file, one measured against another reachable set than `machine`'s, or a script
// that two files both counted (overlapping shards). A file without verdicts is a warning.
Result<CoverageFile> mergeCoverageFiles(const std::vector<std::string>& paths,
                                        const ReachableMachine& machine);

}  // namespace zelk::suite
