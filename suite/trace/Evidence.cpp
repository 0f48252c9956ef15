/*
 * Prepares and writes the evidence pack in two steps. planEvidence runs before the suite: it
 * refuses a folder that is not empty, and it reads and parses every property file, gathering all
 * their mistakes into one message. writeEvidence runs after the suite. It renders each report into
 * a string in a fixed order and adds the coverage, fault and property files only when their input
 * is there. It then builds the README from that list and writes each file. The manifest comes last
 * and holds the SHA-256 of every input and of every written file. Digest wraps OpenSSL's EVP
 * SHA-256 and serves both sha256Hex and sha256OfFile.
 */
#include "trace/Evidence.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/Options.hpp"
#include "prove/ProveRun.hpp"
#include "prove/Prover.hpp"
#include "snapshots/Snapshots.hpp"
#include "trace/Trace.hpp"

#ifndef ZELK_VERSION
// Fallbacks used when the build does not define these; the text goes into both the README and the
// manifest.
#define ZELK_VERSION "unknown"
#endif
#ifndef ZELK_BUILD
#define ZELK_BUILD "unknown"
#endif

namespace zelk::suite {
namespace {

// The files of a pack, in the order they are written and listed.
constexpr const char* TraceCsv = "trace.csv";
constexpr const char* TraceHtml = "trace.html";
constexpr const char* TraceMarkdown = "trace.md";
constexpr const char* CoverageHtml = "coverage.html";
constexpr const char* CoverageJson = "coverage.json";
constexpr const char* FaultsJson = "faults.json";
constexpr const char* FaultsText = "faults.txt";
constexpr const char* PropertiesText = "properties.txt";
constexpr const char* PropertiesJson = "properties.json";
constexpr const char* Junit = "junit.xml";
constexpr const char* Readme = "README.md";
constexpr const char* Manifest = "manifest.json";

// Owns an EVP_MD_CTX set up for SHA-256. If allocation or init fails, context_ stays null, so
// add() returns false and hex() returns empty; callers see the failure only at hex(). Copying is
// deleted because two copies would free the same context.
class Digest {
public:
    Digest() : context_(EVP_MD_CTX_new()) {
        if (context_ != nullptr && EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
            EVP_MD_CTX_free(context_);
            context_ = nullptr;
        }
    }
    ~Digest() { EVP_MD_CTX_free(context_); }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    bool add(const void* data, std::size_t size) {
        return context_ != nullptr && EVP_DigestUpdate(context_, data, size) == 1;
    }
    // Empty when the digest failed.
    std::string hex() {
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (context_ == nullptr || EVP_DigestFinal_ex(context_, value, &size) != 1) {
            return {};
        }
        static constexpr char Digits[] = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < size; ++i) {
            // Each byte becomes two digits, high nibble first: 0xA5 gives "a5". A 32-byte SHA-256
            // value gives 64 characters.
            text += Digits[value[i] >> 4U];
            text += Digits[value[i] & 0xFU];
        }
        return text;
    }

private:
    EVP_MD_CTX* context_;
};

// Writes a new file, never one that is there.
Status writeNewFile(const std::filesystem::path& path, std::string_view text) {
    // O_EXCL makes the open fail if the file already exists, and O_NOFOLLOW refuses a symbolic
    // link in the last component. A file that appears after the emptiness check is therefore never
    // overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        return fail("cannot write " + path.string() + ": " + std::strerror(errno));
    }
    while (!text.empty()) {
        const ssize_t wrote = ::write(fd, text.data(), text.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes counts as a failure, so the loop cannot spin without making
        // progress.
        if (wrote <= 0) {
            const int error = errno;
            ::close(fd);
            return fail("cannot write " + path.string() + ": " + std::strerror(error));
        }
        // A partial write leaves the rest of the text for the next pass.
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    // Errors reported by close() count as write failures too.
    if (::close(fd) != 0) {
        return fail("cannot write " + path.string() + ": " + std::strerror(errno));
    }
    return Done{};
}

// Runs a report writer into a string stream and returns the text, so each file can be hashed and
// listed before anything is written.
std::string rendered(void (*write)(std::ostream&, const ReportInput&), const ReportInput& input) {
    std::ostringstream text;
    write(text, input);
    return std::move(text).str();
}

std::string utcNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    // The format yields 20 characters plus the terminator, which fits the 32-byte buffer. The time
    // is UTC, to the second, with a trailing Z.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// stat() is checked first so that a pipe or device the run already read is not opened again. Such
// an input gets a null sha256 and a note instead. A read failure is recorded as a note too, not as
// an error.
nlohmann::json inputEntry(const std::string& path, std::string_view kind) {
    nlohmann::json entry{{"path", path}, {"kind", kind}};
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        entry["sha256"] = nullptr;
        entry["note"] = "not a regular file: read once, by its run";
        return entry;
    }
    Result<std::string> digest = sha256OfFile(path);
    if (!digest) {
        entry["sha256"] = nullptr;
        entry["note"] = digest.reason();
        return entry;
    }
    entry["sha256"] = *digest;
    return entry;
}

}  // namespace

