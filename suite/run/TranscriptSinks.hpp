#pragma once

// Where a script's transcript goes while it runs: the file of --transcripts, a snapshot
// check, a snapshot being written; any of them, or none.

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "Protocol.hpp"
#include "ScriptRunner.hpp"
#include "run/AtomicFile.hpp"
#include "snapshots/Snapshots.hpp"

namespace zelk::suite {

// A stream buffer that keeps nothing: the transcript of a run that writes none.
class DiscardBuffer : public std::streambuf {
protected:
    std::streamsize xsputn(const char* /*text*/, std::streamsize size) override { return size; }
    int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
};

// Where a script's transcript goes while it runs: the file of --transcripts, a snapshot
// check, a snapshot being written; any of them, or none. Each is told its own banner line.
class TranscriptSinks : public std::streambuf {
public:
    std::ostream* file = nullptr;
    SnapshotCheck* check = nullptr;
    AtomicFile* snapshot = nullptr;

    // The banner: `path` for the file, `name` for the snapshot's.
    void banner(std::string_view path, std::string_view name) {
        if (file != nullptr) {
            sim::printBanner(*file, path);
        }
        std::string line(sim::BannerPrefix);
        line += name;
        line += '\n';
        put(line, false);
    }

protected:
    std::streamsize xsputn(const char* text, std::streamsize size) override {
        put({text, static_cast<std::size_t>(size)}, true);
        return size;
    }
    int_type overflow(int_type ch) override {
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            const char byte = traits_type::to_char_type(ch);
            put({&byte, 1}, true);
        }
        return traits_type::not_eof(ch);
    }

private:
    void put(std::string_view bytes, bool toFile) const {
        if (toFile && file != nullptr) {
            file->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        if (check != nullptr) {
            check->feed(bytes);
        }
        if (snapshot != nullptr) {
            snapshot->write(bytes);
        }
    }
};

}  // namespace zelk::suite
