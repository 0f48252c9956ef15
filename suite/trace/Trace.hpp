#pragma once

// The traceability matrix: each requirement with the scripts that verify it (those whose
// header names it) and what became of them, from a run's results and, when the run measured
// them, the outcomes those scripts exercised and the faults they killed.

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "reports/Reports.hpp"
#include "trace/Requirements.hpp"

namespace zelk::suite {

enum class TraceStatus {
    Verified,  // every script that names it passed
    Failed,    // one did not (or was not run to its end)
    Untested,  // no script names it
};
std::string_view statusName(TraceStatus status);  // "verified", "failed", "untested"

struct TraceRow {
    std::string id;
    std::string title;
    bool listed = true;                // in the requirements list (false: only a script names it)
    std::vector<std::string> scripts;  // that name it, in the run's order
    std::vector<std::string> failed;   // of those, the ones that did not pass
    TraceStatus status = TraceStatus::Untested;
    std::size_t outcomes = 0;      // with coverage: the outcomes its scripts exercised
    std::size_t faultsKilled = 0;  // with a fault analysis: the faults its scripts killed
};

struct TraceMatrix {
    std::string requirementsPath;       // empty: no list; the rows are the IDs the scripts name
    std::vector<TraceRow> rows;         // the list's order, then the IDs it lacks, sorted
    std::vector<std::string> untraced;  // scripts that name no requirement
    bool withCoverage = false;
    std::size_t reachableOutcomes = 0;
    bool withFaults = false;
    std::size_t faults = 0;  // that are not equivalent
    std::size_t count(TraceStatus status) const;
};

// The matrix of a run; `list` may be null.
TraceMatrix buildTrace(const RequirementList* list, const ReportInput& input);

// Its warnings: each ID a script names that the list lacks, each requirement no script names.
std::vector<std::string> traceWarnings(const TraceMatrix& matrix);

enum class TraceFormat { Csv, Html, Markdown };
// The format a file's extension chooses (.csv, .html or .htm, .md), or none.
std::optional<TraceFormat> traceFormatOf(std::string_view path);

void writeTraceCsv(std::ostream& out, const TraceMatrix& matrix);
// A page with nothing to load, laid out to be printed as well as read on screen.
void writeTraceHtml(std::ostream& out, const TraceMatrix& matrix);
void writeTraceMarkdown(std::ostream& out, const TraceMatrix& matrix);
void writeTrace(std::ostream& out, const TraceMatrix& matrix, TraceFormat format);

// The report of --trace in each format, of the run's requirements (ReportInput::requirements).
void writeTraceCsvReport(std::ostream& out, const ReportInput& input);
void writeTraceHtmlReport(std::ostream& out, const ReportInput& input);
void writeTraceMarkdownReport(std::ostream& out, const ReportInput& input);
using ReportWrite = void (*)(std::ostream& out, const ReportInput& input);
ReportWrite traceReportWriter(TraceFormat format);

}  // namespace zelk::suite
