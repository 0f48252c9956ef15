#pragma once

// Running a suite's scripts in one process, each on a controller of its own, several at
// once: a pool of workers, each keeping what its runs share (streams, buffers, the plans of
// lines), the results kept in the order of the scripts whatever the parallelism.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "coverage/Coverage.hpp"
#include "run/Script.hpp"
#include "snapshots/SnapshotMode.hpp"
#include "target/Target.hpp"
#include <zelk/tooling/FaultPlan.hpp>

namespace zelk::suite {

struct SuiteOptions {
    unsigned jobs = 1;
    bool realTime = false;
    bool coverage = false;
    std::size_t maxProblems = 10;
    std::string transcriptDir;  // empty: transcripts are not written
    SnapshotMode snapshots = SnapshotMode::Check;
    bool failFast = false;  // start no script after one that did not pass
    bool lint = false;      // each script that is a regular file is checked too (lint/Lint.hpp)
    const FaultPlan* faultPlan = nullptr;  // planted in every script's controller
    bool readTags = true;  // each result's requirements and tags, which only reports read
    // Where the scripts run, if not here: one session a worker, the first `jobs` used.
    std::vector<TargetSession*> targets;
    // Called after each script, from the thread that ran it, one call at a time.
    std::function<void(std::size_t done, std::size_t total, const ScriptResult&)> progress;
};

struct SuiteRun {
    std::vector<ScriptResult> results;  // in the order of the scripts, whatever the parallelism
    CoverageData coverage;              // of every script, with SuiteOptions::coverage
};

SuiteRun runSuite(const std::vector<ScriptEntry>& scripts, const SuiteOptions& options);

// Runs `work` on `workers` threads, the calling one among them, and returns when all are
// done. A thread the system refuses is not an error: the others share the work.
void runOnWorkers(std::size_t workers, const std::function<void()>& work);

}  // namespace zelk::suite
