/*
 * Opens and drives the link to a target that runs the controller: QEMU emulating the board with
 * the firmware and its serial on pipes, or a board on a serial device. Both links send and receive
 * through sendAll and receiveFrom, which poll in slices so an interruption is seen.
 * TargetSpec::parse reads the --target text, checkTarget fills in and checks QEMU's binary and
 * image, and openLink starts the link. TargetSession frames each request with a sequence number
 * and decodes answers from the buffer in_, whose unread bytes carry over between requests; its
 * first failure halts it until reset, which reopens a broken link.
 */
#include "target/Target.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "run/Interruption.hpp"

namespace zelk::suite {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Waits for `fd` to be readable until `deadline`: 1 readable, 0 at the deadline, -1 on an
// error, -2 when the run is interrupted.
int waitReadable(int fd, Clock::time_point deadline) {
    for (;;) {
        if (interruptionRequested()) {
            return -2;
        }
        // Rounded up, so 0.4 ms left polls for 1 ms rather than 0; a passed deadline gives a
        // negative count, clamped to 0, so poll only looks once.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd watched{fd, POLLIN, 0};
        // In slices, so that an interruption is seen even where no signal reaches the thread.
        const int ready =
            ::poll(&watched, 1, static_cast<int>(std::clamp<long long>(left, 0, 100)));
        if (ready > 0) {
            return 1;
        }
        if (ready < 0 && errno != EINTR) {
            return -1;
        }
        // A timeout with time left only ended a 100 ms slice: with 250 ms left it polls 100, 100,
        // 50, then once with 0 and returns 0.
        if (ready == 0 && left <= 0) {
            return 0;
        }
    }
}

// Writes until every byte is out, moving past partial writes. A full descriptor is waited on in
// 100 ms polls with no deadline, and only an interruption or another error ends the wait with
// false.
bool sendAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::write(fd, data, size);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                pollfd watched{fd, POLLOUT, 0};
                ::poll(&watched, 1, 100);
                if (interruptionRequested()) {
                    return false;
                }
                continue;
            }
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Returns the bytes read, or waitReadable's 0, -1 or -2 as they are; a read that ends the stream
// counts as -1.
long receiveFrom(int fd, std::uint8_t* into, std::size_t room, Clock::time_point deadline) {
    const int ready = waitReadable(fd, deadline);
    if (ready <= 0) {
        return ready == 0 ? 0 : ready;
    }
    for (;;) {
        const ssize_t got = ::read(fd, into, room);
        if (got > 0) {
            return got;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Nothing to read after poll said ready is taken as no answer, the same 0 as the deadline.
        if (got < 0 && errno == EAGAIN) {
            return 0;
        }
        return -1;  // the end: the emulator is gone
    }
}

// QEMU's LM3S6965 with the image, its UART on the emulator's standard input and output.
// The emulator runs in a process group of its own, so that a terminal's Ctrl-C reaches the
// suite alone, which stops it in order; on Linux it is also killed if the suite dies.
class QemuLink final : public Link {
public:
    // The emulator is killed and reaped, so no finished child is left behind, before the pipe ends
    // held here are closed.
    ~QemuLink() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        for (const int fd : {toQemu_, fromQemu_, errors_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    // Every pipe is made with O_CLOEXEC so no end leaks into QEMU through the exec; dup2 clears
    // that flag on the copies at 0, 1 and 2, which the child keeps.
    bool start(const TargetSpec& spec, std::string& error) {
        int input[2];
        int output[2];
        int errors[2];
        if (::pipe2(input, O_CLOEXEC) != 0) {
            error = std::string("cannot make a pipe: ") + std::strerror(errno);
            return false;
        }
        if (::pipe2(output, O_CLOEXEC) != 0) {
            error = std::string("cannot make a pipe: ") + std::strerror(errno);
            ::close(input[0]);
            ::close(input[1]);
            return false;
        }
        if (::pipe2(errors, O_CLOEXEC) != 0) {
            error = std::string("cannot make a pipe: ") + std::strerror(errno);
            for (const int fd : {input[0], input[1], output[0], output[1]}) {
                ::close(fd);
            }
            return false;
        }
        // Everything the child needs, made before the fork: it may only call what is safe
        // between a fork and an exec.
        std::vector<std::string> words = {spec.qemu, "-M",       "lm3s6965evb", "-display",
                                          "none",    "-monitor", "none",        "-serial",
                                          "stdio",   "-kernel",  spec.firmware};
        // These pointers point into `words`, which must stay alive and unchanged until execv.
        std::vector<char*> argv;
        argv.reserve(words.size() + 1);
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        // Taken before the fork so the child can tell whether the suite died before the death
        // signal was set: then getppid differs and the signal would never come, so the child
        // quits.
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0) {
            error = std::string("cannot start ") + spec.qemu + ": " + std::strerror(errno);
            for (const int fd : {input[0], input[1], output[0], output[1], errors[0], errors[1]}) {
                ::close(fd);
            }
            return false;
        }
        if (pid == 0) {
            ::setpgid(0, 0);
#ifdef __linux__
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) {
                ::_exit(127);
            }
#endif
            // A child inherits the parent's blocked signals and execv keeps them; QEMU starts with
            // none blocked.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::dup2(input[0], 0);
            ::dup2(output[1], 1);
            ::dup2(errors[1], 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        (void)parent;
        // The child's ends are closed here, so a read on fromQemu_ ends once QEMU exits instead of
        // being kept open by the suite's own write end.
        pid_ = pid;
        ::close(input[0]);
        ::close(output[1]);
        ::close(errors[1]);
        toQemu_ = input[1];
        fromQemu_ = output[0];
        // Both read ends never block: reason reads errors_ until it is empty, and receiveFrom
        // polls before reading. toQemu_ stays blocking.
        errors_ = errors[0];
        ::fcntl(errors_, F_SETFL, ::fcntl(errors_, F_GETFL) | O_NONBLOCK);
        ::fcntl(fromQemu_, F_SETFL, ::fcntl(fromQemu_, F_GETFL) | O_NONBLOCK);
        return true;
    }

    bool send(const std::uint8_t* data, std::size_t size) override {
        return sendAll(toQemu_, data, size);
    }

    long receive(std::uint8_t* into, std::size_t room, Clock::time_point deadline) override {
        return receiveFrom(fromQemu_, into, room, deadline);
    }

    // Reads what QEMU wrote to its error stream, keeping the last 4096 bytes, drops trailing line
    // ends and keeps the last line: "a\nqemu: cannot load\n" gives "qemu: cannot load". If QEMU
    // has exited, the way it ended comes first, and pid_ is cleared so the destructor sends no
    // kill.
    std::string reason() override {
        // What the emulator said on its way out, its last line.
        std::string said;
        char buffer[512];
        for (ssize_t got = 0; (got = ::read(errors_, buffer, sizeof buffer)) > 0;) {
            said.append(buffer, static_cast<std::size_t>(got));
            if (said.size() > 4096) {
                said.erase(0, said.size() - 4096);
            }
        }
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) {
            said.pop_back();
        }
        const std::size_t last = said.rfind('\n');
        said = last == std::string::npos ? said : said.substr(last + 1);
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            std::string how = WIFEXITED(status)
                                  ? "QEMU ended with status " + std::to_string(WEXITSTATUS(status))
                                  : "QEMU was ended by signal " + std::to_string(WTERMSIG(status));
            return said.empty() ? how : how + ": " + said;
        }
        return said;
    }

private:
    pid_t pid_ = -1;
    int toQemu_ = -1;
    int fromQemu_ = -1;
    int errors_ = -1;
};

// Any rate not listed, and the four highest where B460800 is not defined, gives B0, which parse
// rejects.
speed_t speedOf(unsigned baud) {
    switch (baud) {
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
#ifdef B460800
        case 460800:
            return B460800;
        case 921600:
            return B921600;
        case 1000000:
            return B1000000;
        case 2000000:
            return B2000000;
#endif
        default:
            return B0;
    }
}

// A board on a serial device: raw bytes, eight bits, no flow control.
class SerialLink final : public Link {
public:
    ~SerialLink() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    bool start(const TargetSpec& spec, std::string& error) {
        // O_NOCTTY keeps the device from becoming the suite's controlling terminal; O_NONBLOCK
        // lets reads return at once, receiveFrom doing the waiting with poll.
        fd_ = ::open(spec.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            error = "cannot open " + spec.device + ": " + std::strerror(errno);
            return false;
        }
        termios settings{};
        if (::tcgetattr(fd_, &settings) != 0) {
            error = spec.device + " is not a serial device: " + std::strerror(errno);
            // On this and the next failure fd_ stays open; the destructor closes it when openLink
            // drops the link.
            return false;
        }
        ::cfmakeraw(&settings);
        // CLOCAL ignores the modem lines and CREAD turns on the receiver; the next line turns
        // hardware flow control off.
        settings.c_cflag |= CLOCAL | CREAD;
        settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
        // With VMIN and VTIME 0 a read returns whatever has arrived, possibly nothing, without
        // waiting.
        settings.c_cc[VMIN] = 0;
        settings.c_cc[VTIME] = 0;
        ::cfsetispeed(&settings, speedOf(spec.baud));
        ::cfsetospeed(&settings, speedOf(spec.baud));
        if (::tcsetattr(fd_, TCSANOW, &settings) != 0) {
            error = "cannot set up " + spec.device + ": " + std::strerror(errno);
            return false;
        }
        ::tcflush(fd_, TCIOFLUSH);
        return true;
    }

    bool send(const std::uint8_t* data, std::size_t size) override {
        return sendAll(fd_, data, size);
    }

    long receive(std::uint8_t* into, std::size_t room, Clock::time_point deadline) override {
        return receiveFrom(fd_, into, room, deadline);
    }

private:
    int fd_ = -1;
};

// Tries each PATH entry in order and returns the first executable NAME found. An empty entry means
// the current directory, so "/usr/bin::/bin" tries /usr/bin, then ., then /bin; with PATH unset,
// only ./NAME is tried.
std::string findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string dir(rest.substr(0, colon));
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            return {};
        }
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace

