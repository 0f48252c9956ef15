// The firmware's test agent and the suite's side of the link, joined in one process: the
// agent's own code answers the frames a session sends, through a link that can lose, change or
// withhold bytes. The same scripts must say the same on the host and through the agent.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Agent.hpp"
#include "run/Runner.hpp"
#include "target/Target.hpp"
#include "zelk/link/Wire.hpp"

#include <gtest/gtest.h>

namespace zelk::suite {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> frameOf(std::uint8_t sequence, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> line;
    link::encodeFrame(sequence, payload.data(), payload.size(),
                      [&line](std::uint8_t byte) { line.push_back(byte); });
    return line;
}

// What a decoder makes of `line`: the payloads of its whole frames, and how many were damaged.
struct Decoded {
    std::vector<std::vector<std::uint8_t>> frames;
    int damaged = 0;
};

Decoded decode(const std::vector<std::uint8_t>& line) {
    Decoded decoded;
    link::FrameDecoder decoder;
    for (const std::uint8_t byte : line) {
        switch (decoder.take(byte)) {
            case link::FrameDecoder::Result::Frame:
                decoded.frames.emplace_back(decoder.payload(),
                                            decoder.payload() + decoder.payloadSize());
                break;
            case link::FrameDecoder::Result::Damaged:
                ++decoded.damaged;
                break;
            case link::FrameDecoder::Result::Pending:
                break;
        }
    }
    return decoded;
}

TEST(WireTest, FramesCarryEveryByteValueAndTheirSequence) {
    std::vector<std::uint8_t> payload;
    payload.reserve(202);
    for (int value = 0; value < 200; ++value) {
        payload.push_back(static_cast<std::uint8_t>(value * 37));  // the flag and escape too
    }
    payload.push_back(link::Flag);
    payload.push_back(link::Escape);
    std::vector<std::uint8_t> line = {0x00, 0x55};  // noise before the first flag
    for (std::uint8_t sequence : {std::uint8_t{1}, std::uint8_t{0x7E}, std::uint8_t{0x7D}}) {
        const std::vector<std::uint8_t> frame = frameOf(sequence, payload);
        line.insert(line.end(), frame.begin(), frame.end());
    }
    link::FrameDecoder decoder;
    std::vector<std::uint8_t> sequences;
    for (const std::uint8_t byte : line) {
        if (decoder.take(byte) == link::FrameDecoder::Result::Frame) {
            sequences.push_back(decoder.sequence());
            EXPECT_EQ(std::vector<std::uint8_t>(decoder.payload(),
                                                decoder.payload() + decoder.payloadSize()),
                      payload);
        }
    }
    EXPECT_EQ(sequences, (std::vector<std::uint8_t>{1, 0x7E, 0x7D}));
}

TEST(WireTest, NoChangedOrLostByteGivesAFrame) {
    // An event request: every single bit changed, every byte lost, every byte doubled.
    const std::vector<std::uint8_t> frame = frameOf(9, {'E', 10, 0x7E, 0, 0, 0});
    for (std::size_t at = 1; at + 1 < frame.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<std::uint8_t> changed = frame;
            changed[at] = static_cast<std::uint8_t>(changed[at] ^ (1U << bit));
            const Decoded decoded = decode(changed);
            EXPECT_TRUE(decoded.frames.empty()) << "bit " << bit << " of byte " << at;
            EXPECT_GE(decoded.damaged, 1) << "bit " << bit << " of byte " << at;
        }
        std::vector<std::uint8_t> lost = frame;
        lost.erase(lost.begin() + static_cast<std::ptrdiff_t>(at));
        EXPECT_TRUE(decode(lost).frames.empty()) << "byte " << at << " lost";
        std::vector<std::uint8_t> doubled;
        for (std::size_t i = 0; i < frame.size(); ++i) {
            doubled.push_back(frame[i]);
            if (i == at) {
                doubled.push_back(frame[i]);
            }
        }
        EXPECT_TRUE(decode(doubled).frames.empty()) << "byte " << at << " doubled";
    }
    // A body longer than any frame is damaged, and the next frame still comes through.
    std::vector<std::uint8_t> line(link::MaxBody + 6, std::uint8_t{0x11});
    line.front() = link::Flag;
    for (const std::uint8_t byte : frameOf(3, {'S'})) {
        line.push_back(byte);
    }
    const Decoded decoded = decode(line);
    EXPECT_EQ(decoded.damaged, 1);
    ASSERT_EQ(decoded.frames.size(), 1U);
    EXPECT_EQ(decoded.frames[0], std::vector<std::uint8_t>{'S'});
}

