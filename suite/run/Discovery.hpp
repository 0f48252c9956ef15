#pragma once

// Finding the scripts of a suite: each argument is a script or a directory searched
// recursively for *.zelk, and the snapshots seen beside them.

#include <string>
#include <vector>

#include "run/Script.hpp"

namespace zelk::suite {

struct Discovery {
    std::vector<ScriptEntry> scripts;  // sorted by path, no path twice
    std::vector<DiscoveryError> errors;
    // The snapshots (*.out) of the searched directories whose script (NAME.zelk beside them)
    // is gone, sorted.
    std::vector<std::string> obsoleteSnapshots;
};

// Each argument is a script or a directory searched recursively for *.zelk. A directory's
// *.zelk are its regular files and links to regular files; any other is an error. A path
// named as an argument is a script whatever it is (a pipe, as from zelk_suite <(generate), or a
// device), and one that does not exist is kept, so that the run reports why it cannot be
// opened.
Discovery discoverScripts(const std::vector<std::string>& arguments);

}  // namespace zelk::suite