// "serial:/dev/ttyUSB0,115200" gives device /dev/ttyUSB0 at 115200. The last comma splits, and
// without one the baud keeps its default. The baud must be all digits and a rate speedOf knows;
// "serial:,9600" fails for having no device.
std::optional<TargetSpec> TargetSpec::parse(std::string_view text, std::string& error) {
    TargetSpec spec;
    if (text == "qemu") {
        return spec;
    }
    constexpr std::string_view Serial = "serial:";
    if (!text.starts_with(Serial) || text.size() == Serial.size()) {
        error = "--target takes qemu or serial:DEVICE[,BAUD], not '" + std::string(text) + "'";
        return std::nullopt;
    }
    spec.kind = Kind::Serial;
    text.remove_prefix(Serial.size());
    const std::size_t comma = text.rfind(',');
    spec.device = std::string(text.substr(0, comma));
    if (comma != std::string_view::npos) {
        const std::string_view baud = text.substr(comma + 1);
        unsigned value = 0;
        const auto [end, problem] = std::from_chars(baud.data(), baud.data() + baud.size(), value);
        if (problem != std::errc{} || end != baud.data() + baud.size() || speedOf(value) == B0) {
            error = "--target serial: '" + std::string(baud) +
                    "' is not a speed the line can take (9600, 19200, 38400, 57600, 115200, "
                    "230400, 460800, 921600, 1000000 or 2000000)";
            return std::nullopt;
        }
        spec.baud = value;
    }
    if (spec.device.empty()) {
        error = "--target serial: no device";
        return std::nullopt;
    }
    return spec;
}