TEST(WireTest, BodiesTooShortOrCutAtAnEscapeAreDamaged) {
    const std::vector<std::vector<std::uint8_t>> lines = {
        {link::Flag, 0x01, link::Flag},                                  // a sequence number alone
        {link::Flag, 0x01, 0x52, link::Flag},                            // and a kind, no CRC
        {link::Flag, 0x01, 0x52, 0x00, link::Flag},                      // one byte of CRC
        {link::Flag, 0x01, 0x52, 0x00, 0x00, link::Escape, link::Flag},  // cut at an escape
    };
    for (const auto& line : lines) {
        const Decoded decoded = decode(line);
        EXPECT_TRUE(decoded.frames.empty());
        EXPECT_EQ(decoded.damaged, 1);
    }
    // A whole frame whose last byte before the flag is an escape: damaged, even where the
    // bytes before it would make its CRC right.
    std::vector<std::uint8_t> escaped = frameOf(4, {'S'});
    escaped.insert(escaped.end() - 1, link::Escape);
    EXPECT_TRUE(decode(escaped).frames.empty());
}

TEST(TargetSpecTest, WhereTheScriptsRunIsReadOrRefused) {
    struct Case {
        const char* text;
        bool valid;
        TargetSpec::Kind kind;
        const char* device;
        unsigned baud;
    };
    const Case cases[] = {
        {"qemu", true, TargetSpec::Kind::Qemu, "", 115200},
        {"serial:/dev/ttyACM0", true, TargetSpec::Kind::Serial, "/dev/ttyACM0", 115200},
        {"serial:/dev/ttyUSB1,9600", true, TargetSpec::Kind::Serial, "/dev/ttyUSB1", 9600},
        {"serial:/dev/x,1000000", true, TargetSpec::Kind::Serial, "/dev/x", 1000000},
        {"serial:/dev/x,1000001", false, {}, "", 0},
        {"serial:/dev/x,fast", false, {}, "", 0},
        {"serial:/dev/x,", false, {}, "", 0},
        {"serial:", false, {}, "", 0},
        {"serial:,9600", false, {}, "", 0},
        {"QEMU", false, {}, "", 0},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<TargetSpec> spec = TargetSpec::parse(c.text, error);
        ASSERT_EQ(spec.has_value(), c.valid) << c.text;
        EXPECT_EQ(error.empty(), c.valid) << c.text;
        if (spec) {
            EXPECT_EQ(spec->kind, c.kind) << c.text;
            EXPECT_EQ(spec->device, c.device) << c.text;
            EXPECT_EQ(spec->baud, c.baud) << c.text;
        }
    }
}

TEST(TargetSpecTest, OnlyA32BitLittleEndianArmElfIsBooted) {
    const std::string dir = ::testing::TempDir();
    // The first 20 bytes of an ELF header: magic, class, data, ..., machine at 18.
    const auto image = [&dir](std::array<unsigned char, 20> header, const char* name) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(header.data()), header.size());
        return path;
    };
    std::array<unsigned char, 20> arm{0x7F, 'E', 'L', 'F', 1, 1, 1};
    arm[18] = 40;
    struct Case {
        std::array<unsigned char, 20> header;
        bool boots;
    };
    std::vector<Case> cases = {{arm, true}};
    for (const std::size_t at : {1U, 2U, 3U, 4U, 5U, 18U}) {
        std::array<unsigned char, 20> wrong = arm;
        wrong[at] = static_cast<unsigned char>(wrong[at] + 1);  // 64-bit, big-endian, not ARM...
        cases.push_back({wrong, false});
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        TargetSpec spec;
        spec.qemu = "/bin/true";  // found: only the image is judged
        spec.firmware = image(cases[i].header, ("image" + std::to_string(i) + ".elf").c_str());
        EXPECT_EQ(checkTarget(spec).empty(), cases[i].boots) << "case " << i;
    }
    TargetSpec missing;
    missing.qemu = "/bin/true";
    missing.firmware = dir + "/none.elf";
    EXPECT_NE(checkTarget(missing).find("cannot open it"), std::string::npos);
}

