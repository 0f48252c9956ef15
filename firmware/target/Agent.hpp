#pragma once

// The test agent's protocol, apart from the board: a controller's logic over a store of
// fixed capacity, and the answer to each request (zelk/link/Wire.hpp). The firmware's
// command loop feeds it the frames of the UART; the host's tests feed it frames directly.
// Allocates nothing.

#include <array>
#include <cstddef>
#include <cstdint>

#include "zelk/ControlLogic.hpp"
#include "zelk/link/Wire.hpp"

namespace zelk::agent {

// The store of pending expiries on the target: see the README's "The core on a
// microcontroller" for why this is enough for a cleaner.
inline constexpr std::size_t StoreCapacity = 32;

class Agent {
public:
    Agent();
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    // Writes the answer to the request `payload` into `answer` (room for link::MaxPayload
    // bytes) and returns its length.
    std::size_t answer(const std::uint8_t* payload, std::size_t size, std::uint8_t* answer);
    // The answer to a damaged frame.
    static std::size_t damaged(std::uint8_t* answer);

    // The frames of a line: feeds `byte` to the decoder and, at a frame's end, sends its
    // answer through `put(byte)`.
    template <typename Put>
    void take(std::uint8_t byte, Put&& put) {
        const link::FrameDecoder::Result result = decoder_.take(byte);
        if (result == link::FrameDecoder::Result::Pending) {
            return;
        }
        std::size_t size = 0;
        std::uint8_t sequence = 0;
        if (result == link::FrameDecoder::Result::Frame) {
            sequence = decoder_.sequence();
            size = answer(decoder_.payload(), decoder_.payloadSize(), answer_.data());
        } else {
            size = damaged(answer_.data());
        }
        link::encodeFrame(sequence, answer_.data(), size, put);
    }

private:
    ControlLogic& logic() { return *logic_; }
    void reset();
    std::size_t advance(std::uint64_t target, std::uint8_t* answer);
    std::size_t head(std::uint8_t* answer, std::uint8_t kind, link::Status status, bool taken);

    std::array<PendingExpiry, StoreCapacity> store_{};
    alignas(ControlLogic) unsigned char room_[sizeof(ControlLogic)]{};
    ControlLogic* logic_ = nullptr;
    link::FrameDecoder decoder_;
    std::array<std::uint8_t, link::MaxPayload> answer_{};
};

}  // namespace zelk::agent
