/*
 * Builds a traceability matrix from a run and renders it as CSV, Markdown or HTML. buildTrace
 * makes one row per listed requirement in the list's order, then one per ID that scripts name but
 * the list lacks, sorted, and fills each row from the results whose tags name it; with coverage it
 * counts the outcomes those scripts exercised, and with fault results the faults they killed.
 * traceWarnings, the three writers and writeTrace only read the finished TraceMatrix. The
 * ...Report functions build the matrix from ReportInput::requirements and write it, and
 * traceReportWriter picks one of them by format.
 */
#include "trace/Trace.hpp"

#include <algorithm>
#include <csv.h>
#include <map>
#include <set>

#include "reports/Escape.hpp"

namespace zelk::suite {
namespace {

// The title shown for a row whose ID the requirements list lacks.
constexpr std::string_view NotListed = "(not in the requirements list)";

// The first call, with no buffer, only returns the size the quoted field needs; the second writes
// into a string of that size: `a"b` becomes `"a""b"`, six bytes.
std::string csvField(std::string_view text) {
    // libcsv quotes every field and doubles its quotes, as RFC 4180 reads them.
    std::string field(csv_write(nullptr, 0, text.data(), text.size()), '\0');
    csv_write(field.data(), field.size(), text.data(), text.size());
    return field;
}

// The separator goes only between items: {"a", "b"} with ", " gives "a, b".
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string text;
    for (const std::string& item : items) {
        text += text.empty() ? "" : separator;
        text += item;
    }
    return text;
}

std::string titleOf(const TraceRow& row) { return row.listed ? row.title : std::string(NotListed); }

// Markdown's table cell: its pipes escaped, its line breaks <br>.
std::string markdownCell(std::string_view text) {
    // A carriage return is dropped so a CRLF break gives one <br>; '<' and '&' are escaped because
    // Markdown passes inline HTML through: "a|b\r\nc" gives "a\|b<br>c".
    std::string cell;
    for (const char ch : toValidUtf8(text)) {
        switch (ch) {
            case '|':
                cell += "\\|";
                break;
            case '\n':
                cell += "<br>";
                break;
            case '\r':
                break;
            case '<':
                cell += "&lt;";
                break;
            case '&':
                cell += "&amp;";
                break;
            default:
                cell += ch;
        }
    }
    return cell;
}

std::string htmlText(std::string_view text) { return xmlText(text); }

}  // namespace

// Untested leaves the switch instead of returning in it, so a value outside the enum also reads
// "untested".
std::string_view statusName(TraceStatus status) {
    switch (status) {
        case TraceStatus::Verified:
            return "verified";
        case TraceStatus::Failed:
            return "failed";
        case TraceStatus::Untested:
            break;
    }
    return "untested";
}

std::size_t TraceMatrix::count(TraceStatus status) const {
    return static_cast<std::size_t>(std::count_if(
        rows.begin(), rows.end(), [status](const TraceRow& row) { return row.status == status; }));
}

