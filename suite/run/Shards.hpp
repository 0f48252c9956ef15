#pragma once

// Which slice of a run a shard is (--shard K/N), as the files of shard runs keep it, and the
// one check that the files given to a merge (--merge-coverage, --merge-faults) are every shard
// of one run, each once.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Result.hpp"

namespace zelk::suite {

struct ShardOf {
    std::size_t index = 1;  // 1-based
    std::size_t count = 1;
};

// "K/N".
std::string shardText(ShardOf shard);
// The shard "K/N" names, with 1 <= K <= N; none for any other text.
std::optional<ShardOf> parseShard(std::string_view text);

// A file given to a merge, and the shard it says it holds (none: a file written before files
// said so).
struct ShardFile {
    std::string path;
    std::optional<ShardOf> shard;
};

// The reason, naming the files, when they are not the shards of one run, each once: shards of
// runs cut in different numbers, a shard given twice, a shard missing. A file that does not
// say which shard it holds cannot be checked: a warning says so.
Status checkShardsWhole(const std::vector<ShardFile>& files);

}  // namespace zelk::suite