std::string sha256Hex(std::string_view text) {
    Digest digest;
    digest.add(text.data(), text.size());
    return digest.hex();
}

Result<std::string> sha256OfFile(const std::string& path) {
    // O_NONBLOCK and O_NOCTTY keep the open from stalling on a FIFO or taking a terminal as the
    // controlling tty.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return fail(std::string("cannot read it: ") + std::strerror(errno));
    }
    Digest digest;
    // The file is read in 64 KiB blocks, so its size does not matter for memory.
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return fail(std::string("cannot read it: ") + std::strerror(error));
        }
        if (got == 0) {
            break;
        }
        // The result of add() is not checked here; a failed context shows up below as an empty hex
        // string.
        digest.add(block, static_cast<std::size_t>(got));
    }
    ::close(fd);
    std::string hex = digest.hex();
    if (hex.empty()) {
        return fail("SHA-256 is not available");
    }
    return hex;
}

Result<EvidencePlan> planEvidence(const CommandLine& options) {
    namespace fs = std::filesystem;
    EvidencePlan plan;
    plan.dir = options.evidence;
    std::error_code error;
    // symlink_status makes a dangling link count as existing. status() then follows it, finds no
    // folder, and reports "is not a folder".
    const fs::file_status status = fs::symlink_status(plan.dir, error);
    if (fs::exists(status)) {
        if (!fs::is_directory(fs::status(plan.dir, error))) {
            return fail("--evidence " + plan.dir + " is not a folder");
        }
        // An error while listing the folder, such as no permission, is refused the same way as a
        // folder that has files in it.
        if (!fs::is_empty(plan.dir, error) || error) {
            return fail("--evidence " + plan.dir +
                        " has files in it: the pack goes into an empty or new folder");
        }
    }
    std::string mistakes;
    // Every file is read and parsed even after a mistake, so the user sees all the mistakes at
    // once, one per line.
    for (const std::string& path : options.propertyFiles) {
        Result<std::string> text = prove::readPropertyFile(path);
        if (!text) {
            mistakes += (mistakes.empty() ? "" : "\n") + text.reason();
            continue;
        }
        prove::PropertyFile parsed = prove::parseProperties(*text);
        for (const prove::PropertyError& each : parsed.errors) {
            std::string line = prove::errorLine(path, each);
            mistakes += (mistakes.empty() ? "" : "\n") + line;
        }
        // propertyTexts and properties are appended together and stay index-aligned, one pair per
        // readable file.
        plan.propertyTexts.emplace_back(path, std::move(*text));
        plan.properties.emplace_back(path, std::move(parsed));
    }
    if (!mistakes.empty()) {
        return fail(std::move(mistakes));
    }
    return plan;
}