std::string TargetSpec::describe() const {
    return kind == Kind::Qemu ? "QEMU (" + firmware + ")"
                              : device + " at " + std::to_string(baud) + " baud";
}

// On failure the error is set, nullptr returned, and the half-started link's destructor closes
// what start opened.
std::unique_ptr<Link> openLink(const TargetSpec& spec, std::string& error) {
    if (spec.kind == TargetSpec::Kind::Qemu) {
        auto link = std::make_unique<QemuLink>();
        return link->start(spec, error) ? std::move(link) : nullptr;
    }
    auto link = std::make_unique<SerialLink>();
    return link->start(spec, error) ? std::move(link) : nullptr;
}

// Fills in the QEMU binary from PATH when none was given, then checks the image; an empty answer
// means the target can be used, and a serial target needs no check.
std::string checkTarget(TargetSpec& spec) {
    if (spec.kind != TargetSpec::Kind::Qemu) {
        return {};
    }
    if (spec.qemu.empty()) {
        spec.qemu = findOnPath("qemu-system-arm");
    }
    if (spec.qemu.empty()) {
        return "--target qemu: qemu-system-arm is not on the PATH (Debian: qemu-system-arm)";
    }
    if (spec.firmware.empty()) {
        return "--target qemu: no zelk_target.elf beside zelk_suite or in its build tree; "
               "build it with the cortex-m3 preset, or give it with --firmware FILE";
    }
    std::ifstream image(spec.firmware, std::ios::binary);
    if (!image) {
        return "--firmware " + spec.firmware + ": cannot open it";
    }
    std::array<unsigned char, 20> header{};
    image.read(reinterpret_cast<char*>(header.data()),
               header.size());  // NOLINT(*-reinterpret-cast)
    // An ELF file, 32-bit, little-endian, for ARM (machine 40).
    constexpr unsigned MachineArm = 40;
    // A file shorter than the header fails the gcount test; the machine is the little-endian
    // 16-bit field at bytes 18 and 19.
    const bool arm = image.gcount() == static_cast<std::streamsize>(header.size()) &&
                     header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' &&
                     header[3] == 'F' && header[4] == 1 && header[5] == 1 &&
                     (header[18] | (header[19] << 8U)) == MachineArm;
    if (!arm) {
        return "--firmware " + spec.firmware + ": not an ARM image (a 32-bit ELF file for ARM)";
    }
    return {};
}

