#pragma once

// Files written whole or not at all: the data goes to a temporary file in the same folder,
// which is then renamed over the file. An interrupted run never leaves a half-written one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Result.hpp"

namespace zelk::suite {

// A file being written through a temporary one beside `path`. Nothing is left behind but a
// complete `path`: abandoned (destroyed without commit), the temporary file is removed.
class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; the reason if it cannot be.
    Status open();
    // Appends; false once a write has failed.
    bool write(std::string_view data);
    // Writes out what is kept and renames the temporary file into place.
    // The reason, if it fails, and then nothing is left behind.
    Status commit();
    // Removes the temporary file: `path` stays as it was.
    void abandon();

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    int writeErrno_ = 0;
};

// A temporary file's name as open() makes it, ".NAME.zelk_suite.PID.N.tmp", or as runs made
// it before the tag, ".NAME.PID.N.tmp": the NAME and the PID of the process that made it.
inline constexpr std::string_view TemporaryTag = "zelk_suite";
struct TemporaryName {
    std::string_view name;
    long pid = 0;
    bool tagged = false;  // the name has the tag: it is surely one of ours
};
std::optional<TemporaryName> temporaryName(std::string_view fileName);

// A temporary file that a run killed outright (SIGKILL, a power cut) left behind.
struct LeftTemporary {
    std::string path;
    long pid = 0;
    bool removed = false;  // its process is gone, and so is the file now
};
// Removes the temporary file at `path` made by process `pid` when no such process runs any
// more; one whose process (or another with its number) still runs is left, and reported.
// None for a file of this process, which is its own, being written.
std::optional<LeftTemporary> settleLeftTemporary(std::string path, long pid);
// The temporary files of the file `name` left in `folder` (empty: the current one), settled.
std::vector<LeftTemporary> sweepLeftTemporaries(const std::string& folder, std::string_view name);

// `text` as the whole of the file at `path`.
Status writeFileAtomically(const std::string& path, std::string_view text);

}  // namespace zelk::suite
