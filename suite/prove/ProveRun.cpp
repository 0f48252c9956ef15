/*
 * Runs --prove in stages. Every path is read with readPropertyFile and parsed, and all read and
 * parse errors are reported before anything is explored. The run then checks the property count
 * and refuses any output that would land on an input file or on a user's own script. All
 * properties go to one proveProperties call, and verdicts are matched back to their files by
 * position. Each verdict is printed, then counterexample scripts and the JSON are written
 * atomically. Exit status is UsageErrorStatus for bad input or options, 1 for an unproved property
 * or a failed write, and 0 otherwise.
 */
#include "prove/ProveRun.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/Options.hpp"
#include "reports/Console.hpp"
#include "run/AtomicFile.hpp"
#include "run/PathKeys.hpp"

namespace zelk::suite::prove {
namespace {

// The keys of --prove-json, each written here alone.
namespace key {
constexpr const char* Properties = "properties";
constexpr const char* File = "file";
constexpr const char* Line = "line";
constexpr const char* Name = "name";
constexpr const char* Text = "property";
constexpr const char* Verdict = "verdict";
constexpr const char* States = "states";
constexpr const char* Bound = "bound";
constexpr const char* Commands = "commands";
constexpr const char* Script = "counterexample";
constexpr const char* Expects = "expects";
constexpr const char* How = "how";
constexpr const char* Shortest = "shortest";
constexpr const char* Proved = "proved";
constexpr const char* Violated = "violated";
constexpr const char* Undecided = "undecided";
}  // namespace key

// Bounded has no word of its own and is reported as "undecided". The same three words also serve
// as the JSON's count keys.
const char* verdictWord(Verdict::Kind kind) {
    switch (kind) {
        case Verdict::Kind::Proved:
            return key::Proved;
        case Verdict::Kind::Violated:
            return key::Violated;
        case Verdict::Kind::Bounded:
            break;
    }
    return key::Undecided;
}

// The first line of every script --counterexamples writes: a file that starts otherwise is
// the user's, and is never written over.
constexpr std::string_view ScriptMark = "# Counterexample to the property ";

// Each script is named only after its property, e.g. folder "out" and name "p1" give
// "out/p1.zelk". Two properties with one name would therefore share a file, which runProve
// refuses.
std::string counterexamplePath(const std::string& folder, const std::string& name) {
    return (std::filesystem::path(folder) / (name + ".zelk")).string();
}

// Whether the file at `path` is absent, or a script an earlier --counterexamples wrote.
bool mayWrite(const std::string& path) {
    struct stat status {};
    // lstat does not follow a symbolic link, so a link is not a regular file and is refused. Only
    // ENOENT counts as absent; any other lstat failure refuses too.
    if (lstat(path.c_str(), &status) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISREG(status.st_mode)) {
        return false;
    }
    // This uses the property-file reader, so an unreadable file or one over MaxPropertyFileBytes
    // is refused. A file counts as written earlier only if it opens with ScriptMark, the opening
    // counterexampleScript writes.
    const Result<std::string> text = readPropertyFile(path);
    return text && text->starts_with(ScriptMark);
}

int usage(const std::string& message) {
    std::cerr << suite::errorLine(message);
    return UsageErrorStatus;
}

}  // namespace

Result<std::string> readPropertyFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail("cannot open " + path + ": " + std::strerror(errno));
    }
    struct stat status {};
    // Only a folder is refused here, with its own message. If fstat fails, reading still goes
    // ahead.
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        return fail(path + " is a folder, not a property file");
    }
    std::string text;
    char buffer[1 << 14];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // An interrupted read is retried rather than reported.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // errno is saved first because close may change it.
            const int error = errno;
            ::close(fd);
            return fail("cannot read " + path + ": " + std::strerror(error));
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        // The size is checked after each chunk, so at most one chunk past the limit is held before
        // refusing. A file of exactly MaxPropertyFileBytes is accepted. With 1 << 20, the message
        // says 1 MiB.
        if (text.size() > MaxPropertyFileBytes) {
            ::close(fd);
            return fail(path + " is larger than " + std::to_string(MaxPropertyFileBytes >> 20) +
                        " MiB: not a property file");
        }
    }
    ::close(fd);
    return text;
}