std::string findFirmware(const std::string& programPath) {
    std::error_code error;
    // Resolving links finds the image beside the real program rather than beside a link to it; if
    // that fails, the path is used as given.
    fs::path program = fs::canonical(fs::path(programPath), error);
    if (error) {
        program = fs::path(programPath);
    }
    const fs::path dir = program.parent_path();
    for (const fs::path& candidate :
         {dir / "zelk_target.elf", dir / "cortex-m3" / "zelk_target.elf",
          dir.parent_path() / "cortex-m3" / "zelk_target.elf",
          dir.parent_path() / "lib" / "zelk" / "zelk_target.elf"}) {
        // The candidates are tried in order, the first regular file winning; the error_code form
        // keeps a missing directory from throwing.
        if (fs::is_regular_file(candidate, error)) {
            return candidate.string();
        }
    }
    return {};
}

// Only the first reason after a reset is kept. A broken link stays marked until reset reopens it,
// and the result is always false so callers can return it.
bool TargetSession::fail(std::string reason, bool linkBroken) {
    if (!halted_) {
        failure_ = std::move(reason);
    }
    halted_ = true;
    broken_ = broken_ || linkBroken;
    return false;
}

// Clears the halt and, if the link broke, starts a new one with a fresh decoder and buffer so no
// byte of the old link is decoded. The Reset request is sent in syncing mode only then. Its
// answer's refusal count becomes the baseline that checkRefused compares with.
bool TargetSession::reset() {
    halted_ = false;
    interrupted_ = false;
    failure_.clear();
    const bool starting = broken_;
    if (broken_) {
        link_.reset();  // a QEMU that failed is stopped before the next starts
        std::string error;
        link_ = opener_ ? opener_(error) : openLink(spec_, error);
        if (!link_) {
            return fail(error, true);
        }
        ++starts_;
        broken_ = false;
        decoder_ = link::FrameDecoder{};
        inPos_ = inEnd_ = 0;
        // Whatever a board sent before: a flag ends it.
        const std::uint8_t flag = link::Flag;
        link_->send(&flag, 1);
    }
    const std::uint8_t reset = link::kind::Reset;
    Answer answer;
    if (!request(&reset, 1, answer, starting)) {
        return false;
    }
    refused_ = answer.refused;
    return true;
}

