#include "generate/Output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "reports/Console.hpp"
#include "reports/Escape.hpp"
#include "run/AtomicFile.hpp"

namespace zelk::suite {

Status checkGenerateDir(const std::string& dir, bool force) {
    namespace fs = std::filesystem;
    const fs::path path(dir);
    const std::string refused = "cannot generate into " + dir + ": ";
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::exists(status) && !fs::is_directory(status)) {
        return fail(refused + "it is not a directory");
    }
    if (!force && fs::is_directory(status) && !fs::is_empty(path, ec)) {
        return fail(refused + "it is not empty (--force writes into it)");
    }
    if (!fs::exists(status)) {
        // It will be made: the nearest folder that exists must be one it can be made in.
        fs::path parent = fs::absolute(path, ec).parent_path();
        while (!parent.empty() && !fs::exists(parent, ec) && parent != parent.root_path()) {
            parent = parent.parent_path();
        }
        if (!fs::is_directory(parent, ec)) {
            return fail(refused + parent.string() + " is not a directory");
        }
        if (access(parent.c_str(), W_OK | X_OK) != 0) {
            return fail(refused + parent.string() + ": " + std::strerror(errno));
        }
    }
    return Done{};
}

namespace {

// Writes the scripts into `dir` (made if need be); 1, with a message, when one cannot be.
int writeScripts(const std::string& dir, const Generation& generation, std::ostream& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        error << errorLine("cannot generate into " + dir + ": " + ec.message());
        return 1;
    }
    for (const GeneratedScript& script : generation.scripts) {
        const std::string path = (fs::path(dir) / script.name).string();
        if (const Status written = writeFileAtomically(path, script.text); !written) {
            error << errorLine("cannot write " + path + ": " + written.reason());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int writeGeneratedScripts(const std::string& dir, const Generation& generation,
                          int reachableOutcomes, std::ostream& out, std::ostream& error) {
    if (generation.empty()) {
        out << "nothing to generate: the suite exercises all " << reachableOutcomes
            << " reachable outcomes and sends every obstacle flag while moving\n";
        return 0;
    }
    if (const int written = writeScripts(dir, generation, error); written != 0) {
        return written;
    }
    const std::size_t covered = generation.outcomes - generation.left.size();
    const std::size_t tourEvents = generation.events - generation.obstacleEvents;
    char ratio[32];
    std::snprintf(
        ratio, sizeof ratio, "%.2f",
        covered == 0 ? 0.0 : static_cast<double>(tourEvents) / static_cast<double>(covered));
    out << "generated " << generation.scripts.size() << " script"
        << (generation.scripts.size() == 1 ? "" : "s") << " with " << generation.events
        << " events into " << terminalText(dir) << ":";
    if (generation.outcomes > 0) {
        out << " they exercise the " << covered << " reachable outcomes the suite did not ("
            << tourEvents << " events, at least " << covered << ", one per outcome; " << ratio
            << " events per outcome)";
    }
    if (!generation.obstacles.empty()) {
        out << (generation.outcomes > 0 ? ";" : "") << " " << generation.obstacleEvents
            << " events send the " << generation.obstacles.size()
            << " obstacle flag combinations never sent while moving";
    }
    out << '\n';
    for (const OutcomeGap& gap : generation.left) {
        error << errorLine("no script could be generated for " + gap.text());
    }
    for (const Obstacle obstacle : generation.obstaclesLeft) {
        error << errorLine("no script could send the obstacle flags " + obstacle.name() +
                           " to a moving cleaner");
    }
    return generation.left.empty() && generation.obstaclesLeft.empty() ? 0 : 1;
}

int writeFaultScripts(const std::string& dir, const Generation& generation, std::ostream& out,
                      std::ostream& error) {
    if (generation.faults == 0) {
        out << "nothing to generate: the suite kills every fault that is not equivalent\n";
        return 0;
    }
    if (const int written = writeScripts(dir, generation, error); written != 0) {
        return written;
    }
    out << "generated " << generation.scripts.size() << " script"
        << (generation.scripts.size() == 1 ? "" : "s") << " with " << generation.events
        << " events into " << terminalText(dir) << ": they kill " << generation.faultsKilled
        << " of the " << generation.faults << " faults the suite left alive ("
        << generation.tourEvents << " events in tours through their outcomes)\n";
    for (const PlantedFault& fault : generation.faultsLeft) {
        error << errorLine("no script could be generated to kill " + fault.name());
    }
    return generation.faultsLeft.empty() ? 0 : 1;
}

}  // namespace zelk::suite
