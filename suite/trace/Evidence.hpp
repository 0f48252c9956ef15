#pragma once

// zelk_suite --evidence DIR: everything a review of the suite asks for, written in one run
// into a folder that was empty or absent: the traceability matrix (CSV, HTML, Markdown), the
// coverage page and JSON, the fault analysis, the verdicts of the property files, JUnit, a
// README.md that says what each file is, and manifest.json with the tool's version, the
// command line and the SHA-256 of every file read and written. Two runs on the same inputs
// write the same bytes, unless --timestamp asks for the time of writing.

#include <string>
#include <utility>
#include <vector>

#include "Result.hpp"
#include "prove/Property.hpp"
#include "reports/Reports.hpp"
#include "run/Script.hpp"

namespace zelk::suite {

struct CommandLine;

// A file of the pack, as the manifest and the README list it.
struct PackFile {
    std::string name;
    std::string what;  // the README's line
};

// What the pack needs before the run: the folder is empty or absent, and the property files
// are read and free of mistakes.
struct EvidencePlan {
    std::string dir;
    std::vector<std::pair<std::string, std::string>> propertyTexts;  // path, text
    std::vector<std::pair<std::string, prove::PropertyFile>> properties;
};
// The errors, one line each (a folder with files in it, a property file's mistakes).
Result<EvidencePlan> planEvidence(const CommandLine& options);

// The SHA-256 of a text, in lowercase hex (OpenSSL's libcrypto).
std::string sha256Hex(std::string_view text);
// The same of a file, read in blocks; why it could not be read.
Result<std::string> sha256OfFile(const std::string& path);

// Writes the pack; the files it wrote, or why it could not.
Result<std::vector<PackFile>> writeEvidence(const CommandLine& options, const EvidencePlan& plan,
                                            const std::vector<ScriptEntry>& scripts,
                                            const ReportInput& input);

}  // namespace zelk::suite