// The target's answers carry a running count of refused expiries; a change from the baseline means
// this request's expiry was refused. The baseline is updated, so with refused_ 2 an answer of 3
// fails once and later answers of 3 pass. The link is not marked broken.
bool TargetSession::checkRefused(const Answer& answer) {
    if (answer.refused != refused_) {
        refused_ = answer.refused;
        return fail(
            "the target's store of pending boost expiries is full: it refused the "
            "expiry this line arms",
            false);
    }
    return true;
}

bool TargetSession::event(ControllerEvent event, int level, const std::array<bool, 3>& obstacle,
                          bool obstacleGiven, RemoteStep& after) {
    if (halted_) {
        return false;
    }
    // The request is the kind and the event, then a little-endian 32-bit level for BatterySetup or
    // one byte of obstacle bits for Obstacle.
    std::uint8_t payload[link::EventRequestSize + link::LevelSize];
    std::size_t size = link::EventRequestSize;
    payload[0] = link::kind::Event;
    payload[1] = static_cast<std::uint8_t>(event);
    if (event == ControllerEvent::BatterySetup) {
        link::putLittle(payload + size, static_cast<std::int32_t>(level));
        size += link::LevelSize;
    } else if (event == ControllerEvent::Obstacle) {
        payload[size++] = static_cast<std::uint8_t>(
            (obstacle[0] ? link::bits::Front : 0) | (obstacle[1] ? link::bits::Left : 0) |
            (obstacle[2] ? link::bits::Right : 0) |
            (obstacleGiven ? link::bits::ObstacleGiven : 0));
    }
    Answer answer;
    if (!request(payload, size, answer)) {
        return false;
    }
    after = answer.step;
    return checkRefused(answer);
}

// Asks again until the target's clock reaches `time`, as one answer may stop short while carrying
// runs: for time 1000, an answer at 600 with two runs appends both and asks again. Runs are
// appended in the order received.
bool TargetSession::advance(std::uint64_t time, std::vector<RemoteRun>& expiries) {
    std::uint64_t reached = 0;
    do {
        if (halted_) {
            return false;
        }
        std::uint8_t payload[link::AdvanceRequestSize];
        payload[0] = link::kind::Advance;
        link::putLittle(payload + 1, time);
        Answer answer;
        if (!request(payload, sizeof payload, answer)) {
            return false;
        }
        for (std::size_t i = 0; i < answer.runCount; ++i) {
            // answer.runs points into the decoder's payload, so each run (code in bytes 0 to 7,
            // flags in 8, count in 9 to 12) is copied out before the next request.
            const std::uint8_t* run = answer.runs + i * link::RunSize;
            RemoteRun kept;
            kept.step.code = link::getLittle<std::uint64_t>(run);
            kept.step.headsForward = (run[8] & link::bits::HeadsForward) != 0;
            kept.step.taken = (run[8] & link::bits::Taken) != 0;
            kept.count = link::getLittle<std::uint32_t>(run + 9);
            expiries.push_back(kept);
        }
        // Short of the time with no runs, the target made no progress, and asking again would loop
        // without end.
        if (answer.now < time && answer.runCount == 0) {
            return fail("link error: the target's clock stopped at " + std::to_string(answer.now) +
                            " ms, short of " + std::to_string(time) + " ms",
                        true);
        }
        reached = answer.now;
    } while (reached < time);
    return true;
}