void writeVerdict(std::ostream& out, const Property& property, const Verdict& verdict) {
    switch (verdict.kind) {
        case Verdict::Kind::Proved:
            out << "proved " << property.name << " (" << verdict.states << " states)\n";
            return;
        case Verdict::Kind::Bounded:
            out << "undecided " << property.name << ": holds for every script of up to "
                << verdict.bound << " commands (" << verdict.states << " states)\n";
            return;
        case Verdict::Kind::Violated:
            break;
    }
    // Only Violated reaches here, and it dereferences the counterexample, so a violated verdict
    // must carry one.
    const Counterexample& found = *verdict.counterexample;
    // The noun follows the count: 1 gives "1 command", 3 gives "3 commands".
    out << "violated " << property.name << ": " << found.commands.size()
        << (found.commands.size() == 1 ? " command\n" : " commands\n");
    for (const std::string& line : found.commands) {
        out << "    " << line << '\n';
    }
    for (const auto& [field, value] : found.expects) {
        out << "    expect " << field << ' ' << value << '\n';
    }
}

void writeProveJson(std::ostream& out, const std::vector<ProvenProperty>& proven) {
    nlohmann::ordered_json properties = nlohmann::ordered_json::array();
    // The counts are indexed by each kind's value cast to size_t, so every Verdict::Kind value
    // must be below three.
    std::size_t counts[3] = {0, 0, 0};
    for (const ProvenProperty& entry : proven) {
        const Verdict& verdict = entry.verdict;
        ++counts[static_cast<std::size_t>(verdict.kind)];
        nlohmann::ordered_json item;
        item[key::File] = entry.file;
        item[key::Line] = entry.property->line;
        item[key::Name] = entry.property->name;
        item[key::Text] = entry.property->text;
        item[key::Verdict] = verdictWord(verdict.kind);
        item[key::States] = verdict.states;
        // The bound is written only for Bounded, the one kind whose bound writeVerdict reports.
        if (verdict.kind == Verdict::Kind::Bounded) {
            item[key::Bound] = verdict.bound;
        }
        if (verdict.counterexample) {
            const Counterexample& found = *verdict.counterexample;
            // The command count is stored next to the script itself, so a reader need not count
            // the lines.
            item[key::Commands] = found.commands.size();
            item[key::Script] = found.commands;
            nlohmann::ordered_json expects = nlohmann::ordered_json::object();
            for (const auto& [field, value] : found.expects) {
                expects[field] = value;
            }
            item[key::Expects] = std::move(expects);
            item[key::How] = found.how;
            item[key::Shortest] = found.shortest;
        }
        properties.push_back(std::move(item));
    }
    nlohmann::ordered_json document;
    document[key::Properties] = std::move(properties);
    document[key::Proved] = counts[static_cast<std::size_t>(Verdict::Kind::Proved)];
    document[key::Violated] = counts[static_cast<std::size_t>(Verdict::Kind::Violated)];
    // Bounded verdicts are counted under "undecided", matching verdictWord.
    document[key::Undecided] = counts[static_cast<std::size_t>(Verdict::Kind::Bounded)];
    out << document.dump(2) << '\n';
}

