/*
 * Writes the coverage report as one self-contained HTML page. It has a summary table, the state
 * machine as inline SVG, a row for each listed (state, event) pair, and lists of fields never
 * asserted and obstacle flags never sent while moving. When fault results are given, the survivors
 * are computed once and shared. In the diagram, edges with survivors are drawn thicker and
 * labelled with the count; in the pairs table they add a column. The diagram goes from DOT text
 * through layoutSvg to an inline svg element, with an error paragraph in its place if layout
 * fails.
 */
#include <optional>
#include <sstream>
#include <string>

#include "reports/Escape.hpp"
#include "reports/Graphviz.hpp"
#include "reports/Reports.hpp"

namespace zelk::suite {
namespace {

// How many of the scripts that exercised a pair the table names.
constexpr std::size_t ScriptsShown = 3;

// Every name and script path placed in the page goes through this escape.
std::string html(std::string_view text) { return xmlText(text); }

// Text for inside a DOT quoted string: its quotes and backslashes escaped.
std::string dotEscaped(std::string_view text) {
    // For example, a"b becomes a\"b; other characters, newlines included, pass unchanged.
    std::string out;
    for (const char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
        }
        out += ch;
    }
    return out;
}

// The state machine in the DOT language: each change of state a new controller can reach,
// labelled with the events that cause it and their hits, coloured by coverage.
std::string diagramDot(const CoverageData& data, const ReachableMachine& machine,
                       const Survivors* survivors) {
    std::string dot =
        "digraph coverage {\n"
        "  rankdir=TB; nodesep=0.6; bgcolor=transparent; fontname=Helvetica;\n"
        "  node [shape=box, style=rounded, fontname=Helvetica];\n"
        "  edge [fontname=Helvetica, fontsize=10];\n";
    for (const State state : diagramStates(machine)) {
        // Nodes get ids from the state's index so edge lines can refer to them; the name appears
        // only in the escaped label.
        dot += "  S" + std::to_string(state.index()) + " [label=\"" + dotEscaped(state.name()) +
               "\"];\n";
    }
    for (const DiagramEdge& edge : diagramEdges(data, machine)) {
        std::string label;
        for (const DiagramEdge::Cause& cause : edge.causes) {
            // Each cause on a line of its own: "\n" in a DOT label is a line break.
            label +=
                dotEscaped(eventName(cause.event)) + " (" + std::to_string(cause.hits) + ")\\n";
        }
        const std::string_view colour = edge.colour();
        // With no fault results, every edge counts zero survivors.
        const std::size_t survived =
            survivors != nullptr ? survivors->onChange(edge.from, edge.to) : 0;
        if (survived > 0) {
            label +=
                std::to_string(survived) + (survived == 1 ? " fault" : " faults") + " survived\\n";
        }
        // Pen width is 4 wherever faults survived, whether exercised or not; otherwise 2 if
        // exercised and 1.5 if not. Unexercised edges are also dashed, so an unexercised edge with
        // a survivor is thick and dashed.
        dot += "  S" + std::to_string(edge.from.index()) + " -> S" +
               std::to_string(edge.to.index()) + " [label=\"" + label + "\", color=\"" +
               std::string(colour) + "\", fontcolor=\"" + std::string(colour) + "\", penwidth=" +
               (survived > 0       ? "4"
                : edge.exercised() ? "2"
                                   : "1.5") +
               (edge.exercised() ? "" : ", style=dashed") + "];\n";
    }
    return dot + "}\n";
}

// The state machine as an SVG drawing laid out by Graphviz's dot, or a note saying why it
// could not be.
std::string diagramSvg(const CoverageData& data, const ReachableMachine& machine,
                       const Survivors* survivors) {
    std::string error;
    const std::string svg = layoutSvg(diagramDot(data, machine, survivors), error);
    // An empty result is taken as failure, and the error text is escaped into the note.
    if (svg.empty()) {
        return "<p>The diagram could not be drawn: " + html(error) + ".</p>";
    }
    // Inline in the page: the drawing without its XML declaration and document type.
    const std::size_t start = svg.find("<svg");
    // Without an "<svg" tag, the whole output is used unchanged.
    return start == std::string::npos ? svg : svg.substr(start);
}

// Credit holds script indices. At most three are named and the rest are counted: a credit of 5
// shows 3 paths and "and 2 more". An index outside the scripts list shows as "?".
std::string scriptList(const Credit& credit, const std::vector<std::string>& scripts) {
    std::string list;
    for (std::size_t i = 0; i < credit.size() && i < ScriptsShown; ++i) {
        const std::uint32_t script = credit[i];
        list += (i == 0 ? "" : "<br>") +
                (script < scripts.size() ? html(scripts[script]) : std::string("?"));
    }
    if (credit.size() > ScriptsShown) {
        list += "<br><span class=\"more\">and " + std::to_string(credit.size() - ScriptsShown) +
                " more</span>";
    }
    return list;
}

}  // namespace

