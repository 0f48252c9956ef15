#pragma once

// A script file read through its descriptor, in blocks: what zelk_suite reads each script
// with. One object serves one file after another, so a run of many small scripts pays for its
// buffer and stream set-up once. A read error is thrown as std::ios_base::failure, which the
// script runner reports as a read error part way; used by one thread.

#include <cstddef>
#include <memory>
#include <streambuf>
#include <string>

#include "Result.hpp"

namespace zelk::suite {

class FileSource : public std::streambuf {
public:
    FileSource();
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // Opens `path` for reading, closing any file open before. The reason when it cannot be
    // opened, or is a directory. `regularFile`: known to be a
    // regular file, which is then not checked, and whose end is where a read first comes
    // back short (so a small script costs one read, not two).
    Status open(const std::string& path, bool regularFile = false);
    void close();
    // Whether a read was refused because the run was interrupted (run/Interruption.hpp): the
    // file stops at the block before.
    bool interrupted() const { return interrupted_; }

protected:
    int_type underflow() override;
    // A request as large as the buffer, with the buffer empty, is read straight into the
    // caller's memory: one copy fewer (a snapshot check reads in such blocks).
    std::streamsize xsgetn(char* out, std::streamsize size) override;

private:
    // One read into `into`, as much as comes, up to `size` bytes: 0 at the end. Throws a
    // read error, and an interruption (then interrupted() is true).
    std::size_t readSome(char* into, std::size_t size);

    static constexpr std::size_t BufferSize = std::size_t{64} * 1024;
    int fd_ = -1;
    bool regularFile_ = false;
    bool atEnd_ = false;
    bool interrupted_ = false;
    std::unique_ptr<char[]> buffer_;
};

}  // namespace zelk::suite
