#include "run/Pool.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>

#include "RunCache.hpp"
#include "run/FileSource.hpp"
#include "run/Interruption.hpp"
#include "run/Runner.hpp"
#include "run/TranscriptSinks.hpp"
#include "snapshots/Snapshots.hpp"

namespace zelk::suite {
namespace {

namespace fs = std::filesystem;

bool openTranscript(const std::string& dir, const ScriptEntry& entry, std::ofstream& out,
                    std::string& error) {
    const fs::path target = fs::path(dir) / (entry.transcriptName + ".out");
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
        error = target.parent_path().string() + ": " + ec.message();
        return false;
    }
    // Unbuffered: the runner hands over whole blocks of 64 KiB.
    out.rdbuf()->pubsetbuf(nullptr, 0);
    out.open(target, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        error = target.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

SuiteRun runSuite(const std::vector<ScriptEntry>& scripts, const SuiteOptions& options) {
    SuiteRun run;
    std::vector<ScriptResult>& results = run.results;
    results.resize(scripts.size());
    std::mutex coverageMutex;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> workerCount{0};
    std::size_t done = 0;
    std::mutex progressMutex;

    // What a worker reads and writes scripts through, set up once for all its scripts.
    struct Streams {
        FileSource source;
        std::istream input{&source};
        DiscardBuffer discard;
        std::ostream nowhere{&discard};
        FileSource snapshotSource;
        SnapshotBuffers snapshotBuffers;
        TranscriptSinks sinks;
        std::ostream sinkStream{&sinks};
        sim::RunCache cache{true};  // suite runs know "wait"
    };

    // One script: read in blocks, its transcript written as it comes, to its file and into
    // its snapshot's check or writing.
    const auto runOne = [&options](Streams& streams, const ScriptEntry& entry, std::uint32_t index,
                                   CoverageData* coverage, TargetSession* target) {
        ScriptResult result;
        result.path = entry.path;
        if (const Status opened = streams.source.open(entry.path, entry.regularFile); !opened) {
            if (interruptionRequested()) {  // woken from a wait for a writer (a FIFO)
                result.skipped = true;
                result.interrupted = true;
                return result;
            }
            result.verdict.fail(Verdict::Cause::NotOpened,
                                "cannot open script file: " + opened.reason());
            return result;
        }
        streams.input.clear();
        std::optional<std::ofstream> file;  // only where transcripts are kept: it costs
        std::string transcriptError;
        if (!options.transcriptDir.empty() &&
            !openTranscript(options.transcriptDir, entry, file.emplace(), transcriptError)) {
            file.reset();
        }
        SnapshotPlan plan;
        planSnapshot(plan, entry, options.snapshots, streams.snapshotSource,
                     streams.snapshotBuffers, 4 * options.maxProblems);
        TranscriptSinks& sinks = streams.sinks;
        std::ostream& sinkStream = streams.sinkStream;
        sinkStream.clear();
        sinks.file = file ? &*file : nullptr;
        sinks.check = plan.check ? &*plan.check : nullptr;
        sinks.snapshot = plan.writer ? &*plan.writer : nullptr;
        const bool anySink =
            sinks.file != nullptr || sinks.check != nullptr || sinks.snapshot != nullptr;
        std::ostream& transcript = anySink ? sinkStream : streams.nowhere;
        sinks.banner(entry.path, bannerNameOf(entry.path));
        RunSettings settings;
        settings.realTime = options.realTime;
        settings.coverage = coverage;
        settings.scriptIndex = index;
        settings.maxProblems = options.maxProblems;
        settings.cache = &streams.cache;
        settings.faultPlan = options.faultPlan;
        settings.target = target;
        settings.readTags = options.readTags;
        result = runScriptStream(entry, streams.input, transcript, settings);
        if (options.lint) {
            // Read again by its own stream: a FIFO or a device is read once, by its run.
            struct stat info {};
            if (::stat(entry.path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                std::ifstream again(entry.path, std::ios::binary);
                result.lint = lintScript(again);
            }
        }
        const bool interrupted = streams.source.interrupted() ||
                                 streams.snapshotSource.interrupted() || result.interrupted;
        streams.source.close();
        if (file) {
            file->close();
            if (!*file) {
                transcriptError = entry.transcriptName + ".out: cannot write";
            }
        }
        if (!transcriptError.empty()) {  // a lost transcript must not pass silently
            result.verdict.fail(Verdict::Cause::Transcript,
                                "cannot write transcript: " + transcriptError);
        }
        if (interrupted) {
            // Not run to its end: it counts as skipped, and no snapshot is written from it.
            if (plan.writer) {
                plan.writer->abandon();
            }
            streams.snapshotSource.close();
            ScriptResult stopped;
            stopped.path = entry.path;
            stopped.skipped = true;
            stopped.interrupted = true;
            return stopped;
        }
        if (target != nullptr && *target->halted()) {
            // The target failed mid-script: the transcript is cut short. It is neither
            // compared with the snapshot nor written over it.
            if (plan.writer) {
                plan.writer->abandon();
            }
            streams.snapshotSource.close();
            return result;
        }
        settleSnapshot(plan, result, 4 * options.maxProblems);
        streams.snapshotSource.close();
        return result;
    };

    const auto work = [&] {
        const InterruptibleThread interruptible;  // an interruption wakes a blocked read
        // Each worker counts into its own data, merged once at the end: sums do not depend
        // on which worker ran which script.
        CoverageData mine;
        CoverageData* coverage = options.coverage ? &mine : nullptr;
        Streams streams;
        TargetSession* const target = options.targets.empty()
                                          ? nullptr
                                          : options.targets[workerCount++ % options.targets.size()];
        for (std::size_t i = next++; i < scripts.size(); i = next++) {
            const ScriptEntry& entry = scripts[i];
            if (stop.load() || interruptionRequested()) {
                results[i].path = entry.path;
                results[i].skipped = true;  // never started: an earlier script did not pass
                results[i].interrupted = interruptionRequested();
                continue;
            }
            const auto start = std::chrono::steady_clock::now();
            ScriptResult result;
            try {
                result = runOne(streams, entry, static_cast<std::uint32_t>(i), coverage, target);
            } catch (const std::exception& error) {
                // No memory to be had, for one: this script fails, the others still run.
                result = ScriptResult{};
                result.path = entry.path;
                result.opened = true;
                result.verdict.fail(Verdict::Cause::NotRunToEnd,
                                    std::string("cannot run: ") + error.what());
            }
            result.time = std::chrono::steady_clock::now() - start;
            if (options.failFast && !result.passed()) {
                stop = true;
            }
            results[i] = std::move(result);
            if (options.progress) {
                std::scoped_lock lock(progressMutex);
                options.progress(++done, scripts.size(), results[i]);
            }
        }
        if (coverage != nullptr) {
            std::scoped_lock lock(coverageMutex);
            run.coverage.merge(mine);
        }
    };

    const std::size_t workers =
        std::min<std::size_t>(std::max(1U, options.jobs), std::max<std::size_t>(1, scripts.size()));
    runOnWorkers(workers, work);
    return run;
}

void runOnWorkers(std::size_t workers, const std::function<void()>& work) {
    std::vector<std::thread> threads;
    for (std::size_t w = 1; w < workers; ++w) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads: the work is shared among those that started
        }
    }
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }
}

}  // namespace zelk::suite
