/*
 * Frames messages on file descriptors. MessageReader keeps one 64 KiB buffer whose unread bytes
 * lie from begin_ to end_. fill appends what read returns, headerLine and take consume from
 * begin_, and next drives both to turn a header block and its body into an Incoming. ended_
 * latches the end of input so fill never reads again. MessageWriter::send writes the header and
 * the body in one writev loop.
 */
#include "lsp/Transport.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include "AsciiCase.hpp"

namespace zelk::suite::lsp {
namespace {

constexpr std::string_view ContentLength = "content-length";

// Drops spaces and tabs at both ends: "  12 " gives "12", and a text of only blanks gives an empty
// view.
std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The length a Content-Length value gives; none for anything but digits. A value past what
// 64 bits hold is the largest they do: over any bound all the same.
bool lengthOf(std::string_view value, std::uint64_t& length) {
    if (value.empty()) {
        return false;
    }
    length = 0;
    for (const char ch : value) {
        if (ch < '0' || ch > '9') {
            return false;
        }
        const auto digit = static_cast<std::uint64_t>(ch - '0');
        // length * 10 + digit would pass UINT64_MAX exactly when length exceeds (UINT64_MAX -
        // digit) / 10, so the test comes before the multiply; the saturated value then lands in
        // the TooLarge case.
        length = length > (UINT64_MAX - digit) / 10 ? UINT64_MAX : length * 10 + digit;
    }
    return true;
}

}  // namespace

std::string headerOf(std::size_t size) {
    // For 42 bytes this is Content-Length: 42 and CR LF, then the CR LF of the blank line that
    // ends the block.
    return "Content-Length: " + std::to_string(size) + "\r\n\r\n";
}

bool MessageReader::fill() {
    if (ended_) {
        return false;
    }
    if (begin_ == end_) {
        begin_ = end_ = 0;
    }
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (got > 0) {
            end_ += static_cast<std::size_t>(got);
            return true;
        }
        // An interrupted read is retried; end of file or any other error latches ended_.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        ended_ = true;
        return false;
    }
}

bool MessageReader::headerLine(std::string& line, bool& cut) {
    line.clear();
    cut = false;
    for (;;) {
        const char* const from = buffer_.data() + begin_;
        const auto* const feed = static_cast<const char*>(std::memchr(from, '\n', end_ - begin_));
        const std::size_t size =
            feed != nullptr ? static_cast<std::size_t>(feed - from) : end_ - begin_;
        // Bytes past MaxHeaderLine are consumed but not kept, and cut records the loss.
        const std::size_t room = MaxHeaderLine - line.size();
        line.append(from, std::min(size, room));
        cut = cut || size > room;
        begin_ += size;
        if (feed != nullptr) {
            ++begin_;
            // Dropping one trailing CR lets CR LF and a bare LF both end a line.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return true;
        }
        // The window is empty here, so fill rewinds it and the next pass appends to what line
        // already holds.
        if (!fill()) {
            return false;
        }
    }
}

bool MessageReader::take(std::uint64_t size, std::string* body) {
    if (body != nullptr) {
        // Reserved as the bytes come, not as the header says: a header may promise more.
        body->reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, 1U << 20U)));
    }
    while (size > 0) {
        if (begin_ == end_ && !fill()) {
            return false;
        }
        const std::size_t part =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, end_ - begin_));
        if (body != nullptr) {
            body->append(buffer_.data() + begin_, part);
        }
        begin_ += part;
        size -= part;
    }
    return true;
}

// Header lines are checked as they come, and the first bad one returns Malformed at once, leaving
// the rest of that block and any body in the input. A later Content-Length replaces an earlier
// one.
Incoming MessageReader::next() {
    Incoming incoming;
    std::string line;
    bool cut = false;
    bool haveLength = false;
    std::uint64_t length = 0;
    std::size_t lines = 0;
    for (;;) {
        if (!headerLine(line, cut)) {
            return incoming;  // End
        }
        if (line.empty() && !cut) {
            if (lines == 0) {
                continue;  // a blank line between messages
            }
            break;
        }
        // The count includes this line, so the 33rd header line is refused.
        ++lines;
        const std::size_t colon = line.find(':');
        std::string reason;
        if (cut) {
            reason = "a header line longer than " + std::to_string(MaxHeaderLine) + " bytes";
        } else if (lines > MaxHeaderLines) {
            reason = "more than " + std::to_string(MaxHeaderLines) + " header lines";
        } else if (colon == std::string::npos) {
            reason = "a header line that is not \"Name: value\"";
        } else if (sim::equalsIgnoringCase(trimmed(std::string_view(line).substr(0, colon)),
                                           ContentLength)) {
            haveLength = lengthOf(trimmed(std::string_view(line).substr(colon + 1)), length);
            if (!haveLength) {
                reason = "a Content-Length that is not a number";
            }
        }
        if (!reason.empty()) {
            incoming.kind = Incoming::Kind::Malformed;
            incoming.reason = std::move(reason);
            return incoming;
        }
    }
    if (!haveLength) {
        incoming.kind = Incoming::Kind::Malformed;
        incoming.reason = "a message without a Content-Length header";
        return incoming;
    }
    // An oversized body is read and dropped, so the next call starts at the next message.
    if (length > MaxMessageBytes) {
        if (!take(length, nullptr)) {
            return incoming;  // End
        }
        incoming.kind = Incoming::Kind::TooLarge;
        incoming.size = length;
        return incoming;
    }
    // A body cut short by the end of input is cleared, so End carries none.
    if (!take(length, &incoming.body)) {
        incoming.body.clear();
        return incoming;  // End
    }
    incoming.kind = Incoming::Kind::Message;
    return incoming;
}

bool MessageReader::pending() const {
    // Buffered bytes or an ended input count as ready. Otherwise poll with a zero timeout checks
    // the descriptor without waiting, and a poll error counts as nothing pending.
    if (begin_ < end_ || ended_) {
        return true;
    }
    pollfd watched{fd_, POLLIN, 0};
    return ::poll(&watched, 1, 0) > 0;
}

void MessageWriter::send(std::string_view body) {
    if (failed_) {
        return;
    }
    const std::string header = headerOf(body.size());
    std::array<iovec, 2> parts{{{const_cast<char*>(header.data()), header.size()},  // NOLINT
                                {const_cast<char*>(body.data()), body.size()}}};    // NOLINT
    std::size_t first = 0;
    while (first < parts.size()) {
        const ssize_t wrote =
            ::writev(fd_, parts.data() + first, static_cast<int>(parts.size() - first));
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            failed_ = true;
            return;
        }
        auto left = static_cast<std::size_t>(wrote);
        // A short write skips the parts it covered whole and moves into the next. With a 20-byte
        // header, a 100-byte body and 50 bytes written, first becomes 1 and the body starts 30
        // bytes in with 70 left.
        while (first < parts.size() && left >= parts[first].iov_len) {
            left -= parts[first].iov_len;
            ++first;
        }
        if (first < parts.size()) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
    }
}

}  // namespace zelk::suite::lsp
