/*
 * A std::streambuf that reads a file descriptor through one buffer of BufferSize bytes. open()
 * retries on EINTR until an interruption is requested and refuses directories unless the caller
 * has said the file is regular; underflow() refills the buffer, and xsgetn() reads large requests
 * straight into the caller's memory when nothing is buffered. Every read goes through readSome(),
 * which throws std::ios_base::failure on an interruption, setting interrupted_, or on a read
 * error.
 */
#include "run/FileSource.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ios>
#include <sys/stat.h>
#include <unistd.h>

#include "run/Interruption.hpp"

namespace zelk::suite {

// The buffer is left uninitialised; setg only ever exposes the bytes a read filled.
FileSource::FileSource() : buffer_(std::make_unique_for_overwrite<char[]>(BufferSize)) {}

FileSource::~FileSource() { close(); }

Status FileSource::open(const std::string& path, bool regularFile) {
    close();
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR && !interruptionRequested());
    if (fd < 0) {
        return fail(std::strerror(errno));
    }
    struct stat info {};
    // A caller that knows the file is regular saves the fstat.
    if (!regularFile && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        // A directory opens, but holds no script: it must not pass as empty.
        ::close(fd);
        return fail("is a directory");
    }
    fd_ = fd;
    regularFile_ = regularFile;
    atEnd_ = false;
    interrupted_ = false;
    // An empty get area makes the first read call underflow().
    setg(buffer_.get(), buffer_.get(), buffer_.get());
    return Done{};
}

void FileSource::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // With no get area and fd_ at -1, any later read reaches underflow(), which returns end of
    // file.
    setg(nullptr, nullptr, nullptr);
}

std::streamsize FileSource::xsgetn(char* out, std::streamsize size) {
    // Bytes still buffered, or a request smaller than the buffer, go through the base class, which
    // drains the buffer and calls underflow().
    if (gptr() != egptr() || static_cast<std::size_t>(size) < BufferSize) {
        return std::streambuf::xsgetn(out, size);
    }
    std::streamsize done = 0;
    while (done < size && fd_ >= 0 && !atEnd_) {
        const std::size_t got = readSome(out + done, static_cast<std::size_t>(size - done));
        if (got == 0) {
            break;
        }
        done += static_cast<std::streamsize>(got);
    }
    return done;
}

std::size_t FileSource::readSome(char* into, std::size_t size) {
    // Checked before every read, so an interruption stops even a regular file that never blocks.
    if (interruptionRequested()) {
        interrupted_ = true;
        throw std::ios_base::failure("interrupted");
    }
    ssize_t got = 0;
    do {
        got = ::read(fd_, into, size);
    } while (got < 0 && errno == EINTR && !interruptionRequested());
    if (got < 0 && errno == EINTR) {
        interrupted_ = true;  // woken from a wait for input by the interruption
        throw std::ios_base::failure("interrupted");
    }
    if (got < 0) {
        throw std::ios_base::failure(std::strerror(errno));
    }
    // A regular file's read comes back short only at its end (pipes and devices may give
    // any amount at a time).
    atEnd_ = atEnd_ || (regularFile_ && static_cast<std::size_t>(got) < size);
    return static_cast<std::size_t>(got);
}

FileSource::int_type FileSource::underflow() {
    if (fd_ < 0 || atEnd_) {
        return traits_type::eof();
    }
    const std::size_t got = readSome(buffer_.get(), BufferSize);
    if (got == 0) {
        return traits_type::eof();
    }
    setg(buffer_.get(), buffer_.get(), buffer_.get() + got);
    return traits_type::to_int_type(buffer_[0]);
}

}  // namespace zelk::suite
