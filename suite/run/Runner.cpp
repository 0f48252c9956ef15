/*
 * Runs one script on a fresh Controller through sim::runScriptBody, turning RunSettings into
 * ScriptOptions callbacks (waits, coverage, a watch, first and header lines, problems), then
 * judges how the run ended. ProblemKeeper caps the problem lines kept, and BothObservers lets a
 * coverage recorder and a watch see one controller. expectsFailure and markerLookalike read a
 * script's first line. runScriptText feeds a string through the same path, optionally capturing
 * the transcript.
 */
#include "run/Runner.hpp"

#include <chrono>
#include <optional>
#include <sstream>
#include <streambuf>
#include <thread>

#include "AsciiCase.hpp"
#include "LineReader.hpp"
#include "Protocol.hpp"
#include "ScriptRunner.hpp"
#include "run/Encoding.hpp"
#include "run/Interruption.hpp"
#include "run/TranscriptSinks.hpp"
#include <zelk/Controller.hpp>
#include <zelk/tooling/RemoteTarget.hpp>
#include <zelk/tooling/Tooling.hpp>

namespace zelk::suite {
namespace {

// Keeps a script's first problem lines and counts the rest.
// The first of them says why, where the file's encoding is the cause (Encoding.hpp).
class ProblemKeeper {
public:
    explicit ProblemKeeper(ScriptResult& result, std::size_t most) : result_(result), most_(most) {}
    void operator()(std::uint64_t line, std::string_view text) {
        // With most_ at 10, the eleventh and later problems only raise moreProblems.
        if (result_.problems.size() < most_) {
            std::string kept = boundedQuote(text);
            // The cause goes on the first problem only, and only when none was kept or counted
            // before it; with most_ at 0 it never appears.
            if (!cause_.empty() && result_.problems.empty() && result_.moreProblems == 0) {
                kept += " (";
                kept += cause_;
                kept += ')';
            }
            result_.problems.push_back({line, std::move(kept)});
        } else {
            ++result_.moreProblems;
        }
    }
    void setCause(std::string_view cause) { cause_ = cause; }

private:
    ScriptResult& result_;
    std::size_t most_;
    std::string_view cause_;
};

std::string stopReasonOf(sim::ScriptEnd end, std::uint64_t line) {
    switch (end) {
        case sim::ScriptEnd::ReadError:
            return "cannot read the script past line " + std::to_string(line - 1);
        case sim::ScriptEnd::LineTooLong:
            return "line " + std::to_string(line) + " is longer than the longest line a script " +
                   "may have (" + std::to_string(sim::LineReader::MaxLineSize) + " bytes)";
        case sim::ScriptEnd::Input:
        case sim::ScriptEnd::Exit:
        case sim::ScriptEnd::Halted:  // the target's failure says why
            break;
    }
    // Empty means the run ended normally, so the caller goes on to judge the result.
    return {};
}

// Tells two observers of one controller every event, in turn.
class BothObservers final : public ControllerObserver {
public:
    BothObservers(ControllerObserver& first, ControllerObserver& second)
        : first_(first), second_(second) {}
    void onTransition(const Transition& transition) override {
        first_.onTransition(transition);
        second_.onTransition(transition);
    }

private:
    ControllerObserver& first_;
    ControllerObserver& second_;
};

}  // namespace

bool expectsFailure(std::string_view firstLine) {
    // Only the text before the first newline counts, and the marker must start it byte for byte.
    return firstLine.substr(0, firstLine.find('\n')).starts_with(sim::ExpectedFailureMarker);
}

std::string markerLookalike(std::string_view firstLine) {
    const std::string_view line = firstLine.substr(0, firstLine.find('\n'));
    if (line.starts_with(sim::ExpectedFailureMarker)) {
        return {};
    }
    // Compared without a byte-order mark, blanks and case, byte by byte as far as the marker
    // goes: this runs for the first line of every script.
    constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
    std::string_view rest =
        line.starts_with(ByteOrderMark) ? line.substr(ByteOrderMark.size()) : line;
    const auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; };
    // Blanks in the marker are skipped, and blanks in the line before each compared byte are
    // skipped too. Anything after the marker is ignored, so a line holding the marker in another
    // case, with extra spaces, returns the warning.
    for (const char want : sim::ExpectedFailureMarker) {
        if (blank(want)) {
            continue;
        }
        while (!rest.empty() && blank(rest.front())) {
            rest.remove_prefix(1);
        }
        if (rest.empty() || sim::lowerAscii(rest.front()) != sim::lowerAscii(want)) {
            return {};
        }
        rest.remove_prefix(1);
    }
    return "the first line looks like the expected-failure marker but is not it, so the script is "
           "expected to pass; the marker is exactly \"" +
           std::string(sim::ExpectedFailureMarker) + "\" at the start of the first line";
}

