#include "run/AtomicFile.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>

namespace zelk::suite {

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() { abandon(); }

Status AtomicFile::open() {
    // Hidden, beside the file, so that the rename stays within one file system; created with
    // the mode any new file gets (0666 less the umask), unlike mkstemp's 0600.
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path target(path_);
    const std::string stem = "." + target.filename().string() + "." + std::to_string(::getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            (target.parent_path() / (stem + "." + std::to_string(counter++) + ".tmp")).string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temporary_ = name;
            writeErrno_ = 0;
            return Done{};
        }
        if (errno != EEXIST) {
            return fail(std::strerror(errno));
        }
    }
    return fail("no free temporary name");
}

bool AtomicFile::write(std::string_view data) {
    if (fd_ < 0 || writeErrno_ != 0) {
        return false;
    }
    while (!data.empty()) {
        const ssize_t wrote = ::write(fd_, data.data(), data.size());
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            writeErrno_ = errno;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

Status AtomicFile::commit() {
    if (fd_ < 0) {
        return fail("not open");
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (writeErrno_ != 0 || closed != 0) {
        const int why = writeErrno_ != 0 ? writeErrno_ : errno;
        abandon();
        return fail(std::strerror(why));
    }
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        const int why = errno;
        abandon();
        return fail(std::strerror(why));
    }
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
        temporary_.clear();
    }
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
