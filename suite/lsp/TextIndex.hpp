#pragma once

// A document as an editor addresses it and as a script run numbers it. An editor's position
// is a line, counted from 0 with CR LF, CR and LF each ending one, and a character, counted in
// UTF-16 code units; a run numbers lines from 1 with only LF ending one, and a token's column
// is a byte offset in its line. Both are turned into byte offsets of the text and back.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zelk::suite::lsp {

struct Position {
    std::uint32_t line = 0;
    std::uint32_t character = 0;  // UTF-16 code units
    bool operator==(const Position&) const = default;
};

struct Range {
    Position start;
    Position end;
    bool operator==(const Range&) const = default;
};

// The UTF-16 code units of `text`, which is valid UTF-8.
std::size_t utf16Length(std::string_view text);

class TextIndex {
public:
    // Views `text`, which must outlive the index and be valid UTF-8 (as any JSON text is).
    explicit TextIndex(std::string_view text);

    std::string_view text() const { return text_; }

    // The script's lines, as a run numbers them: the last one needs no line feed, and a text
    // that ends in one has no empty line after it.
    std::uint64_t scriptLineCount() const { return scriptStarts_.size(); }
    // Line `number` (from 1) without its line feed; empty past the last.
    std::string_view scriptLine(std::uint64_t number) const;
    // Where line `number` begins in the text; the text's size past the last.
    std::size_t scriptLineStart(std::uint64_t number) const;
    // The number of the line that holds byte `offset` (from 1); 0 for an empty text.
    std::uint64_t scriptLineAt(std::size_t offset) const;

    // The editor's lines: one more than the script's after a final line break.
    std::uint32_t editorLineCount() const;
    // The editor's position of byte `offset`; an offset inside a line break or past the text
    // is the end of its line.
    Position positionOf(std::size_t offset) const;
    // The byte offset of an editor's position; a character past its line's end is its end, a
    // line past the last is the text's end.
    std::size_t offsetOf(Position position) const;
    Range rangeOf(std::size_t begin, std::size_t end) const {
        return {positionOf(begin), positionOf(end)};
    }

private:
    std::size_t editorLineStart(std::uint32_t line) const;
    std::size_t editorLineEnd(std::uint32_t line) const;  // before its line break

    std::string_view text_;
    // Offsets fit: a document is far below 4 GiB.
    std::vector<std::uint32_t> scriptStarts_;
    // The editor's line starts where a lone CR makes them differ from the script's; else
    // empty.
    std::vector<std::uint32_t> editorStarts_;
};

}  // namespace zelk::suite::lsp