TEST(AgentTest, AnswersWhatItCannotTakeAsMalformedAndStaysWell) {
    agent::Agent agent;
    std::array<std::uint8_t, link::MaxPayload> answer{};
    const std::vector<std::vector<std::uint8_t>> wrong = {
        {},                         // no kind
        {'Z'},                      // no such request
        {'R', 0},                   // reset with a body
        {'E', 3, 0, 0, 0, 0},       // an event one byte short
        {'E', 200, 0, 0, 0, 0, 0},  // no such event
        {'W', 1, 2, 3},             // a wait too short
    };
    for (const auto& request : wrong) {
        const std::size_t size = agent.answer(request.data(), request.size(), answer.data());
        ASSERT_EQ(size, link::AnswerHeadSize);
        EXPECT_EQ(answer[1], static_cast<std::uint8_t>(link::Status::Malformed));
    }
    const std::vector<std::uint8_t> power = {'E', 0};
    agent.answer(power.data(), power.size(), answer.data());
    EXPECT_EQ(answer[1], static_cast<std::uint8_t>(link::Status::Ok));
    EXPECT_NE(answer[10] & link::bits::Taken, 0);
    const auto on = link::getLittle<std::uint64_t>(answer.data() + 2);
    EXPECT_TRUE(decodeState(on).powerOn);
    const std::vector<std::uint8_t> reset = {'R'};
    agent.answer(reset.data(), reset.size(), answer.data());
    EXPECT_FALSE(decodeState(link::getLittle<std::uint64_t>(answer.data() + 2)).powerOn);
}

TEST(AgentTest, AWaitTellsItsExpiriesAsRunsOfEqualSteps) {
    agent::Agent agent;
    std::array<std::uint8_t, link::MaxPayload> answer{};
    const auto send = [&](std::vector<std::uint8_t> request) {
        return agent.answer(request.data(), request.size(), answer.data());
    };
    send({'E', static_cast<std::uint8_t>(ControllerEvent::Power)});
    send({'E', static_cast<std::uint8_t>(ControllerEvent::Start)});
    for (int i = 0; i < 300; ++i) {  // one millisecond: one entry of the store, counted 300 times
        send({'E', static_cast<std::uint8_t>(ControllerEvent::Dust)});
    }
    std::vector<std::uint8_t> wait = {'W'};
    wait.resize(link::AdvanceRequestSize);
    link::putLittle(wait.data() + 1, std::uint64_t{5000});
    const std::size_t size = send(wait);
    ASSERT_EQ(answer[1], static_cast<std::uint8_t>(link::Status::Ok));
    // The first expiry ends the boost; the other 299 leave the state as they find it: each
    // step is the same, so one run says all 300.
    ASSERT_EQ(answer[link::AnswerHeadSize], 1);
    ASSERT_EQ(size, link::AnswerHeadSize + 1 + link::RunSize);
    const std::uint8_t* run = answer.data() + link::AnswerHeadSize + 1;
    EXPECT_EQ(decodeState(link::getLittle<std::uint64_t>(run)).modeKind, ModeKind::Normal);
    EXPECT_EQ(link::getLittle<std::uint32_t>(run + 9), 300U);
    EXPECT_EQ(link::getLittle<std::uint64_t>(answer.data() + 11), 5000U);  // the clock
}

// The agent behind a link in this process. Each byte the session sends reaches the agent
// unless the plan says otherwise; the agent's answers are queued for the session to read.
struct LinkPlan {
    long changeSent = -1;      // the sent byte at this count is changed
    long loseSent = -1;        // ... lost
    long changeAnswered = -1;  // the answered byte at this count is changed
    bool silent = false;       // nothing is answered
};

class AgentLink final : public Link {
public:
    AgentLink(agent::Agent& agent, LinkPlan plan) : agent_(agent), plan_(plan) {}

    bool send(const std::uint8_t* data, std::size_t size) override {
        for (std::size_t i = 0; i < size; ++i, ++sent_) {
            std::uint8_t byte = data[i];
            if (sent_ == plan_.loseSent) {
                continue;
            }
            if (sent_ == plan_.changeSent) {
                byte ^= 0x04;
            }
            agent_.take(byte, [this](std::uint8_t answered) {
                if (answered_++ == plan_.changeAnswered) {
                    answered ^= 0x10;
                }
                if (!plan_.silent) {
                    queue_.push_back(answered);
                }
            });
        }
        return true;
    }