void writeCoverageHtml(std::ostream& out, const CoverageView& view,
                       const std::vector<FaultResult>* faults, std::size_t failed) {
    // The optional owns the computed survivors for the whole function. marked is null when no
    // faults were given, and that switches off every fault-related part of the page.
    std::optional<Survivors> survivors;
    if (faults != nullptr) {
        survivors.emplace(survivorsOf(*faults));
    }
    const Survivors* marked = survivors ? &*survivors : nullptr;
    const CoverageData& data = view.data();
    const ReachableMachine& machine = view.machine();
    const Fraction transitions = view.transitions();
    const Fraction outcomes = view.outcomes();
    std::ostringstream page;
    page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         << "<title>zelk_suite coverage: " << transitions.covered << "/" << transitions.reachable
         << " transitions, " << outcomes.covered << "/" << outcomes.reachable
         << " outcomes</title>\n<style>\n"
         << "body { font-family: Helvetica, Arial, sans-serif; margin: 2em; color: #212121; }\n"
         << "table { border-collapse: collapse; margin: 1em 0; }\n"
         << "th, td { border: 1px solid #bdbdbd; padding: 0.25em 0.6em; text-align: left; "
            "vertical-align: top; font-size: 0.9em; }\n"
         << "th { background: #eeeeee; }\n"
         << "td.number { text-align: right; }\n"
         << ".hit { color: " << ExercisedColour << "; }\n"
         << ".missed { color: " << NeverColour << "; font-weight: bold; }\n"
         << ".more { color: #757575; }\n"
         << ".failed { color: " << NeverColour << "; }\n"
         << ".diagram svg { max-width: 100%; height: auto; }\n"
         << "</style>\n</head>\n<body>\n"
         << "<h1>State-machine coverage</h1>\n";
    // The note appears only when some scripts failed.
    if (failed > 0) {
        page << "<p class=\"failed\"><strong>" << failedScriptsNote(failed) << "</strong></p>\n";
    }
    page << "<table>\n<tr><th></th><th>covered</th><th>reachable</th><th></th></tr>\n"
         << "<tr><td>transitions (state, event)</td><td class=\"number\">" << transitions.covered
         << "</td><td class=\"number\">" << transitions.reachable << "</td><td class=\"number\">"
         << transitions.percent() << " %</td></tr>\n"
         << "<tr><td>outcomes</td><td class=\"number\">" << outcomes.covered
         << "</td><td class=\"number\">" << outcomes.reachable << "</td><td class=\"number\">"
         << outcomes.percent() << " %</td></tr>\n"
         << "</table>\n"
         << "<h2>The state machine</h2>\n"
         << "<p>Each change of state a new controller can reach, labelled with the events that "
            "cause it and how often the suite sent each: <span class=\"hit\">green</span> where "
            "every one was exercised, <span style=\"color: "
         << PartlyColour
         << "\">orange</span> where some were, <span class=\"missed\">red, "
            "dashed</span> where none was."
         << (marked != nullptr ? " Drawn bold, with how many: where faults survived." : "")
         << "</p>\n"
         << "<div class=\"diagram\">\n"
         << diagramSvg(data, machine, marked) << "\n</div>\n";

    page << "<h2>Pairs and outcomes</h2>\n<table>\n<tr><th>state</th><th>event</th><th>hits</th>"
            "<th>outcomes seen</th><th>never seen</th><th>first scripts</th>"
         << (marked != nullptr ? "<th>faults that survived</th>" : "") << "</tr>\n";
    for (const ListedPair& pair : view.listed()) {
        const State s = pair.state;
        const Event e = pair.event;
        const PairCounts& counts = data.pair(s, e);
        std::string seen;
        std::string missed;
        // An outcome with hits goes under seen, with its count. One without hits is listed as
        // never seen only if the machine can reach it from this pair, so unreachable outcomes
        // appear in neither column.
        for (const Outcome o : every<Outcome>()) {
            if (counts.outcomes[o] > 0) {
                seen += (seen.empty() ? "" : "<br>") + html(o.name()) + " " +
                        std::to_string(counts.outcomes[o]);
            } else if (machine.outcomes[s][e][o]) {
                missed += (missed.empty() ? "" : "<br>") + html(o.name());
            }
        }
        // A pair with zero hits gets the missed class on its hits cell, shown bold red by the
        // stylesheet.
        page << "<tr><td>" << html(s.name()) << "</td><td>" << html(eventName(e))
             << "</td><td class=\"number" << (counts.hits == 0 ? " missed" : "") << "\">"
             << counts.hits << "</td><td>" << seen << "</td><td class=\"missed\">" << missed
             << "</td><td>" << scriptList(data.pairCredit(s, e), view.scripts()) << "</td>";
        if (marked != nullptr) {
            page << "<td class=\"missed\">";
            // Each fault that survived on this pair is shown as its outcome, a colon, then its
            // description.
            const std::vector<const FaultResult*>& pairFaults = marked->byPair[s][e];
            for (std::size_t i = 0; i < pairFaults.size(); ++i) {
                page << (i == 0 ? "" : "<br>") << html(pairFaults[i]->fault.outcome.name()) << ": "
                     << html(pairFaults[i]->fault.description());
            }
            page << "</td>";
        }
        page << "</tr>\n";
    }
    page << "</table>\n<h2>Never asserted, never sent</h2>\n<p>Expect fields never asserted:";
    const std::vector<Field>& fields = view.unassertedFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        page << (i == 0 ? " " : ", ") << "<code>" << html(fields[i].name()) << "</code>";
    }
    // "none" stands in the paragraph when no field is left unasserted; the obstacle list below
    // does the same.
    page << (fields.empty() ? " none" : "") << "</p>\n"
         << "<p>Obstacle flags never sent while the motor was moving:";
    const std::vector<Obstacle>& obstacles = view.obstaclesNeverSentWhileMoving();
    for (std::size_t i = 0; i < obstacles.size(); ++i) {
        page << (i == 0 ? " " : ", ") << "<code>" << html(obstacles[i].name()) << "</code>";
    }
    page << (obstacles.empty() ? " none" : "") << "</p>\n<p class=\"more\">"
         << view.scripts().size() << " scripts.</p>\n</body>\n</html>\n";
    // The finished page reaches out in a single insertion.
    out << page.str();
}

// input.coverage is dereferenced unchecked, so it must be set here. input.faults may be null,
// which leaves out the fault parts.
void writeCoverageHtmlReport(std::ostream& out, const ReportInput& input) {
    writeCoverageHtml(out, *input.coverage, input.faults, input.failed);
}

}  // namespace zelk::suite
