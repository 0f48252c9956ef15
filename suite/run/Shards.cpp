/*
 * Prints and parses the "K/N" text of a shard, and checks that the files given to a merge are
 * every shard of one run, each given once. checkShardsWhole walks the files once. It compares each
 * file's count with that of the first file that names a shard, and indexes the files by shard
 * number. It returns at the first conflict, then looks for gaps, and only warns about files that
 * name no shard.
 */
#include "run/Shards.hpp"

#include <charconv>
#include <map>
#include <system_error>

namespace zelk::suite {

std::string shardText(ShardOf shard) {
    return std::to_string(shard.index) + "/" + std::to_string(shard.count);
}

// Each side must be a whole, non-empty run of decimal digits. The end check refuses "2x/3", and
// from_chars into an unsigned value refuses a sign, so "-1/3" and "+1/3" fail, and so does a
// number too big for size_t. "1/2/3" fails because "2/3" is not all digits.
std::optional<ShardOf> parseShard(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto number = [](std::string_view digits, std::size_t& out) {
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), out);
        return !digits.empty() && error == std::errc{} && end == digits.data() + digits.size();
    };
    ShardOf shard;
    // The range check refuses "0/3", "4/3" and "3/0".
    if (!number(text.substr(0, slash), shard.index) ||
        !number(text.substr(slash + 1), shard.count) || shard.index < 1 ||
        shard.index > shard.count) {
        return std::nullopt;
    }
    return shard;
}

Status checkShardsWhole(const std::vector<ShardFile>& files) {
    std::vector<std::string> unknown;
    std::map<std::size_t, const ShardFile*> byIndex;
    const ShardFile* first = nullptr;
    for (const ShardFile& file : files) {
        // Files that name no shard are set aside: they are neither compared nor indexed.
        if (!file.shard) {
            unknown.push_back(file.path);
            continue;
        }
        if (first == nullptr) {
            first = &file;
        } else if (file.shard->count != first->shard->count) {
            return fail(first->path + " is shard " + shardText(*first->shard) + " and " +
                        file.path + " is shard " + shardText(*file.shard) +
                        ": they are not shards of one run");
        }
        // emplace refuses a second file with an index already held, and it->second is the earlier
        // file, which the reason names.
        if (const auto [it, added] = byIndex.emplace(file.shard->index, &file); !added) {
            return fail("shard " + shardText(*file.shard) + " is given twice: " + it->second->path +
                        " and " + file.path);
        }
    }
    Status whole = Done{};
    // Counts are equal and indexes distinct, so fewer entries than count means some shard is
    // absent. With files 1/3 and 3/3, the loop finds 2 and returns "a shard is missing: shard 2 of
    // 3". The first file that names no shard is added to the reason, since it may be the missing
    // one.
    if (first != nullptr && byIndex.size() != first->shard->count) {
        std::string missing;
        std::size_t count = 0;
        for (std::size_t index = 1; index <= first->shard->count; ++index) {
            if (!byIndex.contains(index)) {
                missing += (missing.empty() ? "" : ", ") + std::to_string(index);
                ++count;
            }
        }
        return fail((count == 1 ? "a shard is missing: shard " : "shards are missing: ") + missing +
                    " of " + std::to_string(first->shard->count) +
                    (unknown.empty() ? std::string()
                                     : " (" + unknown.front() + " does not say which it is)"));
    }
    // Reached when every named shard is present or no file names one. The files that name no shard
    // cannot be checked, so each gets a warning while the status stays successful.
    for (const std::string& path : unknown) {
        whole.warn(path +
                   " does not say which shard it holds (written by an older zelk_suite): "
                   "a missing shard cannot be told");
    }
    return whole;
}

}  // namespace zelk::suite
