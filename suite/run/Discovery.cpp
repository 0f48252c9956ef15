#include "run/Discovery.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "run/PathKeys.hpp"
#include "snapshots/Snapshots.hpp"

namespace zelk::suite {
namespace {

namespace fs = std::filesystem;

// What a file type is, in a report: "a FIFO".
std::string_view typeName(fs::file_type type) {
    switch (type) {
        case fs::file_type::fifo:
            return "a FIFO";
        case fs::file_type::character:
            return "a character device";
        case fs::file_type::block:
            return "a block device";
        case fs::file_type::socket:
            return "a socket";
        case fs::file_type::not_found:
            return "a dangling link";
        default:
            return "not a regular file";
    }
}

// What a directory search sees besides the scripts: every *.zelk it met (regular or not),
// and the snapshots, regular files or not.
struct SearchSeen {
    std::vector<std::string> scriptNames;       // every *.zelk, whatever it is
    std::vector<std::string> snapshots;         // every *.out
    std::vector<std::string> regularSnapshots;  // those that are regular files
};

// Calls `visit(path, type)` for every entry under `root` (which may not take `path` from a
// directory), depth first, through POSIX
// directory streams: std::filesystem's iterator builds and parses a path object per entry,
// which was most of the cost of a suite of small scripts. `type` is the listing's own
// (DT_REG, DT_LNK, ...); DT_UNKNOWN where the file system does not tell. Links to directories
// are not followed. A directory that cannot be read is reported and skipped.
template <typename Visit>
void walkDirectory(const std::string& root, Discovery& found, Visit&& visit) {
    std::vector<std::string> pending{root};
    while (!pending.empty()) {
        const std::string dir = std::move(pending.back());
        pending.pop_back();
        DIR* const stream = ::opendir(dir.c_str());
        if (stream == nullptr) {
            found.errors.push_back(
                {dir, std::string("cannot search directory: ") + std::strerror(errno)});
            continue;
        }
        // A folder of transcripts holds neither scripts nor snapshots.
        const std::string mark =
            dir + (dir.ends_with('/') ? "" : "/") + std::string(TranscriptDirMark);
        if (::access(mark.c_str(), F_OK) == 0) {
            ::closedir(stream);
            continue;
        }
        const bool slash = dir.ends_with('/');
        while (const dirent* entry = ::readdir(stream)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            std::string path = dir;
            if (!slash) {
                path += '/';
            }
            path += name;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat info {};
                if (::lstat(path.c_str(), &info) == 0) {
                    type = S_ISDIR(info.st_mode)   ? DT_DIR
                           : S_ISLNK(info.st_mode) ? DT_LNK
                           : S_ISREG(info.st_mode) ? DT_REG
                                                   : DT_UNKNOWN;
                }
            }
            visit(path, type);
            if (type == DT_DIR) {
                pending.push_back(std::move(path));
            }
        }
        ::closedir(stream);
    }
}

// The type of what `path` names, through links, as a report names it; whether it is a
// regular file in `regular`.
std::string_view followedType(const std::string& path, unsigned char listed, bool& regular) {
    if (listed == DT_REG) {
        regular = true;
        return {};
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        regular = false;
        return typeName(fs::file_type::not_found);
    }
    regular = S_ISREG(info.st_mode);
    if (S_ISDIR(info.st_mode)) {
        return {};
    }
    return S_ISFIFO(info.st_mode)   ? typeName(fs::file_type::fifo)
           : S_ISCHR(info.st_mode)  ? typeName(fs::file_type::character)
           : S_ISBLK(info.st_mode)  ? typeName(fs::file_type::block)
           : S_ISSOCK(info.st_mode) ? typeName(fs::file_type::socket)
                                    : typeName(fs::file_type::unknown);
}

void searchDirectory(const std::string& root, Discovery& found, SearchSeen& seen) {
    walkDirectory(root, found, [&](std::string& path, unsigned char type) {
        if (type == DT_DIR && !path.ends_with(SnapshotExtension)) {
            return;
        }
        if (!hasScriptExtension(path)) {
            // A snapshot's temporary file: tagged, or untagged as runs before the tag wrote
            // them, when it names a snapshot (other hidden files of that shape are not ours).
            if (const std::optional<TemporaryName> temporary =
                    temporaryName(std::string_view(path).substr(path.rfind('/') + 1));
                temporary && type == DT_REG &&
                (temporary->tagged || temporary->name.ends_with(SnapshotExtension))) {
                if (std::optional<LeftTemporary> left = settleLeftTemporary(path, temporary->pid)) {
                    found.leftTemporaries.push_back(std::move(*left));
                }
                return;
            }
            if (path.ends_with(SnapshotExtension) && path.size() > SnapshotExtension.size() &&
                path[path.size() - SnapshotExtension.size() - 1] != '/') {
                seen.snapshots.push_back(path);
                bool regular = false;
                followedType(path, type, regular);
                if (regular) {
                    seen.regularSnapshots.push_back(path);
                }
            }
            return;
        }
        seen.scriptNames.push_back(path);
        if (type == DT_DIR) {
            return;  // a folder named *.zelk holds scripts, and is none
        }
        // The type of what the entry names, through a link: opening anything but a regular
        // file could block (a FIFO) or never end (a device). The listing tells the type of all
        // but links, without a system call of its own.
        bool regular = false;
        const std::string_view kind = followedType(path, type, regular);
        if (!regular) {
            if (!kind.empty()) {  // a link to a directory is no script, and no error
                found.errors.push_back({path, "not a script: " + std::string(kind)});
            }
            return;
        }
        // Each path is built from the root: what follows the root and its separator is the
        // name relative to it.
        std::string relative = path.substr(root.size());
        relative.erase(0, relative.find_first_not_of('/'));
        found.scripts.push_back(
            {path, withoutScriptExtension(std::move(relative)), true, type == DT_LNK});
    });
}

}  // namespace

