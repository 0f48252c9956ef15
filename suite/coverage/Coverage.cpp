/*
 * Accumulates coverage: a CoverageRecorder adds each observed transition of one script to a
 * CoverageData, and merge folds such data together. Every credit list is kept ascending, which
 * lets merge and pairCredit combine lists with sorted-range algorithms.
 */
#include "coverage/Coverage.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace zelk::suite {

void CoverageData::merge(const CoverageData& other) {
    for (const State s : every<State>()) {
        for (const Event e : every<Event>()) {
            PairCounts& mine = pairs[s][e];
            const PairCounts& theirs = other.pairs[s][e];
            mine.hits += theirs.hits;
            for (const Outcome o : every<Outcome>()) {
                mine.outcomes[o] += theirs.outcomes[o];
                Credit& into = credit[s][e][o];
                const Credit& from = other.credit[s][e][o];
                // An empty list adds nothing, so the existing list is left as it is.
                if (from.empty()) {
                    continue;
                }
                Credit both;
                both.reserve(into.size() + from.size());
                // std::merge keeps the order ascending but keeps duplicates too, so the result
                // holds each script once only when the two sides' scripts are disjoint.
                std::merge(into.begin(), into.end(), from.begin(), from.end(),
                           std::back_inserter(both));
                into = std::move(both);
            }
        }
    }
    for (const Field f : every<Field>()) {
        // A field asserted by either side stays asserted; the same holds for obstacle flags below.
        asserted[f] = asserted[f] || other.asserted[f];
    }
    for (const Obstacle c : every<Obstacle>()) {
        obstaclesWhileMoving[c] = obstaclesWhileMoving[c] || other.obstaclesWhileMoving[c];
    }
}

Credit CoverageData::pairCredit(State state, Event event) const {
    Credit scripts;
    // Unions the outcomes' lists so a script that hit two outcomes counts once: {0,2} and {2,5}
    // give {0,2,5}.
    for (const Credit& outcome : credit[state][event]) {
        Credit both;
        std::set_union(scripts.begin(), scripts.end(), outcome.begin(), outcome.end(),
                       std::back_inserter(both));
        scripts = std::move(both);
    }
    return scripts;
}

void CoverageRecorder::onTransition(const Transition& transition) {
    const State state(transition.before);
    const Event event = transition.event;
    PairCounts& counts = data_.pairs[state][event];
    counts.hits += 1;
    // An ignored event is credited to the ignored outcome, whatever the after state holds.
    const Outcome outcome =
        transition.ignored ? Outcome::ignored() : Outcome(State(transition.after));
    counts.outcomes[outcome] += 1;
    // Each script once: the scripts come in ascending order, so a script already credited is
    // the last one.
    Credit& credit = data_.credit[state][event][outcome];
    if (credit.empty() || credit.back() != script_) {
        credit.push_back(script_);
    }
    // Obstacle flags count only when the motor was moving at the event.
    if (transition.event == Event::Obstacle && transition.motorMoving) {
        data_.obstaclesWhileMoving[Obstacle::of(transition.obstacle)] = true;
    }
}

}  // namespace zelk::suite