    long receive(std::uint8_t* into, std::size_t room, Clock::time_point deadline) override {
        if (queue_.empty()) {
            std::this_thread::sleep_until(deadline);
            return 0;
        }
        std::size_t count = 0;
        while (count < room && !queue_.empty()) {
            into[count++] = queue_.front();
            queue_.pop_front();
        }
        return static_cast<long>(count);
    }

private:
    agent::Agent& agent_;
    LinkPlan plan_;
    std::deque<std::uint8_t> queue_;
    long sent_ = 0;
    long answered_ = 0;
};

// A session whose every start opens a fresh AgentLink, the first with `plan`: a restart
// after a link error is a fresh agent on a clean line, as a restarted emulator is.
class AgentSession {
public:
    explicit AgentSession(LinkPlan first = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        TargetSpec spec;
        spec.timeout = timeout;
        session_.emplace(spec, [this, first](std::string&) -> std::unique_ptr<Link> {
            agents_.push_back(std::make_unique<agent::Agent>());
            return std::make_unique<AgentLink>(*agents_.back(),
                                               opened_++ == 0 ? first : LinkPlan{});
        });
    }
    TargetSession& operator*() { return *session_; }
    TargetSession* operator->() { return &*session_; }
    int opened() const { return opened_; }

private:
    std::vector<std::unique_ptr<agent::Agent>> agents_;
    int opened_ = 0;
    std::optional<TargetSession> session_;
};

struct Ran {
    ScriptResult result;
    std::string transcript;
    CoverageData coverage;
};

Ran run(const std::string& text, TargetSession* target) {
    Ran ran;
    std::istringstream input(text);
    std::ostringstream output;
    RunSettings settings;
    settings.target = target;
    settings.coverage = &ran.coverage;
    settings.maxProblems = 1000;
    ran.result = runScriptStream({"s.zelk", "s"}, input, output, settings);
    ran.transcript = std::move(output).str();
    return ran;
}

// A script of `lines` random commands: events, waits that let expiries fall, bursts of dust,
// battery set-ups at every edge, every obstacle, charging, expects, and mistakes.
std::string randomScript(std::mt19937& random, int lines) {
    const auto pick = [&random](int count) {
        return static_cast<int>(random() % static_cast<unsigned>(count));
    };
    static const char* const Simple[] = {
        "power", "start",         "charge", "stop-charge", "low-battery", "clear-low-battery",
        "dust",  "timer-expired", "status", "charge-tick"};
    static const char* const Levels[] = {"-5", "0",  "1",  "4",  "5",  "6",   "9",   "10", "11",
                                         "50", "94", "95", "96", "99", "100", "101", "x"};
    static const char* const Waits[] = {"1ms", "4999ms", "5000ms", "5001ms", "2s",
                                        "5s",  "250ms",  "0ms",    "12s",    "3"};
    static const char* const Expects[] = {"expect mode BoostMode",      "expect mode NormalMode",
                                          "expect cleanerMode boost",   "expect battery 100",
                                          "expect motor moving",        "expect charging on",
                                          "expect motorDirection LEFT", "expect power on"};
    std::string script;
    for (int line = 0; line < lines; ++line) {
        switch (pick(9)) {
            case 0:
            case 1:
                script += Simple[pick(std::size(Simple))];
                break;
            case 2:
                script += std::string("battery ") + Levels[pick(std::size(Levels))];
                break;
            case 3:
                script += std::string("wait ") + Waits[pick(std::size(Waits))];
                break;
            case 4: {
                const int flags = pick(9);
                script += flags == 8 ? std::string("obstacle")
                                     : "obstacle " + std::to_string(flags & 1) + " " +
                                           std::to_string((flags >> 1) & 1) + " " +
                                           std::to_string((flags >> 2) & 1);
                break;
            }
            case 5:
                script += "charge-tick " + std::to_string(pick(30));
                break;
            case 6:
                script += Expects[pick(std::size(Expects))];
                break;
            case 7:
                for (int burst = pick(300); burst > 0; --burst) {
                    script += "dust\n";
                }
                script += "power\nstart\ndust";
                break;
            default:
                script += pick(4) == 0 ? "strat" : "start";
                break;
        }
        script += '\n';
    }
    return script;
}

