#pragma once

// A script open in the editor: its text as the editor last sent it, the index of its lines,
// and its check, made again only after a change.

#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "lsp/ScriptCheck.hpp"
#include "lsp/TextIndex.hpp"
#include "prove/Prover.hpp"
#include "run/Encoding.hpp"

namespace zelk::suite::lsp {

class Document {
public:
    Document(std::string uri, std::int64_t version, std::string text)
        : uri_(std::move(uri)), version_(version), text_(std::move(text)), index_(text_) {}
    // The index views the text: a document stays where it was made.
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    void change(std::int64_t version, std::string text) {
        version_ = version;
        text_ = std::move(text);
        index_ = TextIndex(text_);
        check_.reset();
        proved_.reset();
    }
    // An edit would have made the text `size` bytes, more than a message can hold: the text
    // is let go, and the document is no longer followed until the editor sends it whole.
    void lose(std::int64_t version, std::uint64_t size, std::uint64_t bound) {
        change(version, {});
        check_ = uncheckedScript("not followed: an edit made the script " + std::to_string(size) +
                                 " bytes, more than " + std::to_string(bound) +
                                 "; close it and open it again");
        lost_ = true;
    }
    // Lost, until a change sends the whole text.
    bool lost() const { return lost_; }
    void found() { lost_ = false; }

    const std::string& uri() const { return uri_; }
    // A property file (*.zelkprop), checked with --prove, not run as a script.
    bool isPropertyFile() const { return uri_.ends_with(prove::PropertyFileExtension); }
    // The property file's mistakes, or its verdicts, made now if the text changed since.
    const prove::ProvedText& proved() {
        if (!proved_) {
            proved_ = prove::proveText(lost_ ? std::string_view() : std::string_view(text_));
        }
        return *proved_;
    }
    std::int64_t version() const { return version_; }
    const TextIndex& index() const { return index_; }
    // The check of the text as it is, made now if the text changed since.
    const CheckedScript& check() {
        if (!check_) {
            // The editor's text has no byte order mark and is not UTF-16, whatever the file
            // on disk: where it is, the check says why the same script fails as saved.
            check_ = checkScript(index_, name(), encodingCauseOnDisk());
        }
        return *check_;
    }
    // What a banner would call it: the path of a file: URI, its %XX escapes decoded; else
    // the URI.
    std::string name() const {
        constexpr std::string_view FileScheme = "file://";
        const std::string_view uri = uri_;
        if (!uri.starts_with(FileScheme)) {
            return uri_;
        }
        std::string path;
        const std::string_view rest = uri.substr(FileScheme.size());
        for (std::size_t i = 0; i < rest.size(); ++i) {
            const auto hex = [](char ch) {
                return ch >= '0' && ch <= '9'   ? ch - '0'
                       : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                       : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                : -1;
            };
            if (rest[i] == '%' && i + 2 < rest.size() && hex(rest[i + 1]) >= 0 &&
                hex(rest[i + 2]) >= 0) {
                path += static_cast<char>(hex(rest[i + 1]) * 16 + hex(rest[i + 2]));
                i += 2;
            } else {
                path += rest[i];
            }
        }
        return path;
    }

private:
    // What the first bytes of a file: document's file on disk tell of its encoding, if it is
    // a regular file (a FIFO is never waited for).
    std::string_view encodingCauseOnDisk() const {
        if (!uri_.starts_with("file://")) {
            return {};
        }
        const int fd = ::open(name().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return {};
        }
        struct stat info {};
        char start[4] = {};
        ssize_t got = 0;
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            got = ::read(fd, start, sizeof start);
        }
        ::close(fd);
        return got > 0 ? encodingCause(std::string_view(start, static_cast<std::size_t>(got)))
                       : std::string_view();
    }

    std::string uri_;
    std::int64_t version_;
    std::string text_;
    TextIndex index_;
    std::optional<CheckedScript> check_;
    std::optional<prove::ProvedText> proved_;
    bool lost_ = false;
};

}  // namespace zelk::suite::lsp
