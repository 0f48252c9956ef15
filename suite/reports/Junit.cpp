/*
 * Writes a JUnit-style XML report: a testsuites element wrapping one testsuite, with a failing
 * testcase for each discovery error and then a testcase for each script result, which is skipped,
 * passed or failed. Attribute values pass through xmlAttribute and failure bodies through xmlText.
 * The classname comes from the script's folder via junitClassName. With `timeless` set, every time
 * is written as zero.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>

#include "reports/Escape.hpp"
#include "reports/Reports.hpp"

namespace zelk::suite {
namespace {

// Fixed six decimals: 1.5 gives "1.500000".
std::string formatSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

// The properties of a testcase, the convention CI servers read: one for each requirement the
// script names, and one for each of its tags; nothing when it names none. Written straight
// into the report: a suite of thousands of tagged scripts writes them all.
void writeProperties(std::ostream& xml, const ScriptTags& tags) {
    // A testcase with neither requirements nor tags gets no properties element at all.
    if (tags.requirements.empty() && tags.tags.empty()) {
        return;
    }
    // Appended to one text and written at once: a stream's insertions cost more than the
    // bytes they write.
    std::string text;
    text.reserve(256);
    text.append("      <properties>\n");
    // Requirements come before tags. Each pair holds a pointer to its vector, so the lists are not
    // copied.
    for (const auto& [name, values] :
         {std::pair{std::string_view("requirement"), &tags.requirements},
          std::pair{std::string_view("tag"), &tags.tags}}) {
        for (const std::string& value : *values) {
            text.append("        <property name=\"").append(name).append("\" value=\"");
            text.append(xmlAttribute(value)).append("\"/>\n");
        }
    }
    text.append("      </properties>\n");
    xml.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

std::string junitClassName(std::string_view path) {
    namespace fs = std::filesystem;
    // The folder is "." when there is no slash, "/" when the only slash leads, and otherwise
    // everything before the last slash; "a/b/s" gives "a/b".
    const std::size_t slash = path.rfind('/');
    const fs::path folder(slash == std::string_view::npos ? std::string_view(".")
                          : slash == 0                    ? std::string_view("/")
                                                          : path.substr(0, slash));
    // The folder as a reader names it: "./a/b", "/a/b" and "../../a/b" are a.b.
    std::string name;
    for (const fs::path& part : folder.lexically_normal()) {
        // Leading "..", "." and root parts are dropped only while nothing has been kept yet. The
        // empty part left by a trailing separator is always dropped. The rest are joined with '.'.
        const bool leading = part == ".." || part == "." || part == part.root_path();
        if (part.empty() || (name.empty() && leading)) {
            continue;
        }
        name += name.empty() ? "" : ".";
        name += part.string();
    }
    // Nothing kept means the folder was "." or only "..". Its real name is taken from
    // weakly_canonical, and the error_code overload leaves the name empty instead of throwing.
    if (name.empty()) {
        // The current folder, or one above it: its own name.
        std::error_code ec;
        name = fs::weakly_canonical(folder, ec).filename().string();
    }
    // If even that yields no name, as for the root folder, the suite's own name is used.
    return name.empty() ? "zelk_suite" : name;
}

void writeJunit(std::ostream& out, const ReportInput& input) {
    const std::span<const ScriptResult> results = input.results;
    const std::span<const DiscoveryError> errors = input.errors;
    const std::size_t failed = input.failed;
    const std::size_t skipped = input.skipped;
    double total = 0;
    for (const ScriptResult& result : results) {
        // The suite time is the sum of the script times, or 0 when the run is timeless.
        total += input.timeless ? 0.0 : result.time.count();
    }
    std::ostringstream xml;
    // Discovery errors count as tests. The errors attribute is always 0, and failures is taken
    // from input.failed as given.
    const std::size_t tests = results.size() + errors.size();
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<testsuites name=\"zelk_suite\" tests=\"" << tests << "\" failures=\"" << failed
        << "\" errors=\"0\" time=\"" << formatSeconds(total) << "\">\n"
        << "  <testsuite name=\"zelk_suite\" tests=\"" << tests << "\" failures=\"" << failed
        << "\" errors=\"0\" skipped=\"" << skipped << "\" time=\"" << formatSeconds(total)
        << "\">\n";
    // Discovery errors come first, with zero time and the reason as the failure message.
    for (const DiscoveryError& error : errors) {
        xml << "    <testcase classname=\"" << xmlAttribute(junitClassName(error.path))
            << "\" name=\"" << xmlAttribute(error.path) << "\" file=\"" << xmlAttribute(error.path)
            << "\" time=\"0\">\n"
            << "      <failure message=\"" << xmlAttribute(error.reason) << "\"/>\n"
            << "    </testcase>\n";
    }
    for (const ScriptResult& result : results) {
        xml << "    <testcase classname=\"" << xmlAttribute(junitClassName(result.path))
            << "\" name=\"" << xmlAttribute(result.path) << "\" file=\""
            << xmlAttribute(result.path) << "\" time=\""
            << formatSeconds(input.timeless ? 0.0 : result.time.count()) << "\"";
        // Decides whether a passing testcase can close itself without a body.
        const bool hasProperties = !result.tags.requirements.empty() || !result.tags.tags.empty();
        // A skipped script says whether it was interrupted or never started after an earlier
        // failure.
        if (result.skipped) {
            xml << ">\n";
            writeProperties(xml, result.tags);
            xml << "      <skipped message=\""
                << (result.interrupted ? "interrupted"
                                       : "not started: an earlier script did not pass")
                << "\"/>\n"
                << "    </testcase>\n";
            continue;
        }
        // A passing script with no properties is one self-closing element.
        if (result.passed()) {
            if (!hasProperties) {
                xml << "/>\n";
                continue;
            }
            xml << ">\n";
            writeProperties(xml, result.tags);
            xml << "    </testcase>\n";
            continue;
        }
        // The failure body is the problem lines followed by the snapshot diff, one line each,
        // escaped as character data; the message is the verdict's summary.
        std::string body = problemLines(result);
        for (const std::string& line : result.snapshotDiff) {
            body += line + "\n";
        }
        xml << ">\n";
        writeProperties(xml, result.tags);
        xml << "      <failure message=\"" << xmlAttribute(failureSummary(result)) << "\">"
            << xmlText(body) << "</failure>\n    </testcase>\n";
    }
    xml << "  </testsuite>\n</testsuites>\n";
    out << xml.str();
}

}  // namespace zelk::suite
