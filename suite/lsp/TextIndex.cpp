/*
 * Maps byte offsets of a text to LSP positions (a line and a count of UTF-16 units) and back, and
 * finds the text's script lines. scriptStarts_ holds each line start found by splitting on '\n'
 * alone, and script lines are numbered from 1 on it. editorStarts_ is built only when a lone '\r'
 * appears, because an editor also breaks lines there; otherwise the editor's lines are read from
 * scriptStarts_. All offsets are kept as 32 bits.
 */
#include "lsp/TextIndex.hpp"

#include <algorithm>
#include <limits>

namespace zelk::suite::lsp {
namespace {

// A byte that begins a character: not a continuation byte (10xxxxxx).
constexpr bool beginsCharacter(unsigned char byte) { return (byte & 0xC0U) != 0x80U; }
// A byte that begins a four-byte sequence: a character beyond the BMP, two UTF-16 units.
constexpr bool beginsPair(unsigned char byte) { return byte >= 0xF0U; }

}  // namespace

// Each byte that begins a character counts 1, and a four-byte lead counts 1 more: "a€😀" (1 + 3 + 4
// bytes) gives 1 + 1 + 2 = 4 units.
std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        units += (beginsCharacter(byte) ? 1U : 0U) + (beginsPair(byte) ? 1U : 0U);
    }
    return units;
}

TextIndex::TextIndex(std::string_view text)
    // The offsets are 32 bits: a longer text is indexed as far as they reach (a document is
    // bounded far below that before it gets here).
    : text_(text.substr(0, std::numeric_limits<std::uint32_t>::max())) {
    // Set when some '\r' is not directly followed by '\n'; only then are editor lines counted
    // apart from script lines.
    bool loneReturn = false;
    // An empty text has no script lines at all.
    if (!text_.empty()) {
        scriptStarts_.push_back(0);
    }
    for (std::size_t at = text_.find_first_of("\n\r"); at != std::string_view::npos;
         at = text_.find_first_of("\n\r", at + 1)) {
        if (text_[at] == '\n') {
            // A break at the very end starts no line: "a\nb\n" gives starts {0, 2}.
            if (at + 1 < text_.size()) {
                scriptStarts_.push_back(static_cast<std::uint32_t>(at + 1));
            }
        } else if (at + 1 == text_.size() || text_[at + 1] != '\n') {
            loneReturn = true;
        }
    }
    if (!loneReturn) {
        return;
    }
    // Here '\r', '\n' and CRLF each end one line, a CRLF counting once: "a\rb\r\nc" gives {0, 2,
    // 5}.
    editorStarts_.push_back(0);
    for (std::size_t at = 0; at < text_.size(); ++at) {
        if (text_[at] == '\r' && at + 1 < text_.size() && text_[at + 1] == '\n') {
            ++at;
        }
        if (text_[at] == '\n' || text_[at] == '\r') {
            editorStarts_.push_back(static_cast<std::uint32_t>(at + 1));
        }
    }
}

// Returns the line without its '\n'; a '\r' before it stays. A trailing '\n' is removed from the
// last line too. Number 0 or past the last line gives an empty view.
std::string_view TextIndex::scriptLine(std::uint64_t number) const {
    if (number == 0 || number > scriptStarts_.size()) {
        return {};
    }
    const std::size_t begin = scriptStarts_[number - 1];
    std::size_t end = number < scriptStarts_.size() ? scriptStarts_[number] - 1 : text_.size();
    if (end > begin && number == scriptStarts_.size() && text_[end - 1] == '\n') {
        --end;
    }
    return text_.substr(begin, end - begin);
}

// A number out of range gives the text's end.
std::size_t TextIndex::scriptLineStart(std::uint64_t number) const {
    return number >= 1 && number <= scriptStarts_.size() ? scriptStarts_[number - 1] : text_.size();
}

// Counts the line starts at or before `offset`, which is its line from 1; a '\n' belongs to the
// line it ends, and an empty text gives 0.
std::uint64_t TextIndex::scriptLineAt(std::size_t offset) const {
    const auto after = std::upper_bound(scriptStarts_.begin(), scriptStarts_.end(), offset);
    return static_cast<std::uint64_t>(after - scriptStarts_.begin());
}

// Without editorStarts_, a final '\n' or an empty text adds an empty last line: "a\n" has 2 editor
// lines and "" has 1.
std::uint32_t TextIndex::editorLineCount() const {
    if (!editorStarts_.empty()) {
        return static_cast<std::uint32_t>(editorStarts_.size());
    }
    const bool endsInBreak = text_.empty() || text_.back() == '\n';
    return static_cast<std::uint32_t>(scriptStarts_.size() + (endsInBreak ? 1 : 0));
}

// A line past the last gives the text's end.
std::size_t TextIndex::editorLineStart(std::uint32_t line) const {
    if (!editorStarts_.empty()) {
        return line < editorStarts_.size() ? editorStarts_[line] : text_.size();
    }
    return line < scriptStarts_.size() ? scriptStarts_[line] : text_.size();
}

// The last line ends at the text's end; any other ends before its break, and a CRLF's '\r' is
// excluded as well.
std::size_t TextIndex::editorLineEnd(std::uint32_t line) const {
    if (line + 1 >= editorLineCount()) {
        return text_.size();
    }
    std::size_t end = editorLineStart(line + 1) - 1;  // the line break's last byte
    if (text_[end] == '\n' && end > editorLineStart(line) && text_[end - 1] == '\r') {
        --end;
    }
    return end;
}

// The offset is clamped to the text, and an offset inside a line break counts as that line's end.
Position TextIndex::positionOf(std::size_t offset) const {
    offset = std::min(offset, text_.size());
    std::uint32_t line = 0;
    if (!editorStarts_.empty()) {
        const auto after = std::upper_bound(editorStarts_.begin(), editorStarts_.end(), offset);
        line = static_cast<std::uint32_t>(after - editorStarts_.begin() - 1);
    } else {
        const auto after = std::upper_bound(scriptStarts_.begin(), scriptStarts_.end(), offset);
        line = static_cast<std::uint32_t>(
            std::max<std::ptrdiff_t>(after - scriptStarts_.begin() - 1, 0));
        if (offset == text_.size() && line + 1 < editorLineCount() && !text_.empty()) {
            line = editorLineCount() - 1;  // past a final line break
        }
    }
    const std::size_t begin = editorLineStart(line);
    const std::size_t end = std::min(offset, editorLineEnd(line));
    return {line, static_cast<std::uint32_t>(utf16Length(text_.substr(begin, end - begin)))};
}

// A line past the last gives the text's end. Otherwise it walks the line's characters, adding 1
// unit each and 2 for a four-byte character, and stops before the one that would pass
// position.character; a character past the line end stops at the line's end. On "a😀b", character 2
// falls inside the pair and gives offset 1, and character 3 gives 5.
std::size_t TextIndex::offsetOf(Position position) const {
    if (position.line >= editorLineCount()) {
        return text_.size();
    }
    const std::size_t end = editorLineEnd(position.line);
    std::size_t at = editorLineStart(position.line);
    std::uint32_t units = 0;
    while (at < end) {
        const auto byte = static_cast<unsigned char>(text_[at]);
        const std::uint32_t width = beginsPair(byte) ? 2 : 1;
        if (units + width > position.character) {
            break;  // the position is before this character (or inside its surrogate pair)
        }
        units += width;
        ++at;
        while (at < end && !beginsCharacter(static_cast<unsigned char>(text_[at]))) {
            ++at;
        }
    }
    return at;
}

}  // namespace zelk::suite::lsp
