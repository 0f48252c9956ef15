#pragma once

// What a script's header says of it: the requirements it verifies ("# req: PWR-1, PWR-2") and
// its free tags ("# tag: smoke, nightly"), from the comments before its first command.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Result.hpp"

namespace zelk::suite {

// A header names at most this many requirements, and as many tags: a script is no list of
// all of them, and a hostile header costs no more than this.
inline constexpr std::size_t MaxTagsPerKind = 1000;

struct ScriptTags {
    std::vector<std::string> requirements;  // in the order written, each once
    std::vector<std::string> tags;          // the same
    bool truncated = false;                 // it named more than MaxTagsPerKind of one kind
    bool operator==(const ScriptTags&) const = default;
};

// The keys of the header comments, as a script writes them before the colon.
inline constexpr std::string_view RequirementKey = "req";
inline constexpr std::string_view TagKey = "tag";

// Adds what one header line names to `into`: a comment "# req: A, B" or "# tag: x" (the key
// in any letter case, blanks anywhere around the words); any other line adds nothing.
void readTagLine(std::string_view line, ScriptTags& into);

// The header of the script at `path`, read up to its first command (and no further than
// MaxHeaderBytes): only a regular file is read, since a pipe's lines would be lost to its run.
inline constexpr std::size_t MaxHeaderBytes = std::size_t{1} << 20;
Result<ScriptTags> readScriptTags(const std::string& path);

// Whether `id` matches `pattern`: whole, as a glob when it holds *, ? or [, else exactly.
bool matchesIdPattern(std::string_view id, const std::string& pattern);
// Whether any of `ids` matches any of `patterns`.
bool anyMatches(const std::vector<std::string>& ids, const std::vector<std::string>& patterns);

}  // namespace zelk::suite
