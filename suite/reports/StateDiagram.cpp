/*
 * Turns the reachable outcomes of `machine` into Mermaid stateDiagram-v2 text: every state, event
 * and resulting state that `machine.outcomes` marks possible is folded to its mode (charging
 * removed) and the event is filed under that pair of modes. The std::map keeps the edges ordered
 * by (from, to) and each edge's events are sorted, so the same machine always gives the same text,
 * which is built whole and written once.
 */
#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "reports/Reports.hpp"

namespace zelk::suite {

void writeStateDiagram(std::ostream& out, const ReachableMachine& machine) {
    // Off and the four modes; charging is folded into the mode it happens in.
    std::map<std::pair<State, State>, std::vector<Event>> edges;  // (from, to) -> events
    for (const State s : every<State>()) {
        for (const Event e : every<Event>()) {
            for (const State o : every<State>()) {
                // A move that only changes charging folds into a self-loop and is left out, as are
                // outcomes the machine never reaches.
                if (!machine.outcomes[s][e][Outcome(o)] ||
                    s.withoutCharging() == o.withoutCharging()) {
                    continue;
                }
                std::vector<Event>& events = edges[{s.withoutCharging(), o.withoutCharging()}];
                // Several charging states fold into one mode, so one event can reach the same pair
                // more than once; it is listed once.
                if (std::find(events.begin(), events.end(), e) == events.end()) {
                    events.push_back(e);
                }
            }
        }
    }
    std::string text = "stateDiagram-v2\n    [*] --> ";
    // The start arrow points at the mode of a default-constructed State.
    text += State().modeName();
    text += '\n';
    for (auto& [fromTo, events] : edges) {
        std::sort(events.begin(), events.end());
        text += "    ";
        text += fromTo.first.modeName();
        text += " --> ";
        text += fromTo.second.modeName();
        text += " : ";
        for (std::size_t i = 0; i < events.size(); ++i) {
            text += i == 0 ? "" : ", ";
            text += eventName(events[i]);
        }
        text += '\n';
    }
    out << text;
}

}  // namespace zelk::suite