ScriptResult runScriptStream(const ScriptEntry& entry, std::istream& input,
                             std::ostream& transcript, const RunSettings& settings) {
    ScriptResult result;
    result.path = entry.path;
    result.opened = true;

    // The controller is optional so that it can be destroyed before the result is judged.
    std::optional<Controller> controller;
    sim::ScriptOptions options;
    // In real time the controller keeps its own clock and a wait really sleeps; otherwise it gets
    // manualClock, and a wait only advances it, so it takes no time.
    if (settings.realTime) {
        controller.emplace();
        options.wait = [&result](std::chrono::milliseconds duration) {
            // A wait cut short by a stop leaves a script that did not run as written: it is
            // reported as interrupted, never judged.
            if (!sleepUnlessInterrupted(duration)) {
                result.interrupted = true;
            }
        };
    } else {
        controller.emplace(manualClock);
        options.wait = [&controller](std::chrono::milliseconds duration) {
            controller->advanceClock(duration);
        };
    }
    if (settings.faultPlan != nullptr) {
        zelk::tooling::setFaultPlan(*controller, settings.faultPlan);
    }
    if (settings.target != nullptr) {
        // A refused reset ends the script before any line runs: an interrupted target makes the
        // script interrupted, not failed.
        if (!settings.target->reset()) {
            if (settings.target->interrupted()) {
                result.interrupted = true;
            } else {
                result.verdict.fail(Verdict::Cause::NotRunToEnd,
                                    "the target: " + settings.target->failure());
            }
            return result;
        }
        zelk::tooling::setRemote(*controller, settings.target);
        options.halted = settings.target->halted();
    }
    std::optional<CoverageRecorder> recorder;
    if (settings.coverage != nullptr) {
        recorder.emplace(*settings.coverage, settings.scriptIndex);
        zelk::tooling::setObserver(*controller, &*recorder);
        // Each field a script asserts is marked in the coverage data.
        options.expected = [coverage = settings.coverage](const sim::ExpectField& field) {
            coverage->asserted[Field::of(field)] = true;
        };
    }
    std::optional<BothObservers> both;
    // A watch works only in simulated time. With coverage on, BothObservers keeps the recorder set
    // just above seeing events alongside the watch.
    if (settings.watch != nullptr && !settings.realTime) {
        if (recorder) {
            zelk::tooling::setObserver(*controller, &both.emplace(*recorder, *settings.watch));
        } else {
            zelk::tooling::setObserver(*controller, settings.watch);
        }
        options.keepTime = [&controller, watch = settings.watch] { watch->blockRead(*controller); };
    }
    options.cache = settings.cache;
    std::uint64_t lastLine = 0;
    ProblemKeeper keeper(result, settings.maxProblems);
    // The first line sets whether failure is expected, any marker warning, and the encoding cause
    // before the problems of later lines are kept.
    options.firstLine = [&result, &keeper](std::string_view line) {
        result.expectFailure = expectsFailure(line);
        result.markerWarning = markerLookalike(line);
        keeper.setCause(encodingCause(line));
    };
    if (settings.readTags) {
        options.headerLine = [&result](std::string_view line) { readTagLine(line, result.tags); };
    }
    // lastLine feeds stopReasonOf when the run ends early.
    options.problem = [&keeper, &lastLine](std::uint64_t line, std::string_view text) {
        lastLine = line;
        keeper(line, text);
    };
    const sim::ScriptRun run = sim::runScriptBody(input, transcript, *controller, options);
    if (settings.watch != nullptr && !settings.realTime) {
        settings.watch->finished(*controller);
    }
    controller.reset();  // a real-time timer thread reports nothing more after this

    // resultPass is what the script itself reported; the verdict below compares it with what was
    // expected.
    result.resultPass = !run.failed;
    // A halted target is checked before the stop reason, so its failure replaces any other cause.
    if (settings.target != nullptr && *settings.target->halted()) {
        // What the target answered can no longer be trusted: the script is not judged.
        if (settings.target->interrupted()) {
            result.interrupted = true;
        } else {
            result.verdict.fail(
                Verdict::Cause::NotRunToEnd,
                "line " + std::to_string(run.lastLine) + ": " + settings.target->failure());
        }
        return result;
    }
    // A script not run to its end never passes, expected to fail or not: its verdict is not
    // judged.
    if (std::string stop = stopReasonOf(run.end, lastLine); !stop.empty()) {
        result.verdict.fail(Verdict::Cause::NotRunToEnd, std::move(stop));
    } else if (result.resultPass == result.expectFailure) {
        result.verdict.fail(Verdict::Cause::WrongResult,
                            "expected " + std::string(sim::resultLine(result.expectFailure)) +
                                ", got " + std::string(sim::resultLine(!result.resultPass)));
    }
    return result;
}

ScriptResult runScriptText(const ScriptEntry& entry, const std::string& text, bool realTime,
                           CoverageData* coverage, std::string* transcript) {
    std::istringstream input(text);
    std::ostringstream output;
    DiscardBuffer discard;
    std::ostream nowhere(&discard);
    RunSettings settings;
    settings.realTime = realTime;
    settings.coverage = coverage;
    // No cap: every problem line is kept.
    settings.maxProblems = ~std::size_t{0};
    // Without a transcript destination, the banner and output still go to a stream that discards
    // them.
    std::ostream& out = transcript != nullptr ? static_cast<std::ostream&>(output) : nowhere;
    sim::printBanner(out, entry.path);
    ScriptResult result = runScriptStream(entry, input, out, settings);
    if (transcript != nullptr) {
        *transcript = std::move(output).str();
    }
    return result;
}

}  // namespace zelk::suite
