#pragma once

// A script of a suite and what became of its run: what the suite's runner, its snapshots and
// its reports all speak of.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lint/Lint.hpp"
#include "run/Tags.hpp"
#include "run/Verdict.hpp"

namespace zelk::suite {

// A script's file name ends in .zelk; its snapshot is NAME.out beside it.
inline constexpr std::string_view ScriptExtension = ".zelk";
inline constexpr std::string_view SnapshotExtension = ".out";

// Whether the last name of `path` ends in .zelk and has more before it (".zelk" alone is a
// hidden file with no extension).
inline bool hasScriptExtension(std::string_view path) {
    const std::size_t name = path.rfind('/') + 1;  // npos + 1 is 0
    return path.size() - name > ScriptExtension.size() && path.ends_with(ScriptExtension);
}

// `name` without its .zelk, if it has one.
inline std::string withoutScriptExtension(std::string name) {
    if (name.size() > ScriptExtension.size() && name.ends_with(ScriptExtension)) {
        name.resize(name.size() - ScriptExtension.size());
    }
    return name;
}

// A script to run: its path as found, and the name its transcript is written under.
struct ScriptEntry {
    std::string path;
    std::string transcriptName;  // relative to the directory that found it, without .zelk
    bool regularFile = false;    // known to be one: found by a directory search
    bool link = false;           // its last name is a symbolic link
    // Whether the directory search saw the script's snapshot (NAME.out) beside it; a script
    // named as an argument is looked at when it runs.
    enum class Snapshot { Unknown, Present, Absent } snapshot = Snapshot::Unknown;
};

// A path that is reported as failed without being run: a directory that could not be
// searched, or a *.zelk that is not a script (a FIFO, a device, a socket, a dangling link).
// Never skipped silently.
struct DiscoveryError {
    std::string path;
    std::string reason;  // "cannot search directory: ...", "not a script: a FIFO", ...
};

// A problem line quotes a script's text: at most this many bytes of it go out, on the console
// and in every report, then "… (N bytes more)".
inline constexpr std::size_t MaxQuotedBytes = 200;

// `text` cut to MaxQuotedBytes, at the start of a UTF-8 character, with what was cut counted.
inline std::string boundedQuote(std::string_view text) {
    if (text.size() <= MaxQuotedBytes) {
        return std::string(text);
    }
    std::size_t cut = MaxQuotedBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0U) == 0x80U) {
        --cut;  // not inside a character
    }
    return std::string(text.substr(0, cut)) + "\u2026 (" + std::to_string(text.size() - cut) +
           " bytes more)";
}

// An ERROR or EXPECT_FAIL line of a transcript, with its script line number.
struct Problem {
    std::uint64_t line;
    std::string text;
};

// What became of a script's snapshot.
enum class SnapshotStatus {
    None,     // none was compared or written
    Matched,  // the transcript is the snapshot, byte for byte
    Differs,  // it is not: the script fails
    Written,  // a missing snapshot was written (--snapshots=new, all)
    Updated,  // a snapshot that differed was rewritten (--snapshots=all)
    Failed,   // missing where one is required, or one that could not be read or written
};

struct ScriptResult {
    std::string path;
    bool skipped = false;      // never started (--fail-fast), or not run to its end (interrupted)
    bool interrupted = false;  // skipped because SIGINT or SIGTERM stopped the run
    bool opened = false;
    bool expectFailure = false;
    bool resultPass = false;         // the transcript's verdict
    Verdict verdict;                 // whether it passed, and every reason why not
    std::vector<Problem> problems;   // the first of them, at most RunSettings::maxProblems
    std::uint64_t moreProblems = 0;  // and how many more there were
    std::chrono::duration<double> time{};
    SnapshotStatus snapshot = SnapshotStatus::None;
    std::vector<std::string> snapshotDiff;  // Differs: the unified diff, bounded
    std::string markerWarning;              // a first line that looks like the marker but is not it
    std::vector<LintWarning> lint;          // the checks' warnings (a regular file's only)
    ScriptTags tags;                        // what its header names: requirements, tags

    // Started, and its verdict is the expected one with nothing else wrong.
    bool passed() const { return !skipped && verdict.passed(); }
};

}  // namespace zelk::suite
