/*
 * Builds the CoverageView in one pass over every state, event and outcome, then over the fields
 * and obstacle flags; the renderers then print from it. Example: 3 of 4 reachable pairs hit gives
 * the text "3/4 (75%)".
 */
#include "coverage/Analysis.hpp"

#include <utility>

namespace zelk::suite {

std::string Fraction::text() const {
    return std::to_string(covered) + '/' + std::to_string(reachable) + " (" +
           std::to_string(percent()) + "%)";
}

std::string OutcomeGap::text() const {
    return state.name() + ", " + std::string(eventName(event)) + " -> " + outcome.name();
}

CoverageView::CoverageView(const CoverageData& data, const ReachableMachine& machine,
                           std::vector<std::string> scripts)
    : data_(&data), machine_(&machine), scripts_(std::move(scripts)) {
    for (const State s : every<State>()) {
        for (const Event e : every<Event>()) {
            const PairCounts& counts = data.pair(s, e);
            const bool reachable = machine.reachable[s][e];
            if (reachable) {
                transitions_.reachable += 1;
                transitions_.covered += counts.hits > 0 ? 1 : 0;
            }
            // A pair is listed if it is reachable or was hit anyway; an unreachable but hit pair
            // is listed with reachable false and is never counted as missed.
            if (reachable || counts.hits > 0) {
                const ListedPair pair{s, e, reachable, reachable && counts.hits == 0};
                listed_.push_back(pair);
                if (pair.missed) {
                    missed_.push_back(pair);
                }
            }
            // Outcome figures count only outcomes the exploration marks reachable; an exercised
            // but unreachable outcome adds to neither covered nor unexercised.
            for (const Outcome o : every<Outcome>()) {
                if (machine.outcomes[s][e][o]) {
                    outcomes_.reachable += 1;
                    if (counts.outcomes[o] > 0) {
                        outcomes_.covered += 1;
                    } else {
                        unexercised_.push_back({s, e, o});
                    }
                }
            }
        }
    }
    // Fields and obstacle flags are listed in id order, only those the data never set.
    for (const Field f : every<Field>()) {
        if (!data.asserted[f]) {
            unasserted_.push_back(f);
        }
    }
    for (const Obstacle c : every<Obstacle>()) {
        if (!data.obstaclesWhileMoving[c]) {
            neverSent_.push_back(c);
        }
    }
}

}  // namespace zelk::suite
