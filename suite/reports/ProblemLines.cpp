/*
 * Formats a script's problems as "path:line: text" lines, plus a count of the problems not listed,
 * and gives the verdict's summary for failure messages. The JUnit report uses both.
 */
#include <string>

#include "Protocol.hpp"
#include "reports/Reports.hpp"

namespace zelk::suite {

std::string problemLine(std::string_view path, const Problem& problem) {
    std::string line(path);
    line += ':';
    line += std::to_string(problem.line);
    line += ": ";
    line += problem.text;
    return line;
}

std::string problemLines(const ScriptResult& result) {
    std::string lines;
    for (const Problem& problem : result.problems) {
        lines += problemLine(result.path, problem);
        lines += '\n';
    }
    // Problems beyond those kept are only counted: 4 more gives "... and 4 more".
    if (result.moreProblems > 0) {
        lines += "... and " + std::to_string(result.moreProblems) + " more\n";
    }
    return lines;
}

std::string failureSummary(const ScriptResult& result) { return result.verdict.summary(); }

}  // namespace zelk::suite
