/*
 * Derives the coverage diagram's nodes and edges from the reachable machine and the recorded hits.
 * A state becomes a node when any event is reachable from it. Every reachable outcome that moves
 * to a different state is folded into one edge per (from, to) pair, with each causing event and
 * its hit count as a cause.
 */
#include <algorithm>
#include <map>

#include "reports/Reports.hpp"

namespace zelk::suite {

std::uint64_t DiagramEdge::hits() const {
    std::uint64_t total = 0;
    for (const Cause& cause : causes) {
        total += cause.hits;
    }
    return total;
}

// Holds vacuously for no causes, but every edge that diagramEdges builds has at least one.
bool DiagramEdge::fullyExercised() const {
    return std::all_of(causes.begin(), causes.end(), [](const Cause& c) { return c.hits > 0; });
}

std::vector<State> diagramStates(const ReachableMachine& machine) {
    std::vector<State> states;
    for (const State s : every<State>()) {
        const auto& events = machine.reachable[s];
        if (std::find(events.begin(), events.end(), true) != events.end()) {
            states.push_back(s);
        }
    }
    return states;
}

std::vector<DiagramEdge> diagramEdges(const CoverageData& data, const ReachableMachine& machine) {
    std::map<std::pair<State, State>, DiagramEdge> edges;
    for (const State s : every<State>()) {
        for (const Event e : every<Event>()) {
            for (const State o : every<State>()) {
                // Outcomes that stay in the same state are skipped, so no loops are drawn.
                if (o == s || !machine.outcomes[s][e][Outcome(o)]) {
                    continue;
                }
                // operator[] creates the edge on first sight. Two events that both lead from A to
                // B give one edge with two causes.
                DiagramEdge& edge = edges[{s, o}];
                edge.from = s;
                edge.to = o;
                edge.causes.push_back({e, data.pairs[s][e].outcomes[Outcome(o)]});
            }
        }
    }
    std::vector<DiagramEdge> list;
    list.reserve(edges.size());
    // The map iterates in key order, so edges come out ordered by (from, to).
    for (auto& [fromTo, edge] : edges) {
        list.push_back(std::move(edge));
    }
    return list;
}

}  // namespace zelk::suite
