/*
 * Converts a run's results and discovery errors into the coverage file's stored forms, and hands
 * the file's contents to writeCoverageFile.
 */
#include "coverage/CoverageFile.hpp"
#include "reports/Reports.hpp"

namespace zelk::suite {

// Gives one verdict per result, in order. A skipped result's text is SkippedReason instead of its
// verdict summary.
std::vector<StoredVerdict> storedVerdicts(std::span<const ScriptResult> results) {
    std::vector<StoredVerdict> verdicts;
    verdicts.reserve(results.size());
    for (const ScriptResult& result : results) {
        verdicts.push_back({result.passed(), result.skipped ? std::string(SkippedReason)
                                                            : result.verdict.summary()});
    }
    return verdicts;
}

// input.coverage must be set. Discovery errors pass through as path and reason pairs, in order.
void writeCoverageJsonReport(std::ostream& out, const ReportInput& input) {
    std::vector<StoredPathError> notScripts;
    for (const DiscoveryError& error : input.errors) {
        notScripts.push_back({error.path, error.reason});
    }
    writeCoverageFile(out, *input.coverage, input.verdicts, notScripts, input.shard);
}

}  // namespace zelk::suite