TraceMatrix buildTrace(const RequirementList* list, const ReportInput& input) {
    TraceMatrix matrix;
    // Maps each ID to its row index, first for the listed requirements, then for the unlisted
    // ones.
    std::map<std::string, std::size_t, std::less<>> rowOf;
    if (list != nullptr) {
        matrix.requirementsPath = list->path;
        for (const Requirement& item : list->items) {
            rowOf.emplace(item.id, matrix.rows.size());
            matrix.rows.push_back({item.id, item.title, true, {}, {}, TraceStatus::Untested, 0, 0});
        }
    }
    // The IDs the list lacks, in ID order after the listed ones.
    std::set<std::string, std::less<>> unlisted;
    // A set, so each unlisted ID gets one row however many scripts name it, and those rows come
    // out in ID order.
    for (const ScriptResult& result : input.results) {
        for (const std::string& id : result.tags.requirements) {
            if (!rowOf.contains(id)) {
                unlisted.insert(id);
            }
        }
    }
    for (const std::string& id : unlisted) {
        rowOf.emplace(id, matrix.rows.size());
        // Without a list every row counts as listed, so titleOf leaves its title empty rather than
        // showing NotListed.
        matrix.rows.push_back({id, {}, list == nullptr, {}, {}, TraceStatus::Untested, 0, 0});
    }
    // For each row, the indexes in input.results of the scripts naming it, ascending; the coverage
    // credits are searched for them.
    std::vector<std::vector<std::uint32_t>> scriptsOf(matrix.rows.size());
    for (std::size_t index = 0; index < input.results.size(); ++index) {
        const ScriptResult& result = input.results[index];
        if (result.tags.requirements.empty()) {
            matrix.untraced.push_back(result.path);
            continue;
        }
        for (const std::string& id : result.tags.requirements) {
            // Always found: every ID a script names was given a row above.
            const std::size_t at = rowOf.find(id)->second;
            TraceRow& row = matrix.rows[at];
            row.scripts.push_back(result.path);
            scriptsOf[at].push_back(static_cast<std::uint32_t>(index));
            if (!result.passed()) {
                row.failed.push_back(result.path);
            }
        }
    }
    // Untested with no scripts, Verified when none failed, Failed otherwise: scripts {a, b} with b
    // failing is Failed.
    for (TraceRow& row : matrix.rows) {
        row.status = row.scripts.empty()  ? TraceStatus::Untested
                     : row.failed.empty() ? TraceStatus::Verified
                                          : TraceStatus::Failed;
    }
    if (input.coverage != nullptr) {
        matrix.withCoverage = true;
        // A negative reachable count is clamped to 0.
        matrix.reachableOutcomes =
            static_cast<std::size_t>(std::max(0, input.coverage->outcomes().reachable));
        // The coverage's scripts are the run's results, in the same order.
        for (std::size_t at = 0; at < matrix.rows.size(); ++at) {
            const std::vector<std::uint32_t>& mine = scriptsOf[at];
            if (mine.empty()) {
                continue;
            }
            std::size_t exercised = 0;
            // Each outcome of each event counts once for a row if any of its scripts is in that
            // outcome's credit; the binary search needs each credit sorted. Scripts {0, 2} against
            // credits {1, 2}, {3} and {0} exercise 2 outcomes.
            for (const auto& byEvent : input.coverage->data().credit) {
                for (const auto& byOutcome : byEvent) {
                    for (const Credit& credit : byOutcome) {
                        const bool any =
                            std::any_of(mine.begin(), mine.end(), [&credit](std::uint32_t script) {
                                return std::binary_search(credit.begin(), credit.end(), script);
                            });
                        exercised += any ? 1 : 0;
                    }
                }
            }
            matrix.rows[at].outcomes = exercised;
        }
    }
    // Fault counts are added only when input.failing is empty.
    if (input.faults != nullptr && input.failing.empty()) {
        matrix.withFaults = true;
        matrix.faults = countFaults(*input.faults).total();
        for (TraceRow& row : matrix.rows) {
            // A fault counts for a row when it was killed and its killedBy is one of the row's
            // script paths; rows without scripts get 0.
            const std::set<std::string, std::less<>> mine(row.scripts.begin(), row.scripts.end());
            row.faultsKilled = static_cast<std::size_t>(std::count_if(
                input.faults->begin(), input.faults->end(), [&mine](const FaultResult& fault) {
                    return fault.status == FaultStatus::Killed && mine.contains(fault.killedBy);
                }));
        }
    }
    return matrix;
}

std::vector<std::string> traceWarnings(const TraceMatrix& matrix) {
    std::vector<std::string> warnings;
    // Nothing when requirementsPath is empty, as without a list. A row the list lacks gives, e.g.,
    // "t/a.zs, t/b.zs: names requirement 'R9', which reqs.csv lacks"; a listed row no script names
    // gives one warning too.
    if (matrix.requirementsPath.empty()) {
        return warnings;
    }
    for (const TraceRow& row : matrix.rows) {
        if (!row.listed) {
            warnings.push_back(joined(row.scripts, ", ") + ": names requirement '" + row.id +
                               "', which " + matrix.requirementsPath + " lacks");
        } else if (row.status == TraceStatus::Untested) {
            warnings.push_back(matrix.requirementsPath + ": requirement '" + row.id +
                               "' is named by no script of this run");
        }
    }
    return warnings;
}

std::optional<TraceFormat> traceFormatOf(std::string_view path) {
    // Suffixes match case-sensitively, so "out.CSV" chooses none.
    if (path.ends_with(".csv")) {
        return TraceFormat::Csv;
    }
    if (path.ends_with(".html") || path.ends_with(".htm")) {
        return TraceFormat::Html;
    }
    if (path.ends_with(".md")) {
        return TraceFormat::Markdown;
    }
    return std::nullopt;
}

