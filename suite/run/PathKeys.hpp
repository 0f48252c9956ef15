#pragma once

// One key for every spelling of a file: "s/f.zelk", "./s/f.zelk" and "$PWD/s/f.zelk" name one
// script, which a run takes once, whose record --last-failed keeps once, and which no report
// may overwrite.

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace zelk::suite {

// The key of a path: absolute, with its folder resolved (links, "." and ".." followed); the
// last name is kept as it is, so a link keeps a key of its own. Each folder is resolved
// once, so keying the scripts of a suite costs a look-up per script.
class PathKeys {
public:
    std::string keyOf(std::string_view path);

private:
    std::map<std::string, std::string, std::less<>> folders_;
};

// The path a file written to `path` ends up at: through the links at its last name (a file
// is written through a link, the link stays), at most 40 of them, as the kernel follows.
std::string writtenThrough(const std::string& path);

}  // namespace zelk::suite
