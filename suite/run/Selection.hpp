#pragma once

// Which of a suite's scripts a run takes: the filters and exclusions of the command line,
// and the record of the scripts that did not pass last time (--last-failed), kept as pytest
// keeps its cache, in a folder under the current directory.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Result.hpp"
#include "run/Discovery.hpp"
#include "run/PathKeys.hpp"
#include "run/Script.hpp"

namespace zelk::suite {

// Whether `path` matches `pattern`: contains it, or, when the pattern holds *, ? or [, matches
// it whole as a glob (in which * and ? also match '/').
bool matchesPattern(std::string_view path, const std::string& pattern);

// Whether a script at `path` runs: some filter matches it (or there is none), and no
// exclusion does.
bool selected(std::string_view path, const std::vector<std::string>& filters,
              const std::vector<std::string>& excludes);

// The record of the last run: the keys of the paths that did not pass.
struct LastFailed {
    bool found = false;  // false: no record (none yet, or unreadable)
    std::set<std::string> paths;
};

// Reads the record in `cacheDir`; a record that cannot be read or parsed counts as none,
// with a warning that says so. A relative path in it (a record written before keys were
// resolved) is taken from the current folder.
Result<LastFailed> readLastFailed(const std::string& cacheDir);
// Writes the record, through a temporary file renamed into place; the reason when it cannot
// be written.
Status writeLastFailed(const std::string& cacheDir, const std::set<std::string>& paths);

// The `index`-th (1-based) of `count` contiguous, disjoint slices of `scripts`.
std::vector<ScriptEntry> shard(const std::vector<ScriptEntry>& scripts, std::size_t index,
                               std::size_t count);

// What a run selects: its scripts and path errors, after the filters, the record of
// --last-failed and the shard, in that order.
struct SelectionRules {
    std::vector<std::string> filters;
    std::vector<std::string> excludes;
    const LastFailed* lastFailed = nullptr;  // null: all of them, failed last time or not
    std::size_t shardIndex = 1;
    std::size_t shardCount = 1;
    // --req and --tag: a script runs when its header names a match of each kind given, as it
    // must match a -k when there is one. Only a regular file's header can be read before it runs.
    std::vector<std::string> requirements;
    std::vector<std::string> tags;
};
struct Selection {
    std::vector<ScriptEntry> scripts;
    std::vector<DiscoveryError> errors;  // reported once, by the first shard
    std::size_t found = 0;               // scripts found, before any rule
    std::size_t beforeShard = 0;         // scripts left by the filters and the record
};
// A warning when the record of --last-failed names none of the scripts the filters leave:
// they all run, as when there is no record.
Result<Selection> selectScripts(const Discovery& found, const SelectionRules& rules);

// The record after a run: the keys of the paths that did not pass, the earlier record kept
// for the paths this run did not take.
std::set<std::string> nextLastFailed(const LastFailed& earlier,
                                     const std::vector<ScriptResult>& results,
                                     const std::vector<DiscoveryError>& errors);

// Where the record is kept in `cacheDir`.
std::string lastFailedPath(const std::string& cacheDir);

}  // namespace zelk::suite