void writeTraceCsv(std::ostream& out, const TraceMatrix& matrix) {
    // One requirement a row; a cell of several scripts has one a line, inside its quotes.
    std::string text = "id,title,status,scripts,failed";
    if (matrix.withCoverage) {
        text += ",outcomes exercised";
    }
    if (matrix.withFaults) {
        text += ",faults killed";
    }
    text += "\r\n";
    const auto row = [&](std::string_view id, std::string_view title, std::string_view status,
                         const std::vector<std::string>& scripts,
                         const std::vector<std::string>& failed, std::string_view outcomes,
                         std::string_view faults) {
        text += csvField(toValidUtf8(id)) + "," + csvField(toValidUtf8(title)) + "," +
                csvField(status) + "," + csvField(toValidUtf8(joined(scripts, "\n"))) + "," +
                csvField(toValidUtf8(joined(failed, "\n")));
        if (matrix.withCoverage) {
            text += "," + csvField(outcomes);
        }
        if (matrix.withFaults) {
            text += "," + csvField(faults);
        }
        text += "\r\n";
    };
    for (const TraceRow& each : matrix.rows) {
        row(each.id, titleOf(each), statusName(each.status), each.scripts, each.failed,
            std::to_string(each.outcomes), std::to_string(each.faultsKilled));
    }
    // The scripts that name no requirement: a row each, with no ID.
    for (const std::string& script : matrix.untraced) {
        // A script naming no requirement gets a row with empty ID and title, its path in the
        // scripts column and empty number cells.
        row("", "", "names no requirement", {script}, {}, "", "");
    }
    out << text;
}

void writeTraceMarkdown(std::ostream& out, const TraceMatrix& matrix) {
    std::string text = "# Traceability matrix\n\n";
    // The summary counts each status over all rows, unlisted ones included: "5 requirements from
    // `reqs.csv`: 3 verified, 1 failed, 1 untested."
    text += std::to_string(matrix.rows.size()) + " requirements";
    if (!matrix.requirementsPath.empty()) {
        text += " from `" + markdownCell(matrix.requirementsPath) + "`";
    }
    text += ": " + std::to_string(matrix.count(TraceStatus::Verified)) + " verified, " +
            std::to_string(matrix.count(TraceStatus::Failed)) + " failed, " +
            std::to_string(matrix.count(TraceStatus::Untested)) + " untested.\n\n";
    text += "| ID | Title | Status | Scripts |";
    std::string rule = "|---|---|---|---|";
    if (matrix.withCoverage) {
        text += " Outcomes exercised |";
        // "---:" right-aligns the number columns.
        rule += "---:|";
    }
    if (matrix.withFaults) {
        text += " Faults killed |";
        rule += "---:|";
    }
    text += "\n" + rule + "\n";
    for (const TraceRow& row : matrix.rows) {
        // The failed scripts follow the status, one a line; markdownCell turns the breaks into
        // <br>.
        std::string status(statusName(row.status));
        if (!row.failed.empty()) {
            status += ": " + joined(row.failed, "\n");
        }
        text += "| " + markdownCell(row.id) + " | " + markdownCell(titleOf(row)) + " | " +
                markdownCell(status) + " | " + markdownCell(joined(row.scripts, "\n")) + " |";
        if (matrix.withCoverage) {
            // Shown as exercised of reachable, e.g. "3 of 10"; the faults column works the same
            // against matrix.faults.
            text += " " + std::to_string(row.outcomes) + " of " +
                    std::to_string(matrix.reachableOutcomes) + " |";
        }
        if (matrix.withFaults) {
            text += " " + std::to_string(row.faultsKilled) + " of " +
                    std::to_string(matrix.faults) + " |";
        }
        text += "\n";
    }
    text += "\n## Scripts that name no requirement\n\n";
    if (matrix.untraced.empty()) {
        text += "None.\n";
    }
    for (const std::string& script : matrix.untraced) {
        text += "- " + markdownCell(script) + "\n";
    }
    out << text;
}

