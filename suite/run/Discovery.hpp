#pragma once

// Finding the scripts of a suite: each argument is a script or a directory searched
// recursively for *.zelk, and the snapshots seen beside them.

#include <string>
#include <string_view>
#include <vector>

#include "run/AtomicFile.hpp"
#include "run/Script.hpp"

namespace zelk::suite {

// The mark of a folder that --transcripts writes into: a search skips it, so that no
// transcript is taken for a snapshot.
inline constexpr std::string_view TranscriptDirMark = ".zelk_suite_transcripts";
inline constexpr std::string_view TranscriptDirMarkText =
    "This folder holds transcripts written by zelk_suite --transcripts; zelk_suite does not "
    "search it for scripts or snapshots.\n";

struct Discovery {
    std::vector<ScriptEntry> scripts;  // sorted by path, no file twice however spelled
    std::vector<DiscoveryError> errors;
    // The snapshots (*.out) of the searched directories whose script (NAME.zelk beside them)
    // is gone, sorted.
    std::vector<std::string> obsoleteSnapshots;
    // Temporary files that a run killed outright left in the searched directories: removed
    // where their process is gone.
    std::vector<LeftTemporary> leftTemporaries;
};

// Each argument is a script or a directory searched recursively for *.zelk. A directory's
// *.zelk are its regular files and links to regular files; any other is an error. A path
// named as an argument is a script whatever it is (a pipe, as from zelk_suite <(generate), or a
// device), and one that does not exist is kept, so that the run reports why it cannot be
// opened.
Discovery discoverScripts(const std::vector<std::string>& arguments);

}  // namespace zelk::suite
