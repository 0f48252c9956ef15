/*
 * Checks the folder that generated scripts will go into, writes them there, and tells the user
 * what they cover. Inside the folder, a record file lists each script an earlier generation wrote,
 * with a hash of its text. writeScripts reads that record to tell three kinds of file apart:
 * earlier generated scripts, generated scripts a user has since edited, and the user's own files.
 * Based on that it overwrites, removes, leaves or refuses each file, then rewrites the record. The
 * two public writers call it, print a summary and turn what is left uncovered into an exit status
 * of 0 or 1.
 */
#include "generate/Output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <unistd.h>

#include "reports/Console.hpp"
#include "reports/Escape.hpp"
#include "run/AtomicFile.hpp"
#include "run/Script.hpp"

namespace zelk::suite {

// A path whose status cannot be read is treated as absent, so it falls through to the checks on
// the folder it would be made in.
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
        // Walks up to the nearest folder that exists. For example, with "out/a/b" under a working
        // folder that holds no "out", it tries ".../out/a", then ".../out", and stops at the
        // working folder. It never goes past the root.
        while (!parent.empty() && !fs::exists(parent, ec) && parent != parent.root_path()) {
            parent = parent.parent_path();
        }
        if (!fs::is_directory(parent, ec)) {
            return fail(refused + parent.string() + " is not a directory");
        }
        // Creating entries in the folder needs both write and search permission on it, so both are
        // tested here, before any suite run is spent.
        if (access(parent.c_str(), W_OK | X_OK) != 0) {
            return fail(refused + parent.string() + ": " + std::strerror(errno));
        }
    }
    return Done{};
}

namespace {

// The record, in the folder, of what the last generation wrote there: a line per script, its
// name and the FNV-1a hash of its text, so that a script edited by hand since is told apart.
constexpr std::string_view RecordName = ".zelk_suite_generated";

// Each byte is XORed in before the multiply, the order that FNV-1a uses; the product wraps modulo
// 2^64. The cast to unsigned char keeps bytes of 0x80 and above from being sign-extended.
std::uint64_t textHash(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char ch : text) {
        hash = (hash ^ static_cast<unsigned char>(ch)) * 1099511628211ULL;
    }
    return hash;
}

// The hash is always written as 16 zero-padded hex digits, and the buffer holds 17 bytes to leave
// room for the terminator. Because of this, a recorded hash and a freshly computed one can be
// compared as plain strings.
std::string hashText(std::uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// The whole of a small file; none when it cannot be read.
std::optional<std::string> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Only a real read error gives none. An empty file inserts nothing and yields an empty string,
    // so an empty file still counts as readable.
    return in.bad() ? std::nullopt : std::optional<std::string>(std::move(text).str());
}

