#pragma once

// The suite's reports: one renderer per format, each in its own file, over one model: the
// scripts' results and, where the run measured it, the coverage view (coverage/Analysis.hpp).
// A renderer only prints: what it shows is decided in the model.
//
// A report written to a file has the one shape ReportWriter; the options table names the
// writer of each report option (cli/Options.cpp), and the run writes every report asked for.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "coverage/Analysis.hpp"
#include "coverage/CoverageFile.hpp"
#include "faults/FaultRun.hpp"
#include "run/Script.hpp"

namespace zelk::suite {

struct RequirementList;

// What a run's reports are made of.
struct ReportInput {
    std::span<const ScriptResult> results;
    std::span<const DiscoveryError> errors;  // paths that are no scripts, failed unrun
    std::size_t failed = 0;
    std::size_t skipped = 0;
    const CoverageView* coverage = nullptr;            // null: the run measured none
    std::vector<StoredVerdict> verdicts;               // one per script of the coverage, if known
    const std::vector<FaultResult>* faults = nullptr;  // null: no fault analysis
    ShardOf shard;                                     // the slice of a run this is
    // Under --faults, the scripts that did not pass without any fault: no analysis was made.
    std::vector<StoredPathError> failing;
    const RequirementList* requirements = nullptr;  // --requirements, if given
    bool timeless = false;  // JUnit's times all 0, for a pack that is the same on every run
};

// The verdicts of `results` as a coverage file keeps them.
std::vector<StoredVerdict> storedVerdicts(std::span<const ScriptResult> results);

// A report that goes to a file, and whether it needs the coverage, or the fault analysis.
struct ReportWriter {
    void (*write)(std::ostream& out, const ReportInput& input) = nullptr;
    bool needsCoverage = false;
    bool needsFaults = false;
};

// "3 scripts of this run did not pass: ...", the warning a coverage report opens with.
std::string failedScriptsNote(std::size_t failed);

// ---- Problem lines (ProblemLines.cpp)

// "PATH:LINE: TEXT", which editors and CI annotators jump to.
std::string problemLine(std::string_view path, const Problem& problem);
// The problem lines of a script, each ended by a line feed, then "... and K more" for those
// not kept.
std::string problemLines(const ScriptResult& result);
// Why a script did not pass, in one line: its verdict's reasons.
std::string failureSummary(const ScriptResult& result);

// ---- Coverage (CoverageText.cpp, CoverageJson.cpp, StateDiagram.cpp)

// The text report; its last two lines are "transitions covered: K/N (P%)" and
// "outcomes covered: K/N (P%)".
void writeCoverageText(std::ostream& out, const CoverageView& view);
// The stored coverage file, as JSON (coverage/CoverageFile.hpp).
void writeCoverageJsonReport(std::ostream& out, const ReportInput& input);

// ---- Pictures of the coverage (CoverageDiagram.cpp, CoverageHtml.cpp, CoverageMarkdown.cpp)

// The colours of the pictures: exercised by every cause, by some, by none.
inline constexpr std::string_view ExercisedColour = "#2e7d32";
inline constexpr std::string_view PartlyColour = "#ef6c00";
inline constexpr std::string_view NeverColour = "#c62828";

// A change of state that some event can cause, with how often the suite caused it by each.
struct DiagramEdge {
    State from;
    State to;
    struct Cause {
        Event event = Event::Power;
        std::uint64_t hits = 0;
    };
    std::vector<Cause> causes;  // in event order
    std::uint64_t hits() const;
    bool exercised() const { return hits() > 0; }  // by some cause
    bool fullyExercised() const;                   // by every cause
    std::string_view colour() const {
        return fullyExercised() ? ExercisedColour : exercised() ? PartlyColour : NeverColour;
    }
};
// The states a new controller can reach, in index order.
std::vector<State> diagramStates(const ReachableMachine& machine);
// Every reachable outcome that changes the state (self-loops and ignored events are in the
// tables, not the picture), one edge per pair of states.
std::vector<DiagramEdge> diagramEdges(const CoverageData& data, const ReachableMachine& machine);

// A self-contained page (no script, nothing loaded from the network): the state machine as
// an SVG laid out by Graphviz, each transition coloured by whether it was exercised and
// labelled with its hits; the figures; the table of pairs and outcomes with the first few
// scripts of each; the fields never asserted and the obstacle flags never sent while moving.
// With a fault analysis, each change of state with a surviving fault is drawn bold and says
// how many survived, and the table lists each pair's survivors.
// A run in which scripts failed (`failed` of them) says so at the top.
void writeCoverageHtml(std::ostream& out, const CoverageView& view,
                       const std::vector<FaultResult>* faults = nullptr, std::size_t failed = 0);
void writeCoverageHtmlReport(std::ostream& out, const ReportInput& input);
// A Markdown summary for CI job pages: the figures, the gaps, and a Mermaid flowchart whose
// edges are coloured by coverage.
void writeCoverageMarkdown(std::ostream& out, const CoverageView& view,
                           const std::vector<FaultResult>* faults = nullptr,
                           std::size_t failed = 0);
void writeCoverageMarkdownReport(std::ostream& out, const ReportInput& input);

// A Mermaid stateDiagram-v2 of Off and the four modes, one edge per change of mode,
// labelled with the events that cause it; guarded events and self-loops are left out.
void writeStateDiagram(std::ostream& out, const ReachableMachine& machine);

// ---- Fault analysis (FaultsText.cpp, FaultsJson.cpp)

// The survivors, each with the fields it changes (an expect of any would catch it) and the
// scripts that reached it without asserting them (a few named), then the closing line
// "faults killed: K/N (P%), S survived, U not reached, E equivalent".
void writeFaultsText(std::ostream& out, const std::vector<FaultResult>& faults);
// The closing line alone.
std::string faultsLine(const FaultCounts& counts);
// Every fault with its status, as JSON (its keys: faults/FaultsFile.hpp).
void writeFaultsJsonReport(std::ostream& out, const ReportInput& input);

// ---- JUnit XML (Junit.cpp)

// One testcase per script with its time, grouped by folder (its classname), a failure for
// each that did not pass and a skipped mark for each never started; a path that is no
// script is a failed testcase too. A script's requirements and tags are its properties
// (<property name="requirement" value="PWR-1"/>, "tag"), one for each.
void writeJunit(std::ostream& out, const ReportInput& input);
// The JUnit classname of a script: its folder, with dots for slashes ("system_tests.tc").
std::string junitClassName(std::string_view path);

}  // namespace zelk::suite
