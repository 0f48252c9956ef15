#pragma once

// The wire between zelk_suite and the firmware's test agent on a serial line: frames, and the
// requests and answers they carry. Shared by both ends, so it is written freestanding: no
// heap, exceptions, RTTI or iostreams.
//
// A frame is its body between two flag bytes (0x7E), with every flag or escape byte (0x7D)
// inside it sent as the escape byte and the byte XOR 0x20. The body is a sequence number,
// the payload, and the CRC-16/CCITT-FALSE of both, high byte first. A byte lost, added or
// changed on the line leaves a body whose CRC does not match, a body too short, or one too
// long for the receiver: each is reported as a damaged frame, never taken as another frame.
//
// Requests (the payload's first byte names it):
//   'R'  reset: a new controller (switched off, battery full, clock 0, nothing pending)
//   'E'  an event: its number (1 byte), then the level (4 bytes) of a battery set-up or the
//        flags (1 byte) of an obstacle, nothing for the others. Short, because every byte
//        sent to QEMU's UART costs about 10 microseconds.
//   'W'  advance the clock to a time (8 bytes, in ms since the reset), applying due expiries
//   'S'  read the state
// Every answer carries the request's sequence number, its kind and a status, the state after
// the request (its state code, the motor's heading flag and whether the event was taken),
// the clock, and how many expiries a full store has refused since the reset. A 'W' answer
// also lists the expiries it applied as runs of equal steps, at most MaxRuns of them: when a
// wait applies more, the answer says how far the clock got and the host asks again.
// A damaged frame is answered with kind '!' and status Damaged, sequence number 0.
//
// Numbers are little-endian.

#include <cstddef>
#include <cstdint>

namespace zelk::link {

inline constexpr std::uint8_t Flag = 0x7E;
inline constexpr std::uint8_t Escape = 0x7D;
inline constexpr std::uint8_t EscapeXor = 0x20;

namespace kind {
inline constexpr std::uint8_t Reset = 'R';
inline constexpr std::uint8_t Event = 'E';
inline constexpr std::uint8_t Advance = 'W';
inline constexpr std::uint8_t State = 'S';
inline constexpr std::uint8_t Damaged = '!';
}  // namespace kind

enum class Status : std::uint8_t {
    Ok = 0,
    Damaged = 1,    // the agent received a damaged frame
    Malformed = 2,  // a whole frame, but not a request the agent knows
    Overflow = 3,   // a wait's expiries did not fit its answer's runs
};

// The flags of an event request's obstacle byte and of an answer's step.
namespace bits {
inline constexpr std::uint8_t Front = 1U << 0;
inline constexpr std::uint8_t Left = 1U << 1;
inline constexpr std::uint8_t Right = 1U << 2;
inline constexpr std::uint8_t ObstacleGiven = 1U << 3;
inline constexpr std::uint8_t HeadsForward = 1U << 0;
inline constexpr std::uint8_t Taken = 1U << 1;
}  // namespace bits

inline constexpr std::size_t MaxRuns = 16;
// The lengths of requests and answers, sequence number and CRC excluded.
inline constexpr std::size_t EventRequestSize = 2;  // and what the event carries
inline constexpr std::size_t LevelSize = 4;
inline constexpr std::size_t ObstacleFlagsSize = 1;
inline constexpr std::size_t AdvanceRequestSize = 9;
inline constexpr std::size_t StepSize = 9;  // state code, flags
inline constexpr std::size_t AnswerHeadSize = 2 + StepSize + 8 + 4;
inline constexpr std::size_t RunSize = StepSize + 4;
inline constexpr std::size_t MaxPayload = AnswerHeadSize + 1 + MaxRuns * RunSize;
// The longest body: sequence number, payload, CRC.
inline constexpr std::size_t MaxBody = 1 + MaxPayload + 2;

constexpr std::uint16_t crc16(const std::uint8_t* data, std::size_t size,
                              std::uint16_t crc = 0xFFFF) {
    unsigned value = crc;
    for (std::size_t i = 0; i < size; ++i) {
        value ^= static_cast<unsigned>(data[i]) << 8U;
        for (int bit = 0; bit < 8; ++bit) {
            value = ((value & 0x8000U) != 0 ? (value << 1U) ^ 0x1021U : value << 1U) & 0xFFFFU;
        }
    }
    return static_cast<std::uint16_t>(value);
}

template <typename Integer>
constexpr void putLittle(std::uint8_t* to, Integer value) {
    for (std::size_t i = 0; i < sizeof(Integer); ++i) {
        to[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    }
}

template <typename Integer>
constexpr Integer getLittle(const std::uint8_t* from) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(Integer); ++i) {
        value |= static_cast<std::uint64_t>(from[i]) << (8 * i);
    }
    return static_cast<Integer>(value);
}

// Sends one frame: `put(byte)` for each byte on the line.
template <typename Put>
void encodeFrame(std::uint8_t sequence, const std::uint8_t* payload, std::size_t size, Put&& put) {
    const auto stuffed = [&put](std::uint8_t byte) {
        if (byte == Flag || byte == Escape) {
            put(Escape);
            put(static_cast<std::uint8_t>(byte ^ EscapeXor));
        } else {
            put(byte);
        }
    };
    put(Flag);
    stuffed(sequence);
    std::uint16_t crc = crc16(&sequence, 1);
    crc = crc16(payload, size, crc);
    for (std::size_t i = 0; i < size; ++i) {
        stuffed(payload[i]);
    }
    stuffed(static_cast<std::uint8_t>(crc >> 8U));
    stuffed(static_cast<std::uint8_t>(crc & 0xFFU));
    put(Flag);
}

// Gathers frames from the bytes of a line, one byte at a time, in a body of fixed room.
class FrameDecoder {
public:
    enum class Result : std::uint8_t { Pending, Frame, Damaged };

    // Takes one byte. At a frame's end: Frame (sequence() and payload() are valid until the
    // next byte) or Damaged. Bytes before the first flag and empty frames are skipped.
    Result take(std::uint8_t byte) {
        if (byte == Flag) {
            const Result ended = finish();
            frameSize_ = ended == Result::Frame ? size_ : 0;
            size_ = 0;
            escaped_ = false;
            overflow_ = false;
            return ended;
        }
        if (escaped_) {
            byte = static_cast<std::uint8_t>(byte ^ EscapeXor);
            escaped_ = false;
        } else if (byte == Escape) {
            escaped_ = true;
            return Result::Pending;
        }
        if (size_ < MaxBody) {
            body_[size_++] = byte;
        } else {
            overflow_ = true;
        }
        return Result::Pending;
    }

    // The last whole frame: valid after take() returned Frame, until the next byte.
    std::uint8_t sequence() const { return body_[0]; }
    const std::uint8_t* payload() const { return body_ + 1; }
    std::size_t payloadSize() const { return frameSize_ - 3; }

private:
    Result finish() const {
        if (size_ == 0 && !overflow_ && !escaped_) {
            return Result::Pending;
        }
        if (overflow_ || escaped_ || size_ < 4) {  // a payload has its kind at least
            return Result::Damaged;
        }
        const auto sent = static_cast<std::uint16_t>(
            (static_cast<std::uint16_t>(body_[size_ - 2]) << 8U) | body_[size_ - 1]);
        return crc16(body_, size_ - 2) == sent ? Result::Frame : Result::Damaged;
    }

    std::uint8_t body_[MaxBody]{};
    std::size_t size_ = 0;       // of the body being gathered
    std::size_t frameSize_ = 0;  // of the last whole frame's body
    bool escaped_ = false;
    bool overflow_ = false;
};

}  // namespace zelk::link