// Where two transcripts part: the line of each, or empty where they do not.
std::string firstDifference(const std::string& got, const std::string& want) {
    std::istringstream a(got);
    std::istringstream b(want);
    std::string left;
    std::string right;
    for (int line = 1;; ++line) {
        const bool more = static_cast<bool>(std::getline(a, left));
        const bool moreWanted = static_cast<bool>(std::getline(b, right));
        if (!more && !moreWanted) {
            return {};
        }
        if (more != moreWanted || left != right) {
            return "line " + std::to_string(line) + ": got '" + (more ? left : "(end)") +
                   "', want '" + (moreWanted ? right : "(end)") + "'";
        }
    }
}

TEST(TargetSessionTest, RandomScriptsSayTheSameThroughTheAgent) {
    std::mt19937 random(20261213);
    AgentSession session;
    for (int script = 0; script < 150; ++script) {
        const std::string text = randomScript(random, 40);
        const Ran host = run(text, nullptr);
        const Ran target = run(text, &*session);
        ASSERT_TRUE(target.result.verdict.reason(Verdict::Cause::NotRunToEnd).empty())
            << target.result.verdict.summary() << "\n"
            << text;
        ASSERT_EQ(firstDifference(target.transcript, host.transcript), "") << "script " << script;
        EXPECT_EQ(target.result.resultPass, host.result.resultPass);
        EXPECT_TRUE(target.coverage == host.coverage) << text;
    }
    EXPECT_EQ(session.opened(), 1);  // one boot, a reset a script
}

TEST(TargetSessionTest, AFullStoreFailsTheScriptAtItsLine) {
    // Dust in 33 distinct milliseconds of one boost: the store holds 32.
    std::string text = "power\nstart\n";
    for (std::size_t i = 0; i <= agent::StoreCapacity; ++i) {
        text += "dust\nwait 1ms\n";
    }
    text += "expect mode BoostMode\n";
    AgentSession session;
    const Ran host = run(text, nullptr);
    EXPECT_TRUE(host.result.passed());
    const Ran target = run(text, &*session);
    EXPECT_EQ(target.result.verdict.reason(Verdict::Cause::NotRunToEnd),
              "line " + std::to_string(3 + 2 * agent::StoreCapacity) +
                  ": the target's store of pending boost expiries is full: it refused the "
                  "expiry this line arms");
    // The next script runs on the same agent, reset.
    EXPECT_TRUE(run("power\nexpect mode StandbyMode\n", &*session).result.passed());
    EXPECT_EQ(session.opened(), 1);
}

TEST(TargetSessionTest, ALinkErrorFailsItsScriptAndTheNextRunsOnAFreshLink) {
    // The bytes are counted from the session's first frame, the reset; "power" is the
    // second request.
    struct Case {
        const char* name;
        LinkPlan plan;
        const char* reason;
    };
    const std::vector<std::uint8_t> resetFrame = frameOf(1, {'R'});
    const long powerStarts = static_cast<long>(resetFrame.size()) + 1;  // past the flag sent first
    const long answerSize =
        static_cast<long>(frameOf(1, std::vector<std::uint8_t>(link::AnswerHeadSize, 1)).size());
    const std::vector<Case> cases = {
        {"a request's byte changed",
         {.changeSent = powerStarts + 3},
         "line 2: link error: the target received a damaged request"},
        {"a request's byte lost",
         {.loseSent = powerStarts + 2},
         "line 2: link error: the target received a damaged request"},
        {"an answer's byte changed",
         {.changeAnswered = answerSize + 4},
         "line 2: link error: a damaged answer from the target (its checksum or framing is "
         "wrong)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentSession session(c.plan);
        const Ran broken = run("# one\npower\nexpect power on\n", &*session);
        EXPECT_EQ(broken.result.verdict.reason(Verdict::Cause::NotRunToEnd), c.reason);
        // The transcript stops at the line that failed: nothing after it was run.
        EXPECT_EQ(broken.transcript.find("line=3"), std::string::npos) << broken.transcript;
        const Ran next = run("power\nexpect power on\n", &*session);
        EXPECT_TRUE(next.result.passed()) << next.result.verdict.summary();
        EXPECT_EQ(session.opened(), 2);
    }
}

TEST(TargetSessionTest, ASilentTargetIsReportedAtTheDeadline) {
    AgentSession session(LinkPlan{.silent = true}, std::chrono::milliseconds(30));
    EXPECT_FALSE(session->reset());
    EXPECT_EQ(session->failure(), "link error: the target did not answer within 30 ms");
}

}  // namespace
}  // namespace zelk::suite
