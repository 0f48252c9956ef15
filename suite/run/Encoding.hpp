#pragma once

// What a script's first bytes say of how it was saved, where that is why it fails: a UTF-8
// byte order mark, which the simulator reads as part of the first command word, and UTF-16,
// which a Windows shell's ">" writes. The verdict stays the simulator's; the problem says why.

#include <string_view>

namespace zelk::suite {

inline constexpr std::string_view ByteOrderMarkCause =
    "the file begins with a UTF-8 byte order mark (EF BB BF), read as part of the first "
    "command; save it without one";
inline constexpr std::string_view Utf16Cause = "the file is UTF-16 text; scripts are read as UTF-8";

// The cause `start` (a script's first bytes) shows, or nothing.
constexpr std::string_view encodingCause(std::string_view start) {
    if (start.starts_with("\xEF\xBB\xBF")) {
        return ByteOrderMarkCause;
    }
    // With its byte order mark, or without: an ASCII character next to a zero byte.
    if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) {
        return Utf16Cause;
    }
    const auto ascii = [](char ch) { return ch > 0 && static_cast<unsigned char>(ch) < 0x80; };
    if (start.size() >= 2 &&
        ((ascii(start[0]) && start[1] == '\0') || (start[0] == '\0' && ascii(start[1])))) {
        return Utf16Cause;
    }
    return {};
}

}  // namespace zelk::suite
