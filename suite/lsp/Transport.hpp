#pragma once

// LSP's framing over a pair of file descriptors: each message is a header block
// ("Content-Length: N", other headers ignored, a blank line) and N bytes of JSON. Everything
// read is bounded: a header line, the headers of one message, and a message's body; what is
// over a bound is skipped without being kept, and told as such, so that the server answers
// it and reads on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::suite::lsp {

// The largest message kept: twice the largest document that is checked, room for its text
// as JSON escapes it.
inline constexpr std::size_t MaxMessageBytes = std::size_t{64} * 1024 * 1024;
inline constexpr std::size_t MaxHeaderLine = 4096;
inline constexpr std::size_t MaxHeaderLines = 32;

struct Incoming {
    enum class Kind {
        Message,    // `body` holds it
        Malformed,  // a header block that frames no message: `reason` says why
        TooLarge,   // a body over MaxMessageBytes, skipped: `size` is its length
        End,        // the input ended (or failed)
    };
    Kind kind = Kind::End;
    std::string body;
    std::string reason;
    std::uint64_t size = 0;
};

class MessageReader {
public:
    explicit MessageReader(int fd) : fd_(fd) {}
    Incoming next();
    // Whether more input is there to read now, without waiting.
    bool pending() const;

private:
    // The next header line without its line end, cut at MaxHeaderLine (`cut` set); false at
    // the end of the input.
    bool headerLine(std::string& line, bool& cut);
    // Reads more into the buffer; false at the end of the input or on an error.
    bool fill();
    // Moves `size` bytes of the body into `body` (or drops them, for a null body); false if
    // the input ends first.
    bool take(std::uint64_t size, std::string* body);

    int fd_;
    std::vector<char> buffer_ = std::vector<char>(std::size_t{64} * 1024);
    std::size_t begin_ = 0;  // the unread bytes of the buffer
    std::size_t end_ = 0;
    bool ended_ = false;
};

// Writes whole messages to a file descriptor. A write that fails (the client went away)
// makes every later one a no-op, and failed() true.
class MessageWriter {
public:
    explicit MessageWriter(int fd) : fd_(fd) {}
    void send(std::string_view body);
    bool failed() const { return failed_; }

private:
    int fd_;
    bool failed_ = false;
};

// The header block of a message of `size` bytes.
std::string headerOf(std::size_t size);

}  // namespace zelk::suite::lsp
