#include "run/Selection.hpp"

#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "run/AtomicFile.hpp"

namespace zelk::suite {

bool matchesPattern(std::string_view path, const std::string& pattern) {
    if (pattern.find_first_of("*?[") == std::string::npos) {
        return path.find(pattern) != std::string_view::npos;
    }
    return ::fnmatch(pattern.c_str(), std::string(path).c_str(), 0) == 0;
}

bool selected(std::string_view path, const std::vector<std::string>& filters,
              const std::vector<std::string>& excludes) {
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
    if (!std::filesystem::exists(path, ec)) {
        return record;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
    if (!in || json.is_discarded() || !json.is_array()) {
        Result<LastFailed> none(record);
        none.warn(path + " is not a record of zelk_suite's: every script runs");
        return none;
    }
    for (const nlohmann::json& entry : json) {
        if (entry.is_string()) {
            record.paths.insert(entry.get<std::string>());
        }
    }
    record.found = true;
    return record;
}

Status writeLastFailed(const std::string& cacheDir, const std::set<std::string>& paths) {
    std::error_code ec;
    std::filesystem::create_directories(cacheDir, ec);
    if (ec) {
        return fail(cacheDir + ": " + ec.message());
    }
    const nlohmann::json json(paths);
    // Paths are user data: bytes that are not UTF-8 become U+FFFD, as in the other reports.
    const std::string text =
        json.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    return writeFileAtomically(lastFailedPath(cacheDir), text);
}

Selection selectScripts(const Discovery& found, const SelectionRules& rules) {
    const bool onlyFailed =
        rules.lastFailed != nullptr && rules.lastFailed->found && !rules.lastFailed->paths.empty();
    const auto keep = [&](const std::string& path) {
        return selected(path, rules.filters, rules.excludes) &&
               (!onlyFailed || rules.lastFailed->paths.contains(path));
    };
    Selection chosen;
    std::vector<ScriptEntry> scripts;
    for (const ScriptEntry& entry : found.scripts) {
        if (keep(entry.path)) {
            scripts.push_back(entry);
        }
    }
    chosen.scripts = shard(scripts, rules.shardIndex, rules.shardCount);
    // Paths that are no scripts are reported once, by the first shard.
    if (rules.shardIndex == 1) {
        for (const DiscoveryError& error : found.errors) {
            if (keep(error.path)) {
                chosen.errors.push_back(error);
            }
        }
    }
    return chosen;
}

std::set<std::string> nextLastFailed(const LastFailed& earlier,
                                     const std::vector<ScriptResult>& results,
                                     const std::vector<DiscoveryError>& errors) {
    std::set<std::string> notPassed;
    for (const ScriptResult& result : results) {
        if (!result.skipped && !result.passed()) {
            notPassed.insert(result.path);
        }
    }
    for (const DiscoveryError& error : errors) {
        notPassed.insert(error.path);
    }
    if (!earlier.paths.empty()) {  // most runs follow one that passed: nothing to keep
        std::set<std::string_view> ran;
        for (const ScriptResult& result : results) {
            if (!result.skipped) {
                ran.insert(result.path);
            }
        }
        for (const DiscoveryError& error : errors) {
            ran.insert(error.path);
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
    const std::size_t begin = total * (index - 1) / count;
    const std::size_t end = total * index / count;
    return {scripts.begin() + static_cast<std::ptrdiff_t>(begin),
            scripts.begin() + static_cast<std::ptrdiff_t>(end)};
}

}  // namespace zelk::suite