int runProve(const CommandLine& options) {
    // Every file is read and checked for mistakes before anything is explored.
    std::vector<std::pair<std::string, PropertyFile>> files;
    // The loop continues after an error so that every file's mistakes are shown in one run. The
    // flag stops the run only once all files are read.
    bool mistaken = false;
    for (const std::string& path : options.paths) {
        Result<std::string> text = readPropertyFile(path);
        if (!text) {
            std::cerr << suite::errorLine(text.reason());
            mistaken = true;
            continue;
        }
        PropertyFile parsed = parseProperties(*text);
        for (const PropertyError& error : parsed.errors) {
            std::cerr << prove::errorLine(path, error) << '\n';
            mistaken = true;
        }
        files.emplace_back(path, std::move(parsed));
    }
    if (mistaken) {
        return UsageErrorStatus;
    }
    std::size_t count = 0;
    for (const auto& [path, file] : files) {
        count += file.properties.size();
    }
    // The limit applies to the total across all files: two files of 600 properties give 1200 and
    // are refused.
    if (count > MaxProperties) {
        return usage(std::to_string(count) + " properties, more than the " +
                     std::to_string(MaxProperties) + " one run checks: split them into runs");
    }
    PathKeys keys;
    // Inputs are keyed by keys.keyOf(writtenThrough(path)), the same form later used for every
    // output path. Each output is thus compared with the inputs in one form.
    std::map<std::string, std::string, std::less<>> inputs;  // key: the property file
    for (const auto& [path, file] : files) {
        inputs.emplace(keys.keyOf(writtenThrough(path)), path);
    }
    if (!options.proveJson.empty()) {
        const std::string jsonKey = keys.keyOf(writtenThrough(options.proveJson));
        // Refusing here means the report cannot overwrite a property file, and nothing has been
        // written yet when it refuses.
        if (const auto found = inputs.find(jsonKey); found != inputs.end()) {
            return usage("--prove-json " + options.proveJson + " is the property file " +
                         found->second + ": the report would overwrite it");
        }
    }
    if (!options.counterexamples.empty()) {
        std::map<std::string, std::string, std::less<>> names;  // name: its file
        for (const auto& [path, file] : files) {
            for (const Property& property : file.properties) {
                // Names are checked across all files and within each file. The first duplicate
                // stops the run before any script or folder is made.
                const auto [earlier, added] = names.emplace(property.name, path);
                if (!added) {
                    return usage("the property " + property.name + " is in both " +
                                 earlier->second + " and " + path +
                                 ": --counterexamples would write one script for both");
                }
                const std::string script =
                    counterexamplePath(options.counterexamples, property.name);
                // Every script path is checked before any is written, so a refusal leaves the
                // folder untouched.
                if (!mayWrite(script)) {
                    return usage("--counterexamples: " + script +
                                 " is not a counterexample written by zelk_suite: it is left "
                                 "as it is; choose another folder");
                }
                if (const auto found = inputs.find(keys.keyOf(writtenThrough(script)));
                    found != inputs.end()) {
                    return usage("--counterexamples would write over the property file " +
                                 found->second);
                }
            }
        }
        std::error_code error;
        // This is the error_code overload, so a failure becomes a usage message instead of an
        // exception.
        std::filesystem::create_directories(options.counterexamples, error);
        if (error) {
            return usage("--counterexamples " + options.counterexamples +
                         ": cannot make the folder: " + error.message());
        }
    }
    // One exploration serves the properties of every file.
    std::vector<Property> all;
    // Properties are joined in file order, and proveProperties returns verdicts in that same
    // order. The `at` index below relies on this to pair each verdict with its property.
    for (const auto& [path, file] : files) {
        all.insert(all.end(), file.properties.begin(), file.properties.end());
    }
    const std::vector<Verdict> verdicts = proveProperties(all);
    std::vector<ProvenProperty> proven;
    std::size_t at = 0;
    for (const auto& [path, file] : files) {
        for (const Property& property : file.properties) {
            writeVerdict(std::cout, property, verdicts[at]);
            // The stored pointer points into `files`, which lives until runProve returns, past
            // every use of `proven`.
            proven.push_back({path, &property, verdicts[at]});
            ++at;
        }
    }
    std::size_t unproved = 0;
    for (const ProvenProperty& entry : proven) {
        // Both Violated and Bounded count as not proved.
        if (entry.verdict.kind != Verdict::Kind::Proved) {
            ++unproved;
        }
        if (entry.verdict.counterexample && !options.counterexamples.empty()) {
            const std::string script =
                counterexamplePath(options.counterexamples, entry.property->name);
            // A violated verdict always carries a counterexample, and a Bounded one may not. The
            // first failed write stops the run with status 1; scripts written before it stay.
            if (const Status written = writeFileAtomically(
                    script, counterexampleScript(*entry.property, *entry.verdict.counterexample));
                !written) {
                std::cerr << suite::errorLine("cannot write " + script + ": " + written.reason());
                return 1;
            }
        }
    }
    if (!options.proveJson.empty()) {
        std::ostringstream json;
        writeProveJson(json, proven);
        // The JSON is written after the scripts and covers every property, including proved ones.
        if (const Status written = writeFileAtomically(options.proveJson, json.str()); !written) {
            std::cerr << suite::errorLine("cannot write --prove-json " + options.proveJson + ": " +
                                          written.reason());
            return 1;
        }
    }
    // Proved is derived as the total less unproved, e.g. 5 properties with 2 unproved print "3
    // proved, 2 not proved".
    std::cout << proven.size() - unproved << " proved, " << unproved << " not proved\n";
    std::cout.flush();
    return unproved == 0 ? 0 : 1;
}

}  // namespace zelk::suite::prove
