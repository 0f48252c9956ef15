/*
 * Merges shard runs' coverage files into one. Each file is read against `machine`, and a read
 * failure or a script counted by two files ends the merge with a reason. The shards are then
 * checked to form one whole run. The merged scripts come out in path order, and each file's credit
 * is renumbered to index that merged list before its data is merged in. Warnings, from files
 * without verdicts and from the shard check, go on the result.
 */
#include "coverage/Merge.hpp"

#include <algorithm>
#include <map>

namespace zelk::suite {

Result<CoverageFile> mergeCoverageFiles(const std::vector<std::string>& paths,
                                        const ReachableMachine& machine) {
    std::vector<CoverageFile> files;
    files.reserve(paths.size());
    CoverageFile merged;
    std::vector<std::string> warnings;
    // A std::map keeps its keys sorted, so walking it later yields the scripts in path order,
    // which the lower_bound renumbering relies on.
    std::map<std::string, std::pair<std::string, StoredVerdict>> countedBy;  // script -> file
    bool allVerdicts = true;
    std::vector<ShardFile> shards;
    for (const std::string& path : paths) {
        Result<CoverageFile> read = readCoverageFile(path, machine);
        if (!read) {
            return fail(path + ": " + read.reason());
        }
        shards.push_back({path, read->shard});
        if (!read->hasVerdicts) {
            allVerdicts = false;
            warnings.push_back(path +
                               " keeps no verdicts of its scripts (written by an older "
                               "zelk_suite): the merge cannot tell whether they passed");
        }
        for (std::size_t i = 0; i < read->scripts.size(); ++i) {
            // A file without verdicts gives a default verdict here, but those are only copied out
            // when every file kept verdicts.
            const StoredVerdict verdict = read->hasVerdicts ? read->verdicts[i] : StoredVerdict{};
            const auto [it, added] =
                countedBy.emplace(read->scripts[i], std::make_pair(path, verdict));
            // The emplace fails when the script is already a key, and the message names both files
            // that counted it.
            if (!added) {
                return fail("the script " + read->scripts[i] + " is counted by both " +
                            it->second.first + " and " + path + " (overlapping shards)");
            }
        }
        merged.notScripts.insert(merged.notScripts.end(), read->notScripts.begin(),
                                 read->notScripts.end());
        files.push_back(std::move(*read));
    }
    // The same check as the faults' merge: every shard of one run, each once.
    const Status whole = checkShardsWhole(shards);
    if (!whole) {
        return fail(whole.reason());
    }
    warnings.insert(warnings.end(), whole.warnings().begin(), whole.warnings().end());
    // The merged file stands for the whole run, so it carries no shard.
    merged.shard = ShardOf{};
    std::sort(merged.notScripts.begin(), merged.notScripts.end(),
              [](const StoredPathError& a, const StoredPathError& b) { return a.path < b.path; });
    // The scripts in the order one run would list them: sorted by path.
    merged.data.asserted.fill(false);
    merged.data.obstaclesWhileMoving.fill(false);
    merged.hasVerdicts = allVerdicts;
    for (const auto& [script, origin] : countedBy) {
        merged.scripts.push_back(script);
        if (allVerdicts) {
            merged.verdicts.push_back(origin.second);
        }
    }
    for (CoverageFile& file : files) {
        // Maps a file's own script index to that script's place in the merged list. For example,
        // file scripts {b, d} in merged {a, b, c, d} give {1, 3}. lower_bound finds an exact match
        // because every file's scripts are keys of countedBy.
        std::vector<std::uint32_t> renumbered(file.scripts.size());
        for (std::size_t i = 0; i < file.scripts.size(); ++i) {
            renumbered[i] = static_cast<std::uint32_t>(
                std::lower_bound(merged.scripts.begin(), merged.scripts.end(), file.scripts[i]) -
                merged.scripts.begin());
        }
        for (auto& events : file.data.credit) {
            for (auto& outcomes : events) {
                for (Credit& credit : outcomes) {
                    for (std::uint32_t& script : credit) {
                        script = renumbered[script];
                    }
                    // Sorted so that each credit list is ascending in merged indices, whatever
                    // order the file listed them in.
                    std::sort(credit.begin(), credit.end());
                }
            }
        }
        merged.data.merge(file.data);
    }
    Result<CoverageFile> result(std::move(merged));
    for (std::string& warning : warnings) {
        result.warn(std::move(warning));
    }
    return result;
}

}  // namespace zelk::suite