bool TargetSession::request(const std::uint8_t* payload, std::size_t size, Answer& answer,
                            bool syncing) {
    if (!link_) {
        return fail("link error: no link to the target", true);
    }
    // Sequence numbers run 1 to 255 and skip 0: after 255 comes 1.
    sequence_ = static_cast<std::uint8_t>(sequence_ == 255 ? 1 : sequence_ + 1);
    out_.clear();
    link::encodeFrame(sequence_, payload, size,
                      [this](std::uint8_t byte) { out_.push_back(byte); });
    if (!link_->send(out_.data(), out_.size())) {
        if (interruptionRequested()) {
            interrupted_ = true;
            return fail("interrupted", true);
        }
        const std::string why = link_->reason();
        return fail("link error: cannot send to the target" + (why.empty() ? "" : ": " + why),
                    true);
    }
    // One deadline covers the whole request, resends included.
    const auto deadline = Clock::now() + spec_.timeout;
    int resends = 0;
    for (;;) {
        // Bytes left over from an earlier receive are decoded first; those after one answer stay
        // for the next request.
        while (inPos_ < inEnd_) {
            const link::FrameDecoder::Result result = decoder_.take(in_[inPos_++]);
            if (result == link::FrameDecoder::Result::Pending) {
                continue;
            }
            // A line just opened may still carry what came before it: a board's bytes at power-up,
            // the rest of an answer cut short. Until the first answer, such frames are skipped.
            if (syncing && (result == link::FrameDecoder::Result::Damaged ||
                            decoder_.sequence() != sequence_ ||
                            decoder_.payload()[0] == link::kind::Damaged)) {
                // The agent saw the request itself damaged by what came before: once more.
                if (result == link::FrameDecoder::Result::Frame &&
                    decoder_.payload()[0] == link::kind::Damaged && resends++ < 3) {
                    // resends++ < 3 allows three resends in all; after that, damaged reports are
                    // only skipped until the deadline.
                    link_->send(out_.data(), out_.size());
                }
                continue;
            }
            if (result == link::FrameDecoder::Result::Damaged) {
                return fail(
                    "link error: a damaged answer from the target (its checksum or "
                    "framing is wrong)",
                    true);
            }
            const std::uint8_t* body = decoder_.payload();
            const std::size_t length = decoder_.payloadSize();
            if (length >= 2 && body[0] == link::kind::Damaged) {
                return fail("link error: the target received a damaged request", true);
            }
            if (decoder_.sequence() != sequence_) {
                return fail("link error: an answer out of order from the target (sequence " +
                                std::to_string(decoder_.sequence()) + ", expected " +
                                std::to_string(sequence_) + ")",
                            true);
            }
            // An answer must be at least the head and name the kind of the request it answers.
            if (length < link::AnswerHeadSize || body[0] != payload[0]) {
                return fail("link error: an answer to another request from the target", true);
            }
            if (body[1] != static_cast<std::uint8_t>(link::Status::Ok)) {
                return fail("link error: the target refused the request (status " +
                                std::to_string(body[1]) + ")",
                            true);
            }
            // The head holds the status in byte 1, the step code in bytes 2 to 9, its flags in 10,
            // the target's clock in 11 to 18 and the refusal count in 19 to 22.
            answer.kind = body[0];
            answer.step.code = link::getLittle<std::uint64_t>(body + 2);
            answer.step.headsForward = (body[10] & link::bits::HeadsForward) != 0;
            answer.step.taken = (body[10] & link::bits::Taken) != 0;
            answer.now = link::getLittle<std::uint64_t>(body + 11);
            answer.refused = link::getLittle<std::uint32_t>(body + 19);
            if (answer.kind == link::kind::Advance) {
                // A wait's answer adds a run count and then exactly that many runs: with a count
                // of 2 its length must be AnswerHeadSize + 1 + 2 * RunSize.
                if (length < link::AnswerHeadSize + 1 ||
                    body[link::AnswerHeadSize] > link::MaxRuns ||
                    length !=
                        link::AnswerHeadSize + 1 + body[link::AnswerHeadSize] * link::RunSize) {
                    return fail("link error: a wait's answer of the wrong length", true);
                }
                answer.runCount = body[link::AnswerHeadSize];
                answer.runs = body + link::AnswerHeadSize + 1;
            }
            ++requests_;
            return true;
        }
        // A receive replaces the buffer's contents, so decoding starts again at its first byte.
        const long got = link_->receive(in_.data(), in_.size(), deadline);
        if (got == -2) {
            interrupted_ = true;
            return fail("interrupted", true);
        }
        if (got == 0) {
            return fail("link error: the target did not answer within " +
                            std::to_string(spec_.timeout.count()) + " ms",
                        true);
        }
        if (got < 0) {
            const std::string why = link_->reason();
            return fail(
                "link error: the link to the target ended" + (why.empty() ? "" : ": " + why), true);
        }
        inPos_ = 0;
        inEnd_ = static_cast<std::size_t>(got);
    }
}

}  // namespace zelk::suite