Result<std::vector<PackFile>> writeEvidence(const CommandLine& options, const EvidencePlan& plan,
                                            const std::vector<ScriptEntry>& scripts,
                                            const ReportInput& input) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Emptiness is checked again because the suite ran between planEvidence and now.
    fs::create_directories(plan.dir, error);
    if (error) {
        return fail("--evidence " + plan.dir + ": cannot make the folder: " + error.message());
    }
    if (!fs::is_empty(plan.dir, error) || error) {
        return fail("--evidence " + plan.dir + " has files in it: the pack is not written");
    }
    ReportInput report = input;
    report.timeless = !options.timestamp;

    std::vector<std::pair<PackFile, std::string>> files;
    const auto add = [&files](const char* name, std::string what, std::string text) {
        files.emplace_back(PackFile{name, std::move(what)}, std::move(text));
    };
    add(TraceCsv, "the traceability matrix: each requirement, its scripts, its status",
        rendered(&writeTraceCsvReport, report));
    add(TraceHtml, "the same matrix as a page, for the screen and for print",
        rendered(&writeTraceHtmlReport, report));
    add(TraceMarkdown, "the same matrix in Markdown", rendered(&writeTraceMarkdownReport, report));
    if (report.coverage != nullptr) {
        add(CoverageHtml,
            "the transition coverage: the state machine drawn, every pair and outcome with the "
            "scripts that exercised it",
            rendered(&writeCoverageHtmlReport, report));
        add(CoverageJson, "the same coverage as JSON", rendered(&writeCoverageJsonReport, report));
    }
    if (report.faults != nullptr) {
        add(FaultsJson,
            "the fault analysis: each single fault of the controller's behaviour, and whether "
            "the suite kills it",
            rendered(&writeFaultsJsonReport, report));
        // faults.txt is written only when no script failed.
        if (report.failing.empty()) {
            std::ostringstream text;
            writeFaultsText(text, *report.faults);
            add(FaultsText, "the survivors of the fault analysis and its figures, as text",
                std::move(text).str());
        }
    }
    if (!plan.properties.empty()) {
        // All properties are proved in one call. The second loop walks the files in the same
        // order, so verdicts[at] matches each property. For example, files with 2 and 3 properties
        // use verdicts[0] to verdicts[4], and at ends at 5.
        std::vector<prove::Property> all;
        for (const auto& [path, file] : plan.properties) {
            all.insert(all.end(), file.properties.begin(), file.properties.end());
        }
        const std::vector<prove::Verdict> verdicts = prove::proveProperties(all);
        std::vector<prove::ProvenProperty> proven;
        std::ostringstream text;
        std::size_t at = 0;
        std::size_t proved = 0;
        for (const auto& [path, file] : plan.properties) {
            for (const prove::Property& property : file.properties) {
                prove::writeVerdict(text, property, verdicts[at]);
                proved += verdicts[at].kind == prove::Verdict::Kind::Proved ? 1U : 0U;
                // &property points into plan.properties, which the caller keeps alive past
                // proveJson.
                proven.push_back({path, &property, verdicts[at]});
                ++at;
            }
        }
        // With 5 properties of which 3 proved, this writes "3 proved, 2 not proved".
        text << proved << " proved, " << (at - proved) << " not proved\n";
        add(PropertiesText, "the verdict of each property of the property files",
            std::move(text).str());
        std::ostringstream json;
        prove::writeProveJson(json, proven);
        add(PropertiesJson, "the same verdicts as JSON", std::move(json).str());
    }
    add(Junit, "the results of the scripts as JUnit XML, each with its requirements",
        rendered(&writeJunit, report));

    // The README lists every file, itself and the manifest included.
    std::string readme =
        "# Evidence pack\n\n"
        "Written by `zelk_suite " ZELK_VERSION
        "` in one run over the suite. `manifest.json` "
        "gives the command line and the SHA-256 of every file read and of every file here; "
        "without `--timestamp` two runs on the same inputs write the same bytes.\n\n"
        "| File | What it is |\n|---|---|\n";
    // The table lists only what is already in files. README and manifest rows are added by hand
    // because the README is not yet in the list and the manifest is written separately.
    for (const auto& [file, text] : files) {
        readme += "| `" + file.name + "` | " + file.what + " |\n";
    }
    readme += std::string("| `") + Readme + "` | this list |\n";
    readme += std::string("| `") + Manifest +
              "` | the tool's version and build, the command line, the SHA-256 of each input and "
              "of each file of the pack |\n";
    add(Readme, "this list", std::move(readme));

    nlohmann::json manifest;
    manifest["tool"] = {{"name", "zelk_suite"}, {"version", ZELK_VERSION}, {"build", ZELK_BUILD}};
    manifest["command"] = options.arguments;
    // The matrix is built here only to count requirements by status.
    const TraceMatrix matrix = buildTrace(report.requirements, report);
    std::size_t passed = 0;
    for (const ScriptResult& result : report.results) {
        passed += result.passed() ? 1U : 0U;
    }
    // Scripts that ended in an error count both as scripts and as failures. For example, 10
    // results, 2 errors and 9 passes give scripts 12, passed 9 and failed 3.
    manifest["results"] = {{"scripts", report.results.size() + report.errors.size()},
                           {"passed", passed},
                           {"failed", report.results.size() + report.errors.size() - passed}};
    manifest["requirements"] = {{"verified", matrix.count(TraceStatus::Verified)},
                                {"failed", matrix.count(TraceStatus::Failed)},
                                {"untested", matrix.count(TraceStatus::Untested)}};
    // Without --timestamp the manifest holds no time, so its bytes depend only on the inputs.
    if (options.timestamp) {
        manifest["written"] = utcNow();
    }
    nlohmann::json inputs = nlohmann::json::array();
    for (const ScriptEntry& entry : scripts) {
        inputs.push_back(inputEntry(entry.path, "script"));
        const std::string snapshot = snapshotPathOf(entry.path);
        // A snapshot is listed only when it exists; an error from exists() counts as absent.
        if (fs::exists(snapshot, error)) {
            inputs.push_back(inputEntry(snapshot, "snapshot"));
        }
    }
    for (const auto& [path, text] : plan.propertyTexts) {
        // Hashed as read: a pipe's text too.
        inputs.push_back({{"path", path}, {"kind", "property file"}, {"sha256", sha256Hex(text)}});
    }
    if (!options.requirements.empty()) {
        inputs.push_back(inputEntry(options.requirements, "requirements"));
    }
    manifest["inputs"] = std::move(inputs);
    nlohmann::json written = nlohmann::json::array();
    std::vector<PackFile> pack;
    // Each file is hashed from its in-memory text and then written. The first failed write stops
    // the loop and leaves the files already written in the folder.
    for (const auto& [file, text] : files) {
        written.push_back(
            {{"path", file.name}, {"bytes", text.size()}, {"sha256", sha256Hex(text)}});
        if (Status done = writeNewFile(fs::path(plan.dir) / file.name, text); !done) {
            return fail(done.reason());
        }
        pack.push_back(file);
    }
    manifest["files"] = std::move(written);
    const std::string manifestText =
        manifest.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (Status done = writeNewFile(fs::path(plan.dir) / Manifest, manifestText); !done) {
        return fail(done.reason());
    }
    // The manifest goes last and is not in its own "files" list, since it cannot hold its own
    // hash.
    pack.push_back({Manifest, "the manifest"});
    return pack;
}

}  // namespace zelk::suite
