/*
 * Decides which of the discovered scripts and path errors a run takes, and keeps the --last-failed
 * record between runs. selectScripts applies the filters in a fixed order: first the -k filters
 * and exclusions through selected, then the --req and --tag headers, then the record of the last
 * run, and last the shard. Path errors go through the same filters and record, but only shard 1
 * reports them. readLastFailed and nextLastFailed turn paths into keys through PathKeys, so the
 * record and the selection agree on what one script is. writeLastFailed stores that set as a JSON
 * array of strings.
 */
#include "run/Selection.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <system_error>

#include "run/AtomicFile.hpp"
#include "run/Tags.hpp"

namespace zelk::suite {

bool matchesPattern(std::string_view path, const std::string& pattern) {
    // A pattern with no glob character is a substring test, so "pwr" selects
    // "suite/pwr/boot.zelk". With flags 0, fnmatch lets * and ? cross '/', so "*boot*" matches
    // that whole path too.
    if (pattern.find_first_of("*?[") == std::string::npos) {
        return path.find(pattern) != std::string_view::npos;
    }
    return ::fnmatch(pattern.c_str(), std::string(path).c_str(), 0) == 0;
}

bool selected(std::string_view path, const std::vector<std::string>& filters,
              const std::vector<std::string>& excludes) {
    // With no filters, every path starts out chosen. Otherwise any one matching filter chooses it,
    // and an exclusion always wins afterwards: with filters {"pwr"} and excludes {"slow"},
    // "pwr/boot.zelk" stays and "pwr/slow.zelk" goes.
    bool chosen = filters.empty();
    for (const std::string& filter : filters) {
        chosen = chosen || matchesPattern(path, filter);
    }
    for (const std::string& exclude : excludes) {
        chosen = chosen && !matchesPattern(path, exclude);
    }
    return chosen;
}

std::string lastFailedPath(const std::string& cacheDir) {
    return (std::filesystem::path(cacheDir) / "last-failed").string();
}

Result<LastFailed> readLastFailed(const std::string& cacheDir) {
    LastFailed record;
    const std::string path = lastFailedPath(cacheDir);
    std::error_code ec;
    // A missing record, or one whose existence cannot be checked, counts as no record. found stays
    // false and every script runs, with no warning.
    if (!std::filesystem::exists(path, ec)) {
        return record;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
    // The stream is checked after the read. A file that fails to read, is not JSON, or is JSON but
    // not an array counts as no record, with a warning. Because allow_exceptions is false, bad
    // JSON gives a discarded value instead of throwing.
    if (!in || json.is_discarded() || !json.is_array()) {
        Result<LastFailed> none(record);
        none.warn(path + " is not a record of zelk_suite's: every script runs");
        return none;
    }
    PathKeys keys;
    for (const nlohmann::json& entry : json) {
        // Entries that are not strings are skipped silently. An absolute path is taken as a key as
        // it stands, and only a relative one goes through keyOf.
        if (entry.is_string()) {
            const auto& listed = entry.get_ref<const std::string&>();
            record.paths.insert(listed.starts_with('/') ? listed : keys.keyOf(listed));
        }
    }
    // found is set even for an empty array, but selectScripts then acts as though there were no
    // record, because paths is empty.
    record.found = true;
    return record;
}

Status writeLastFailed(const std::string& cacheDir, const std::set<std::string>& paths) {
    std::error_code ec;
    // create_directories does not fail on a folder that already exists, so ec reports only a real
    // failure.
    std::filesystem::create_directories(cacheDir, ec);
    if (ec) {
        return fail(cacheDir + ": " + ec.message());
    }
    // A std::set becomes a JSON array in sorted order, so the same failures always write the same
    // bytes.
    const nlohmann::json json(paths);
    // Paths are user data: bytes that are not UTF-8 become U+FFFD, as in the other reports.
    const std::string text =
        json.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    return writeFileAtomically(lastFailedPath(cacheDir), text);
}

Result<Selection> selectScripts(const Discovery& found, const SelectionRules& rules) {
    Selection chosen;
    chosen.found = found.scripts.size();
    std::vector<ScriptEntry> scripts;
    std::vector<DiscoveryError> errors;
    for (const ScriptEntry& entry : found.scripts) {
        if (selected(entry.path, rules.filters, rules.excludes)) {
            scripts.push_back(entry);
        }
    }
    for (const DiscoveryError& error : found.errors) {
        if (selected(error.path, rules.filters, rules.excludes)) {
            errors.push_back(error);
        }
    }
    std::vector<std::string> warnings;
    // Headers are read only when --req or --tag is given, so a plain run opens no script early. A
    // script whose header cannot be read is dropped with a warning rather than run.
    if (!rules.requirements.empty() || !rules.tags.empty()) {
        std::erase_if(scripts, [&rules, &warnings](const ScriptEntry& entry) {
            const Result<ScriptTags> header = readScriptTags(entry.path);
            if (!header) {
                warnings.push_back(entry.path + ": " + header.reason() +
                                   ": not chosen by --req or --tag");
                return true;
            }
            // Each kind given must match on its own: with --req PWR-* and --tag smoke, a script
            // must name both a matching requirement and a matching tag.
            return (!rules.requirements.empty() &&
                    !anyMatches(header->requirements, rules.requirements)) ||
                   (!rules.tags.empty() && !anyMatches(header->tags, rules.tags));
        });
    }
    std::optional<std::string> warning;
    // An empty record, left by a run in which everything passed, leaves the selection as it is and
    // gives no warning.
    if (rules.lastFailed != nullptr && rules.lastFailed->found &&
        !rules.lastFailed->paths.empty()) {
        PathKeys keys;
        const auto failed = [&](const std::string& path) {
            return rules.lastFailed->paths.contains(keys.keyOf(path));
        };
        std::vector<ScriptEntry> again;
        std::copy_if(scripts.begin(), scripts.end(), std::back_inserter(again),
                     [&](const ScriptEntry& entry) { return failed(entry.path); });
        std::vector<DiscoveryError> errorsAgain;
        std::copy_if(errors.begin(), errors.end(), std::back_inserter(errorsAgain),
                     [&](const DiscoveryError& error) { return failed(error.path); });
        // When the record names none of what the filters left, everything runs with a warning,
        // instead of nothing running. If the filters left nothing at all, there is nothing to warn
        // about.
        if (again.empty() && errorsAgain.empty()) {
            if (!scripts.empty() || !errors.empty()) {
                warning = "the record of the last run names none of these scripts: all " +
                          std::to_string(scripts.size() + errors.size()) + " run";
            }
        } else {
            scripts = std::move(again);
            errors = std::move(errorsAgain);
        }
    }
    // beforeShard counts scripts only, after the filters, the headers and the record; path errors
    // are not in it.
    chosen.beforeShard = scripts.size();
    chosen.scripts = shard(scripts, rules.shardIndex, rules.shardCount);
    // Paths that are no scripts are reported once, by the first shard.
    if (rules.shardIndex == 1) {
        chosen.errors = std::move(errors);
    }
    // The header warnings come first, in the order the scripts were found, and the record's
    // warning comes after them.
    Result<Selection> result(std::move(chosen));
    for (std::string& each : warnings) {
        result.warn(std::move(each));
    }
    if (warning) {
        result.warn(std::move(*warning));
    }
    return result;
}

std::set<std::string> nextLastFailed(const LastFailed& earlier,
                                     const std::vector<ScriptResult>& results,
                                     const std::vector<DiscoveryError>& errors) {
    PathKeys keys;
    std::set<std::string> notPassed;
    for (const ScriptResult& result : results) {
        // A skipped script (never started, or interrupted) neither enters the record here nor
        // leaves it below. Every path error counts as not passed.
        if (!result.skipped && !result.passed()) {
            notPassed.insert(keys.keyOf(result.path));
        }
    }
    for (const DiscoveryError& error : errors) {
        notPassed.insert(keys.keyOf(error.path));
    }
    if (!earlier.paths.empty()) {  // most runs follow one that passed: nothing to keep
        // ran holds every path this run took. An earlier entry among them stays only if it failed
        // again. An entry this run did not take is carried over: with a record {a, b} and a run of
        // only a that passes, the next record is {b}.
        std::set<std::string> ran;
        for (const ScriptResult& result : results) {
            if (!result.skipped) {
                ran.insert(keys.keyOf(result.path));
            }
        }
        for (const DiscoveryError& error : errors) {
            ran.insert(keys.keyOf(error.path));
        }
        for (const std::string& path : earlier.paths) {
            if (!ran.contains(path)) {
                notPassed.insert(path);
            }
        }
    }
    return notPassed;
}

std::vector<ScriptEntry> shard(const std::vector<ScriptEntry>& scripts, std::size_t index,
                               std::size_t count) {
    const std::size_t total = scripts.size();
    // The bounds need 1 <= index <= count, and a count of 0 divides by zero. The slices are
    // contiguous, cover every script, and differ in size by at most one: 10 scripts in 3 shards
    // give [0,3), [3,6) and [6,10).
    const std::size_t begin = total * (index - 1) / count;
    const std::size_t end = total * index / count;
    return {scripts.begin() + static_cast<std::ptrdiff_t>(begin),
            scripts.begin() + static_cast<std::ptrdiff_t>(end)};
}

}  // namespace zelk::suite