void writeTraceHtml(std::ostream& out, const TraceMatrix& matrix) {
    // The style is inline, so the page needs no other file; the print rules repeat the header row
    // on each printed page and keep rows whole.
    std::string text =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Traceability matrix</title>\n<style>\n"
        "body{font-family:sans-serif;margin:2em;color:#111}\n"
        "table{border-collapse:collapse;width:100%}\n"
        "th,td{border:1px solid #999;padding:.3em .5em;text-align:left;vertical-align:top}\n"
        "th{background:#eee}\n"
        "td.num{text-align:right}\n"
        "td:first-child,td.num{white-space:nowrap}\n"
        "ul{margin:0;padding-left:1.2em}\n"
        ".verified{color:#1b5e20;font-weight:bold}\n"
        ".failed{color:#b71c1c;font-weight:bold}\n"
        ".untested{color:#e65100;font-weight:bold}\n"
        "code{font-size:.9em}\n"
        "@media print{body{margin:0;font-size:10pt}thead{display:table-header-group}"
        "tr{break-inside:avoid}th{background:none}}\n"
        "</style>\n</head>\n<body>\n<h1>Traceability matrix</h1>\n<p id=\"summary\">";
    text += std::to_string(matrix.rows.size()) + " requirements";
    if (!matrix.requirementsPath.empty()) {
        text += " from <code>" + htmlText(matrix.requirementsPath) + "</code>";
    }
    text += ": " + std::to_string(matrix.count(TraceStatus::Verified)) + " verified, " +
            std::to_string(matrix.count(TraceStatus::Failed)) + " failed, " +
            std::to_string(matrix.count(TraceStatus::Untested)) + " untested.</p>\n";
    text +=
        "<table id=\"matrix\">\n<thead><tr><th>ID</th><th>Title</th><th>Status</th>"
        "<th>Scripts</th>";
    if (matrix.withCoverage) {
        text += "<th>Outcomes exercised</th>";
    }
    if (matrix.withFaults) {
        text += "<th>Faults killed</th>";
    }
    text += "</tr></thead>\n<tbody>\n";
    for (const TraceRow& row : matrix.rows) {
        const std::string_view status = statusName(row.status);
        // The status name doubles as the cell's class, which the .verified, .failed and .untested
        // rules colour.
        text += "<tr><td>" + htmlText(row.id) + "</td><td>" + htmlText(titleOf(row)) +
                "</td><td class=\"" + std::string(status) + "\">" + std::string(status);
        for (const std::string& failed : row.failed) {
            text += "<br><code>" + htmlText(failed) + "</code>";
        }
        text += "</td><td>";
        // A row without scripts leaves the cell empty rather than holding an empty list.
        if (!row.scripts.empty()) {
            text += "<ul>";
            for (const std::string& script : row.scripts) {
                text += "<li><code>" + htmlText(script) + "</code></li>";
            }
            text += "</ul>";
        }
        text += "</td>";
        if (matrix.withCoverage) {
            text += "<td class=\"num\">" + std::to_string(row.outcomes) + " of " +
                    std::to_string(matrix.reachableOutcomes) + "</td>";
        }
        if (matrix.withFaults) {
            text += "<td class=\"num\">" + std::to_string(row.faultsKilled) + " of " +
                    std::to_string(matrix.faults) + "</td>";
        }
        text += "</tr>\n";
    }
    text += "</tbody>\n</table>\n<h2>Scripts that name no requirement</h2>\n";
    if (matrix.untraced.empty()) {
        text += "<p id=\"untraced\">None.</p>\n";
    } else {
        text += "<ul id=\"untraced\">";
        for (const std::string& script : matrix.untraced) {
            text += "<li><code>" + htmlText(script) + "</code></li>";
        }
        text += "</ul>\n";
    }
    text += "</body>\n</html>\n";
    out << text;
}

void writeTrace(std::ostream& out, const TraceMatrix& matrix, TraceFormat format) {
    // Every enumerator returns; a value outside the enum writes nothing.
    switch (format) {
        case TraceFormat::Csv:
            writeTraceCsv(out, matrix);
            return;
        case TraceFormat::Html:
            writeTraceHtml(out, matrix);
            return;
        case TraceFormat::Markdown:
            writeTraceMarkdown(out, matrix);
            return;
    }
}

void writeTraceCsvReport(std::ostream& out, const ReportInput& input) {
    // input.requirements may be null, and then the rows are only the IDs the scripts name.
    writeTraceCsv(out, buildTrace(input.requirements, input));
}

void writeTraceHtmlReport(std::ostream& out, const ReportInput& input) {
    writeTraceHtml(out, buildTrace(input.requirements, input));
}

void writeTraceMarkdownReport(std::ostream& out, const ReportInput& input) {
    writeTraceMarkdown(out, buildTrace(input.requirements, input));
}

ReportWrite traceReportWriter(TraceFormat format) {
    // CSV is also what a value outside the enum gets.
    switch (format) {
        case TraceFormat::Html:
            return &writeTraceHtmlReport;
        case TraceFormat::Markdown:
            return &writeTraceMarkdownReport;
        case TraceFormat::Csv:
            break;
    }
    return &writeTraceCsvReport;
}

}  // namespace zelk::suite
