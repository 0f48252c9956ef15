#pragma once

// The run of one script of a suite: on a controller of its own, on a manual clock (or in
// real time), streamed: the script is read in blocks, its transcript goes where the caller
// sends it, and its verdict and first problem lines are taken as they pass.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "RunCache.hpp"
#include "coverage/Coverage.hpp"
#include "run/Script.hpp"
#include "target/Target.hpp"
#include <zelk/Controller.hpp>
#include <zelk/tooling/ControllerObserver.hpp>
#include <zelk/tooling/FaultPlan.hpp>

namespace zelk::suite {

// Whether a script expects RESULT FAIL: its first line begins with the protocol's marker.
bool expectsFailure(std::string_view firstLine);

// A first line that looks like the expected-failure marker but is not it ("#Expected
// result: FAIL", "# expected result: fail", the marker behind a byte-order mark): the warning
// to give, which names the marker; empty for any other line. The verdict does not change:
// only the exact marker expects RESULT FAIL.
std::string markerLookalike(std::string_view firstLine);

// Watches a run from inside (the editor's checks): every event the controller handles, and
// each block of the script as the runner reads it, before the block's first line runs. A
// script handed to the runner a line per block is so watched line by line.
class RunWatch : public ControllerObserver {
public:
    virtual void blockRead(const Controller& controller) = 0;
    // The run has ended: the controller as the last line left it.
    virtual void finished(const Controller& controller) = 0;
};

// How one script is run.
struct RunSettings {
    bool realTime = false;
    CoverageData* coverage = nullptr;  // what the script exercised is added to it
    std::uint32_t scriptIndex = 0;     // its place in the run's list, for coverage's credit
    std::size_t maxProblems = 10;
    sim::RunCache* cache = nullptr;        // kept across the runs of one thread, if given
    const FaultPlan* faultPlan = nullptr;  // the fault planted in the script's controller
    RunWatch* watch = nullptr;             // on the virtual clock only
    TargetSession* target = nullptr;       // where the controller's logic runs, if not here
    bool readTags = true;                  // ScriptResult::tags from the header (run/Tags.hpp)
};

// Runs one script read from `input`, its transcript (byte for byte zelk_simulator's, after
// the banner line, which the caller writes) written to `transcript` as it comes.
ScriptResult runScriptStream(const ScriptEntry& entry, std::istream& input,
                             std::ostream& transcript, const RunSettings& settings);

// The same from a script's text; the transcript goes into `*transcript` if given.
ScriptResult runScriptText(const ScriptEntry& entry, const std::string& text, bool realTime,
                           CoverageData* coverage, std::string* transcript);

}  // namespace zelk::suite