Discovery discoverScripts(const std::vector<std::string>& arguments) {
    Discovery found;
    SearchSeen seen;
    for (const std::string& argument : arguments) {
        std::error_code ec;
        if (fs::is_directory(argument, ec)) {
            searchDirectory(argument, found, seen);
        } else {
            struct stat info {};
            const bool link = ::lstat(argument.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
            found.scripts.push_back({argument,
                                     withoutScriptExtension(fs::path(argument).filename().string()),
                                     false, link});
        }
    }
    // A script named twice, in any spelling ("s", "./s/a.zelk", "$PWD/s/a.zelk"), runs once,
    // under the spelling first named.
    {
        PathKeys keys;
        std::set<std::string> seenKeys;
        std::erase_if(found.scripts, [&](const ScriptEntry& entry) {
            return !seenKeys.insert(keys.keyOf(entry.path)).second;
        });
    }
    // The directory search saw every snapshot beside the scripts it found: those need no
    // look of their own when they run. A snapshot that is not a regular file is looked at then.
    const auto sortUnique = [](std::vector<std::string>& paths) {
        std::sort(paths.begin(), paths.end());
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    };
    sortUnique(seen.snapshots);
    sortUnique(seen.regularSnapshots);
    sortUnique(seen.scriptNames);
    const auto contains = [](const std::vector<std::string>& sorted, const std::string& path) {
        return std::binary_search(sorted.begin(), sorted.end(), path);
    };
    for (ScriptEntry& entry : found.scripts) {
        if (entry.regularFile) {
            const std::string snapshot = snapshotPathOf(entry.path);
            entry.snapshot = contains(seen.regularSnapshots, snapshot)
                                 ? ScriptEntry::Snapshot::Present
                             : contains(seen.snapshots, snapshot) ? ScriptEntry::Snapshot::Unknown
                                                                  : ScriptEntry::Snapshot::Absent;
        }
    }
    std::stable_sort(found.scripts.begin(), found.scripts.end(),
                     [](const ScriptEntry& a, const ScriptEntry& b) { return a.path < b.path; });
    std::stable_sort(
        found.errors.begin(), found.errors.end(),
        [](const DiscoveryError& a, const DiscoveryError& b) { return a.path < b.path; });
    // A snapshot is obsolete when nothing named NAME.zelk stands beside it any more.
    for (const std::string& snapshot : seen.snapshots) {
        std::string script = snapshot.substr(0, snapshot.size() - SnapshotExtension.size());
        script += ScriptExtension;
        if (!contains(seen.scriptNames, script)) {
            found.obsoleteSnapshots.push_back(snapshot);
        }
    }
    return found;
}

}  // namespace zelk::suite
