/*
 * Writes the Markdown coverage report: a table of transition and outcome fractions, a Mermaid
 * flowchart of the state changes coloured by how fully each was exercised, an optional table of
 * surviving faults, and then the gaps. Everything goes into one string stream, which is written to
 * `out` once at the end. The fault results are optional. When the pointer is null, the survivor
 * counts, the thick edges, their legend sentence and the faults section are all left out. Free
 * text that lands in a table cell goes through `cell`, so it cannot split a row.
 */
#include <optional>
#include <sstream>

#include "reports/Escape.hpp"
#include "reports/Reports.hpp"

namespace zelk::suite {
namespace {

// Markdown table cells hold no '|' of their own, and no control byte: text is shown
// terminal-safe (line breaks escaped too), as on the console.
std::string cell(std::string_view text) {
    // terminalText runs first, so control bytes and line breaks are already escaped and only '|'
    // is left to guard; for example "a|b" becomes "a\|b" and the row keeps its column count.
    std::string out;
    for (const char ch : terminalText(text)) {
        if (ch == '|') {
            out += "\\|";
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace

// The wording follows the count: 1 gives "1 script … what it exercised", and 2 gives "2 scripts …
// what they exercised".
std::string failedScriptsNote(std::size_t failed) {
    return std::to_string(failed) + (failed == 1 ? " script" : " scripts") +
           " of this run did not pass: the coverage counts what " + (failed == 1 ? "it" : "they") +
           " exercised all the same.";
}

void writeCoverageMarkdown(std::ostream& out, const CoverageView& view,
                           const std::vector<FaultResult>* faults, std::size_t failed) {
    // Survivors are counted once and reused by both the edge labels and the link styles; an empty
    // optional stands for "no fault data".
    std::optional<Survivors> survivors;
    if (faults != nullptr) {
        survivors.emplace(survivorsOf(*faults));
    }
    const Fraction transitions = view.transitions();
    const Fraction outcomes = view.outcomes();
    std::ostringstream md;
    md << "## State-machine coverage\n\n";
    // A bold blockquote above the tables appears only when at least one script failed.
    if (failed > 0) {
        md << "> **" << failedScriptsNote(failed) << "**\n\n";
    }
    // The header's first and last cells are blank, and the alignment row right-aligns the three
    // numeric columns.
    md << "| | covered | reachable | |\n|---|---:|---:|---:|\n"
       << "| transitions (state, event) | " << transitions.covered << " | " << transitions.reachable
       << " | " << transitions.percent() << " % |\n"
       << "| outcomes | " << outcomes.covered << " | " << outcomes.reachable << " | "
       << outcomes.percent() << " % |\n\n";

    // The changes of state, green where every cause was exercised, orange where some were,
    // red where none was.
    md << "```mermaid\nflowchart TD\n";
    // Nodes get ids built from "S" and the state's index, so edges refer to them by index rather
    // than by name; the name is only the quoted label.
    for (const State state : diagramStates(view.machine())) {
        md << "    S" << state.index() << "([\"" << state.name() << "\"])\n";
    }
    // Kept in a vector because the linkStyle loop below must visit the edges in exactly the order
    // they are written here.
    const std::vector<DiagramEdge> edges = diagramEdges(view.data(), view.machine());
    for (const DiagramEdge& edge : edges) {
        md << "    S" << edge.from.index() << " -->|\"";
        // The causes are joined with "<br/>", each as an event name and its hit count, such as "A
        // (3)<br/>B (0)".
        for (std::size_t i = 0; i < edge.causes.size(); ++i) {
            md << (i == 0 ? "" : "<br/>") << eventName(edge.causes[i].event) << " ("
               << edge.causes[i].hits << ")";
        }
        // Without fault data this is 0, so no survivor line is added to the label.
        if (const std::size_t survived = survivors ? survivors->onChange(edge.from, edge.to) : 0;
            survived > 0) {
            md << "<br/>" << survived << (survived == 1 ? " fault" : " faults") << " survived";
        }
        md << "\"| S" << edge.to.index() << "\n";
    }
    // Mermaid numbers links in the order they appear, so index i styles the i-th edge written
    // above. A survivor makes the stroke 4px instead of 2px, and an edge never exercised is also
    // dashed.
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const std::string_view colour = edges[i].colour();
        const bool survived = survivors && survivors->onChange(edges[i].from, edges[i].to) > 0;
        md << "    linkStyle " << i << " stroke:" << colour
           << ",stroke-width:" << (survived ? "4px" : "2px")
           << (edges[i].exercised() ? "" : ",stroke-dasharray:5 5") << "\n";
    }
    // The legend mentions thick edges only when fault data was given, matching when they can
    // occur.
    md << "```\n\nGreen: exercised by every event that causes it; orange: by some; red, dashed: "
          "never. In brackets: how often."
       << (survivors ? " Thick, with how many: where faults survived." : "") << "\n\n";
    // Only faults with status Survived are listed. The table header is written at the first one,
    // so a run with none prints "None." instead of an empty table.
    if (faults != nullptr) {
        md << "### Faults that survived\n\n" << faultsLine(countFaults(*faults)) << "\n\n";
        bool any = false;
        for (const FaultResult& result : *faults) {
            if (result.status != FaultStatus::Survived) {
                continue;
            }
            if (!any) {
                md << "| state | event | outcome | fault | caught by expecting |\n"
                      "|---|---|---|---|---|\n";
                any = true;
            }
            std::string fields;
            for (const Field field : result.fields) {
                // Builds a backticked, comma-separated list such as "`a`, `b`"; the first field
                // gets no leading comma.
                fields += (fields.empty() ? "`" : ", `") + std::string(field.name()) + "`";
            }
            md << "| " << cell(result.fault.state.name()) << " | "
               << cell(eventName(result.fault.event)) << " | " << cell(result.fault.outcome.name())
               << " | " << cell(result.fault.description()) << " | " << fields << " |\n";
        }
        // After a table comes a single blank line; with no survivors, "None." and a blank line.
        md << (any ? "\n" : "None.\n\n");
    }

    // The gaps follow the same order as the text report: missed pairs, unseen outcomes, unasserted
    // fields, unsent obstacle flags.
    md << "### Gaps\n\n";
    if (view.missedPairs().empty()) {
        md << "Transitions never exercised: none\n\n";
    } else {
        md << "Transitions never exercised:\n\n";
        for (const ListedPair& pair : view.missedPairs()) {
            md << "- " << pair.state.name() << ", " << eventName(pair.event) << "\n";
        }
        md << "\n";
    }
    const std::vector<OutcomeGap>& gaps = view.unexercised();
    // An empty list ends the heading line with " none"; otherwise a table of state, event and
    // outcome follows.
    md << "Outcomes never exercised:" << (gaps.empty() ? " none\n\n" : "\n\n");
    if (!gaps.empty()) {
        md << "| state | event | outcome |\n|---|---|---|\n";
        for (const OutcomeGap& gap : gaps) {
            md << "| " << cell(gap.state.name()) << " | " << cell(eventName(gap.event)) << " | "
               << cell(gap.outcome.name()) << " |\n";
        }
        md << "\n";
    }
    md << "Expect fields never asserted:";
    const std::vector<Field>& fields = view.unassertedFields();
    // Each name is backticked, and the separator is added before every name but the first.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        md << (i == 0 ? " `" : ", `") << fields[i].name() << '`';
    }
    md << (fields.empty() ? " none\n\n" : "\n\n");
    md << "Obstacle flags never sent while the motor was moving:";
    const std::vector<Obstacle>& obstacles = view.obstaclesNeverSentWhileMoving();
    for (std::size_t i = 0; i < obstacles.size(); ++i) {
        md << (i == 0 ? " `" : ", `") << obstacles[i].name() << '`';
    }
    // The report's last line ends without a blank line after it.
    md << (obstacles.empty() ? " none\n" : "\n");
    out << md.str();
}

void writeCoverageMarkdownReport(std::ostream& out, const ReportInput& input) {
    writeCoverageMarkdown(out, *input.coverage, input.faults, input.failed);
}

}  // namespace zelk::suite
