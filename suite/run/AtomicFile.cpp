/*
 * Writes a file whole through a hidden temporary file beside it: open() creates a fresh name,
 * write() appends and keeps the first error, commit() closes and renames over the target, and
 * abandon(), which the destructor also runs, closes and unlinks. Each temporary name is registered
 * with the interruption handling before the file exists and unregistered once it is renamed or
 * removed. The calls go open, any number of writes, then one commit. The free functions parse such
 * names back out of a folder listing and remove the temporaries whose process no longer exists.
 */
#include "run/AtomicFile.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

#include "run/Interruption.hpp"

namespace zelk::suite {

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() { abandon(); }

Status AtomicFile::open() {
    // Hidden, beside the file, so that the rename stays within one file system; created with
    // the mode any new file gets (0666 less the umask), unlike mkstemp's 0600.
    static std::atomic<unsigned> counter{0};
    // For "out/r.json" in process 4321 the first try is "out/.r.json.zelk_suite.4321.0.tmp"; the
    // counter is static and atomic, so AtomicFiles of one process, on any thread, never try the
    // same name.
    const std::filesystem::path target(path_);
    const std::string stem = "." + target.filename().string() + "." + std::string(TemporaryTag) +
                             "." + std::to_string(::getpid());
    // Only EEXIST moves on to the next counter value; any other error ends the attempt at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            (target.parent_path() / (stem + "." + std::to_string(counter++) + ".tmp")).string();
        // Known before it exists: an interruption removes it whenever it comes.
        registerTemporaryFile(name);
        // O_EXCL fails on an existing name instead of reusing someone else's file; O_CLOEXEC keeps
        // the descriptor out of child processes.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temporary_ = name;
            writeErrno_ = 0;
            return Done{};
        }
        const int why = errno;
        // The name was registered but not created, so it is unregistered before an interruption
        // could unlink a file of that name that is not ours.
        unregisterTemporaryFile(name);
        if (why != EEXIST) {
            return fail(std::strerror(why));
        }
    }
    return fail("no free temporary name");
}

bool AtomicFile::write(std::string_view data) {
    // After the first failed write every later one is refused, so commit reports that first errno.
    if (fd_ < 0 || writeErrno_ != 0) {
        return false;
    }
    while (!data.empty()) {
        const ssize_t wrote = ::write(fd_, data.data(), data.size());
        if (wrote < 0) {
            // A signal before anything was written: the same write is tried again.
            if (errno == EINTR) {
                continue;
            }
            writeErrno_ = errno;
            return false;
        }
        // A short write leaves the rest of `data` for the next turn of the loop.
        data.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

Status AtomicFile::commit() {
    if (fd_ < 0) {
        return fail("not open");
    }
    const int closed = ::close(fd_);
    // Cleared at once so that abandon() below does not close the descriptor a second time.
    fd_ = -1;
    if (writeErrno_ != 0 || closed != 0) {
        // A write error is reported in preference to an error from close.
        const int why = writeErrno_ != 0 ? writeErrno_ : errno;
        abandon();
        return fail(std::strerror(why));
    }
    // rename replaces `path` in one step: a reader sees the old file or the whole new one, never
    // part.
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        const int why = errno;
        abandon();
        return fail(std::strerror(why));
    }
    unregisterTemporaryFile(temporary_);
    // After the rename the temporary name is the target itself; cleared, so that abandon() and the
    // destructor leave the committed file alone.
    temporary_.clear();
    return Done{};
}

void AtomicFile::abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        unregisterTemporaryFile(temporary_);
        temporary_.clear();
    }
}

std::optional<TemporaryName> temporaryName(std::string_view file) {
    // ".NAME.zelk_suite.PID.N.tmp", or ".NAME.PID.N.tmp" as runs before the tag wrote them.
    constexpr std::string_view Suffix = ".tmp";
    if (!file.starts_with('.') || !file.ends_with(Suffix)) {
        return std::nullopt;
    }
    // For ".r.json.zelk_suite.4321.7.tmp", rest is "r.json.zelk_suite.4321.7"; the loop takes 7,
    // then 4321, from the end, leaving "r.json.zelk_suite", whose tag is stripped to the name
    // "r.json".
    std::string_view rest = file.substr(1, file.size() - 1 - Suffix.size());
    long numbers[2] = {0, 0};  // the counter, then the PID
    for (long& number : numbers) {
        const std::size_t dot = rest.rfind('.');
        // Each number needs one to nine digits after its dot; ten or more digits are rejected.
        if (dot == std::string_view::npos || dot + 1 == rest.size() || rest.size() - dot > 10) {
            return std::nullopt;
        }
        for (const char ch : rest.substr(dot + 1)) {
            if (ch < '0' || ch > '9') {
                return std::nullopt;
            }
            number = number * 10 + (ch - '0');
        }
        rest = rest.substr(0, dot);
    }
    TemporaryName name{rest, numbers[1], false};
    const std::string tag = "." + std::string(TemporaryTag);
    if (rest.ends_with(tag)) {
        name.name = rest.substr(0, rest.size() - tag.size());
        name.tagged = true;
    }
    // An empty name or a PID of 0 is no temporary of ours.
    if (name.name.empty() || name.pid <= 0) {
        return std::nullopt;
    }
    return name;
}

std::optional<LeftTemporary> settleLeftTemporary(std::string path, long pid) {
    if (pid == ::getpid()) {
        return std::nullopt;  // this run's own, open as it writes: nobody left it
    }
    LeftTemporary left{std::move(path), pid, false};
    // Gone when no process has its number; one that has, whoever's, keeps its file.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
        // Reported as removed only when the unlink succeeded.
        left.removed = ::unlink(left.path.c_str()) == 0;
    }
    return left;
}

std::vector<LeftTemporary> sweepLeftTemporaries(const std::string& folder, std::string_view name) {
    std::vector<LeftTemporary> found;
    // An empty folder lists the current directory, and the paths found are then bare file names.
    DIR* const stream = ::opendir(folder.empty() ? "." : folder.c_str());
    if (stream == nullptr) {
        return found;
    }
    while (const dirent* entry = ::readdir(stream)) {
        if (const std::optional<TemporaryName> temporary = temporaryName(entry->d_name);
            temporary && temporary->name == name) {
            std::string path = folder.empty() ? std::string() : folder + "/";
            path += entry->d_name;
            if (std::optional<LeftTemporary> left =
                    settleLeftTemporary(std::move(path), temporary->pid)) {
                found.push_back(std::move(*left));
            }
        }
    }
    ::closedir(stream);
    return found;
}

Status writeFileAtomically(const std::string& path, std::string_view text) {
    AtomicFile file(path);
    if (Status opened = file.open(); !opened) {
        return opened;
    }
    file.write(text);  // a failed write is reported by the commit
    return file.commit();
}

}  // namespace zelk::suite
