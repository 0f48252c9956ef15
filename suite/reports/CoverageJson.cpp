#include "coverage/CoverageFile.hpp"
#include "reports/Reports.hpp"

namespace zelk::suite {

std::vector<StoredVerdict> storedVerdicts(std::span<const ScriptResult> results) {
    std::vector<StoredVerdict> verdicts;
    verdicts.reserve(results.size());
    for (const ScriptResult& result : results) {
        verdicts.push_back(
            {result.passed(), result.skipped ? std::string("skipped") : result.verdict.summary()});
    }
    return verdicts;
}

void writeCoverageJsonReport(std::ostream& out, const ReportInput& input) {
    writeCoverageFile(out, *input.coverage, input.verdicts);
}

}  // namespace zelk::suite
