#pragma once

// The firmware as the controller of a suite's scripts (--target): the test agent of
// zelk_target.elf, under QEMU or on a board over a serial line, reached through the frames of
// zelk/link/Wire.hpp. One session a worker: the emulator is booted once, each script resets
// the controller, not the machine, and a link that failed is started afresh before the next
// script.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/link/Wire.hpp"
#include <zelk/tooling/RemoteTarget.hpp>

namespace zelk::suite {

// Where the scripts run.
struct TargetSpec {
    enum class Kind : std::uint8_t { Qemu, Serial };
    Kind kind = Kind::Qemu;
    std::string device;                       // Serial: the device
    unsigned baud = 115200;                   // Serial: the line's speed
    std::string firmware;                     // Qemu: the image
    std::string qemu;                         // Qemu: the emulator, resolved
    std::chrono::milliseconds timeout{5000};  // for each answer, and for the boot

    // "qemu", "serial:DEVICE" or "serial:DEVICE,BAUD"; empty, with `error` set, if not.
    static std::optional<TargetSpec> parse(std::string_view text, std::string& error);
    // What --target names it by, for messages.
    std::string describe() const;
};

// The bytes to and from a target: an emulator's standard input and output, or a serial line.
class Link {
public:
    virtual ~Link() = default;
    // False if the bytes could not all be sent.
    virtual bool send(const std::uint8_t* data, std::size_t size) = 0;
    // Reads what has arrived, waiting until `deadline`: the count, 0 at the deadline, -1 when
    // the link ended or failed (reason() says why), -2 when interrupted.
    virtual long receive(std::uint8_t* into, std::size_t room,
                         std::chrono::steady_clock::time_point deadline) = 0;
    // Why the link ended, where it knows more (what the emulator wrote on its way out).
    virtual std::string reason() { return {}; }
};

// Opens the link of `spec`: starts the emulator, or opens and sets up the serial device.
// Null with `error` set if it cannot.
std::unique_ptr<Link> openLink(const TargetSpec& spec, std::string& error);

// Checks what can be checked before a run: the emulator found, the image present and an ARM
// image. Empty if all is well, else the message.
std::string checkTarget(TargetSpec& spec);

// Where the image is found when --firmware is not given: beside the program, in the build
// tree's cortex-m3 folders, in the installed tree's lib/zelk. Empty if nowhere.
std::string findFirmware(const std::string& programPath);

class TargetSession final : public RemoteTarget {
public:
    // What opens the session's link, each time it starts: openLink(spec) unless given.
    using LinkOpener = std::function<std::unique_ptr<Link>(std::string& error)>;

    explicit TargetSession(TargetSpec spec, LinkOpener opener = {})
        : spec_(std::move(spec)), opener_(std::move(opener)) {}

    // Starts the link (again, after a failure) and gives the next script a new controller.
    // False with failure() set if the target does not answer.
    bool reset();

    bool event(ControllerEvent event, int level, const std::array<bool, 3>& obstacle,
               bool obstacleGiven, RemoteStep& after) override;
    bool advance(std::uint64_t time, std::vector<RemoteRun>& expiries) override;

    // Set once the script can go no further: the link failed or the target refused an
    // expiry. The script's runner reads it after each line.
    const bool* halted() const { return &halted_; }
    const std::string& failure() const { return failure_; }
    // Whether the failure was an interruption of the run, not the target's.
    bool interrupted() const { return interrupted_; }
    // Requests answered since the session began, and the links opened.
    std::uint64_t requests() const { return requests_; }
    unsigned starts() const { return starts_; }

private:
    struct Answer {
        std::uint8_t kind = 0;
        RemoteStep step;
        std::uint64_t now = 0;
        std::uint32_t refused = 0;
        const std::uint8_t* runs = nullptr;  // 'W': the runs, valid until the next request
        std::size_t runCount = 0;
    };

    // Sends one request and reads its answer; `syncing`: skips what is not its answer.
    bool request(const std::uint8_t* payload, std::size_t size, Answer& answer,
                 bool syncing = false);
    bool fail(std::string reason, bool linkBroken);
    bool checkRefused(const Answer& answer);

    TargetSpec spec_;
    LinkOpener opener_;
    std::unique_ptr<Link> link_;
    link::FrameDecoder decoder_;
    std::array<std::uint8_t, 4096> in_{};
    std::size_t inPos_ = 0;
    std::size_t inEnd_ = 0;
    std::vector<std::uint8_t> out_;
    std::uint8_t sequence_ = 0;
    std::uint32_t refused_ = 0;
    bool halted_ = false;
    bool broken_ = true;  // no link yet
    bool interrupted_ = false;
    std::string failure_;
    std::uint64_t requests_ = 0;
    unsigned starts_ = 0;
};

}  // namespace zelk::suite
