#pragma once

// A view of text whose storage goes on, readable, for at least ChunkSize bytes past its end:
// what the transcript's whole-chunk copies and the tokenizer's block-wise reads take. The
// promise is a type, not a comment: only storage that keeps it makes one (the line reader's
// blocks, the STATE-line cache, a plan's fixed room), and what is cut from one keeps it.
// Any other text is a plain std::string_view, which those fast paths do not take.

#include <cstddef>
#include <string_view>

#include "ByteMasks.hpp"

namespace zelk::sim {

class PaddedView {
public:
    constexpr PaddedView() = default;
    // `text`, whose storage the caller owns and has padded: ChunkSize readable bytes follow
    // its end.
    static constexpr PaddedView ofPaddedStorage(std::string_view text) { return PaddedView(text); }

    constexpr std::string_view view() const { return text_; }
    constexpr const char* data() const { return text_.data(); }
    constexpr std::size_t size() const { return text_.size(); }
    constexpr bool empty() const { return text_.empty(); }
    constexpr char back() const { return text_.back(); }
    // The first `size` bytes (at most all): their storage goes on past them.
    constexpr PaddedView prefix(std::size_t size) const {
        return PaddedView(text_.substr(0, size));
    }
    constexpr PaddedView withoutSuffix(std::size_t size) const {
        return prefix(text_.size() - size);
    }
    constexpr operator std::string_view() const {
        return text_;
    }  // NOLINT(google-explicit-constructor)

private:
    constexpr explicit PaddedView(std::string_view text) : text_(text) {}
    std::string_view text_;
};

}  // namespace zelk::sim
