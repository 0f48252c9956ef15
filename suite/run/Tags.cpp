/*
 * Reads the requirement and tag lists from the comment lines at the top of a script, and matches
 * them against the patterns of --req and --tag. readScriptTags reads a regular file in blocks,
 * splits it into lines, and passes each line to readTagLine until it meets a line with a command.
 * readTagLine parses one "# key: a, b" comment, and addEach splits the list, dropping blanks and
 * repeats and stopping at MaxTagsPerKind. matchesIdPattern compares whole ids, unlike the
 * substring test that path filters use.
 */
#include "run/Tags.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AsciiCase.hpp"

namespace zelk::suite {
namespace {

bool blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Only `written` is lowered, so `key` must already be lowercase, as RequirementKey and TagKey are.
// Then "REQ" and "Req" both match "req".
bool sameKey(std::string_view written, std::string_view key) {
    return written.size() == key.size() &&
           std::equal(written.begin(), written.end(), key.begin(),
                      [](char a, char b) { return sim::lowerAscii(a) == b; });
}

// "# req: A, ,B, A" adds A and B: empty words and repeats are skipped. Once a kind holds
// MaxTagsPerKind entries, the next new word sets truncated and the rest of the line is dropped; a
// repeat of a word already held does not count toward the limit.
void addEach(std::string_view list, std::vector<std::string>& into, bool& truncated) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view word = trimmed(list.substr(0, comma));
        if (!word.empty() && std::find(into.begin(), into.end(), word) == into.end()) {
            if (into.size() == MaxTagsPerKind) {
                truncated = true;
                return;
            }
            if (into.empty()) {
                into.reserve(4);  // one allocation for a usual header
            }
            into.emplace_back(word);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        list.remove_prefix(comma + 1);
    }
}

// Whether the line gives a script a command: it has a word before any '#'.
bool hasCommand(std::string_view line) { return !trimmed(line.substr(0, line.find('#'))).empty(); }

}  // namespace

void readTagLine(std::string_view line, ScriptTags& into) {
    constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
    // A byte-order mark before the '#' would otherwise hide a header comment on the file's first
    // line.
    if (line.starts_with(ByteOrderMark)) {
        line.remove_prefix(ByteOrderMark.size());
    }
    line = trimmed(line);
    if (!line.starts_with('#')) {
        return;
    }
    line.remove_prefix(1);
    // The key ends at the first colon. In "# req: PWR-1:a" the word added is "PWR-1:a". A comment
    // with no colon, or with another key, adds nothing.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    const std::string_view key = trimmed(line.substr(0, colon));
    const std::string_view list = line.substr(colon + 1);
    if (sameKey(key, RequirementKey)) {
        addEach(list, into.requirements, into.truncated);
    } else if (sameKey(key, TagKey)) {
        addEach(list, into.tags, into.truncated);
    }
}

Result<ScriptTags> readScriptTags(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and fstat then refuses
    // it; O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return fail(std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail("not a regular file: its header cannot be read before it runs");
    }
    ScriptTags tags;
    std::string pending;
    char block[8192];
    std::size_t read = 0;
    bool done = false;
    // The limit is checked before each read, so the block that crosses MaxHeaderBytes is still
    // handled and reading then stops. EINTR is retried, and any other error or end of file ends
    // the header as read so far, without failing.
    while (!done && read < MaxHeaderBytes) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        read += static_cast<std::size_t>(got);
        pending.append(block, static_cast<std::size_t>(got));
        // Each complete line is handled, and the tail after the last line feed stays in pending to
        // join the next block, so a line split across blocks is read whole. A line with a command
        // ends the header, and the rest of the file is never read.
        std::size_t start = 0;
        for (std::size_t end = pending.find('\n'); end != std::string::npos;
             end = pending.find('\n', start)) {
            const std::string_view line(pending.data() + start, end - start);
            if (hasCommand(line)) {
                done = true;
                break;
            }
            readTagLine(line, tags);
            start = end + 1;
        }
        pending.erase(0, start);
    }
    ::close(fd);
    // A last line with no line feed is read only when no command ended the header and the byte
    // limit was not reached, so a line cut short at the limit is never parsed.
    if (!done && !pending.empty() && read < MaxHeaderBytes && !hasCommand(pending)) {
        readTagLine(pending, tags);  // a last line without a line feed
    }
    return tags;
}

bool matchesIdPattern(std::string_view id, const std::string& pattern) {
    // Unlike matchesPattern, plain text must equal the id: "PWR-1" does not match "PWR-10", though
    // "PWR-1*" does.
    if (pattern.find_first_of("*?[") == std::string::npos) {
        return id == pattern;
    }
    return ::fnmatch(pattern.c_str(), std::string(id).c_str(), 0) == 0;
}

bool anyMatches(const std::vector<std::string>& ids, const std::vector<std::string>& patterns) {
    return std::any_of(ids.begin(), ids.end(), [&patterns](const std::string& id) {
        return std::any_of(patterns.begin(), patterns.end(), [&id](const std::string& pattern) {
            return matchesIdPattern(id, pattern);
        });
    });
}

}  // namespace zelk::suite