// Writes the scripts into `dir` (made if need be): -1, with a message, when one cannot be;
// 1 when a user's own file stood in the way of one. Into a folder an earlier generation wrote
// (--force): its scripts that this one does not write are removed, each file overwritten that was
// edited by hand since is named, and a user's own file is never touched: one this generation would
// overwrite is an error.
int writeScripts(const std::string& dir, const Generation& generation, std::ostream& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Makes any missing parent folders as well. If the folder already exists, this is not an
    // error.
    fs::create_directories(dir, ec);
    if (ec) {
        error << errorLine("cannot generate into " + dir + ": " + ec.message());
        return -1;
    }
    const std::string recordPath = (fs::path(dir) / RecordName).string();
    std::map<std::string, std::string> written;  // by the last generation: name -> hash
    // Each record line is a hash followed by a name; a repeated name keeps the last hash. Without
    // a record the map stays empty, and then no file can be judged as edited by hand.
    if (const std::optional<std::string> record = readWhole(recordPath)) {
        std::istringstream lines(*record);
        std::string hash;
        std::string name;
        while (lines >> hash >> name) {
            written[name] = hash;
        }
    }
    // These are the names this generation will write. A name is taken out again when a user's own
    // file holds it, so that file is neither overwritten nor recorded.
    std::set<std::string> writing;
    for (const GeneratedScript& script : generation.scripts) {
        writing.insert(script.name);
    }
    // What is there now: an earlier generation's scripts, known by their header, and the
    // user's own files.
    int status = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        // Anything that is not a regular file with a script extension is left as it is.
        if (!entry.is_regular_file(ec) || !hasScriptExtension(name)) {
            continue;
        }
        const std::string path = entry.path().string();
        const std::optional<std::string> text = readWhole(path);
        // A file that cannot be read counts as not generated, so it is never overwritten or
        // removed.
        const bool generated = text && text->starts_with(GeneratedHeader);
        const auto recorded = written.find(name);
        // A file counts as edited only when the record names it and the hash differs. A generated
        // script that the record does not list counts as unedited, so it may be removed.
        const bool editedByHand =
            generated && recorded != written.end() && recorded->second != hashText(textHash(*text));
        if (writing.contains(name)) {
            if (!generated) {
                error << errorLine("not overwriting " + terminalText(path) +
                                   ": it was not written by zelk_suite --generate");
                writing.erase(name);
                status = 1;
            } else if (editedByHand) {
                error << warningLine("overwrote " + terminalText(path) +
                                     ", which was edited by hand after an earlier generation");
            }
        } else if (generated && editedByHand) {
            error << warningLine("left " + terminalText(path) +
                                 ", an earlier generation's script edited by hand since");
        } else if (generated) {
            // A failed removal leaves the file in place and says nothing.
            if (fs::remove(entry.path(), ec)) {
                error << warningLine("removed " + terminalText(path) +
                                     ", an earlier generation's script that this one does not "
                                     "write");
            }
        }
    }
    std::string record;
    // The record is built only from scripts actually written. Scripts blocked by a user's file
    // drop out of it.
    for (const GeneratedScript& script : generation.scripts) {
        if (!writing.contains(script.name)) {
            continue;
        }
        const std::string path = (fs::path(dir) / script.name).string();
        // The first write that fails stops the whole run with -1. Scripts written before it stay,
        // and the old record is left as it was.
        if (const Status done = writeFileAtomically(path, script.text); !done) {
            error << errorLine("cannot write " + path + ": " + done.reason());
            return -1;
        }
        record += hashText(textHash(script.text)) + " " + script.name + "\n";
    }
    // A record that cannot be kept only warns. The next generation then treats every existing
    // generated script as unedited.
    if (const Status kept = writeFileAtomically(recordPath, record); !kept) {
        error << warningLine("cannot keep the record of this generation (" + recordPath +
                             "): " + kept.reason());
    }
    return status;
}

}  // namespace

int writeGeneratedScripts(const std::string& dir, const Generation& generation,
                          int reachableOutcomes, std::ostream& out, std::ostream& error) {
    // When there is nothing to generate, the folder is not touched at all.
    if (generation.empty()) {
        out << "nothing to generate: the suite exercises all " << reachableOutcomes
            << " reachable outcomes and sends every obstacle flag while moving\n";
        return 0;
    }
    const int written = writeScripts(dir, generation, error);
    if (written < 0) {
        return 1;
    }
    // `left` holds the gaps that no tour reached, so `covered` counts only the outcomes the
    // scripts really exercise.
    const std::size_t covered = generation.outcomes - generation.left.size();
    // The obstacle script's events are taken out, so the ratio measures the tours alone.
    const std::size_t tourEvents = generation.events - generation.obstacleEvents;
    char ratio[32];
    // For example, 30 tour events over 20 outcomes prints "1.50". When nothing is covered, it
    // prints 0.00 instead of dividing by zero.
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
    // Any gap or obstacle flag left uncovered gives 1. Otherwise the result is writeScripts' own
    // status: 1 if a user's file blocked a script, else 0.
    return generation.left.empty() && generation.obstaclesLeft.empty() ? written : 1;
}

int writeFaultScripts(const std::string& dir, const Generation& generation, std::ostream& out,
                      std::ostream& error) {
    // Without any faults left alive, no folder is written.
    if (generation.faults == 0) {
        out << "nothing to generate: the suite kills every fault that is not equivalent\n";
        return 0;
    }
    const int written = writeScripts(dir, generation, error);
    if (written < 0) {
        return 1;
    }
    out << "generated " << generation.scripts.size() << " script"
        << (generation.scripts.size() == 1 ? "" : "s") << " with " << generation.events
        << " events into " << terminalText(dir) << ": they kill " << generation.faultsKilled
        << " of the " << generation.faults << " faults the suite left alive ("
        << generation.tourEvents << " events in tours through their outcomes)\n";
    for (const PlantedFault& fault : generation.faultsLeft) {
        error << errorLine("no script could be generated to kill " + fault.name());
    }
    // Returns 1 when some fault has no script that kills it; otherwise it passes on writeScripts'
    // status.
    return generation.faultsLeft.empty() ? written : 1;
}

}  // namespace zelk::suite
