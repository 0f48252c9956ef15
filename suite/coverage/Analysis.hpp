#pragma once

// What a suite's coverage comes to against the reachable machine, computed once: the figures,
// the pairs a report lists, the pairs and outcomes never exercised, the fields never asserted
// and the obstacle flags never sent while moving. Every renderer prints from this one view;
// a new metric is computed here and nowhere else.

#include <cstdint>
#include <string>
#include <vector>

#include "coverage/Coverage.hpp"
#include "coverage/Exploration.hpp"

namespace zelk::suite {

// A count against what could be: "K/N (P%)", its percentage in whole percents, rounded down,
// so that 100 means every one.
struct Fraction {
    int covered = 0;
    int reachable = 0;
    int percent() const { return reachable == 0 ? 100 : covered * 100 / reachable; }
    // Whether it is under `required` percent (a fraction is compared exactly, not rounded).
    bool under(double required) const {
        return reachable != 0 &&
               static_cast<double>(covered) * 100.0 < required * static_cast<double>(reachable);
    }
    std::string text() const;  // "K/N (P%)"
};

// A reachable outcome of a pair that no script exercised.
struct OutcomeGap {
    State state;
    Event event = Event::Power;
    Outcome outcome;
    bool operator==(const OutcomeGap&) const = default;
    // "NormalMode, dust -> BoostMode".
    std::string text() const;
};

// A pair as a report lists it.
struct ListedPair {
    State state;
    Event event = Event::Power;
    bool reachable = false;  // false: exercised, though the exploration never reached it
    bool missed = false;     // reachable, and never exercised
};

class CoverageView {
public:
    CoverageView(const CoverageData& data, const ReachableMachine& machine,
                 std::vector<std::string> scripts = {});

    const CoverageData& data() const { return *data_; }
    const ReachableMachine& machine() const { return *machine_; }
    // The paths the credit indexes.
    const std::vector<std::string>& scripts() const { return scripts_; }

    Fraction transitions() const { return transitions_; }
    Fraction outcomes() const { return outcomes_; }
    // The pairs that are reachable or were exercised all the same, in state and event order.
    const std::vector<ListedPair>& listed() const { return listed_; }
    // The reachable pairs never exercised.
    const std::vector<ListedPair>& missedPairs() const { return missed_; }
    // Every reachable outcome not exercised, in state, event and outcome order.
    const std::vector<OutcomeGap>& unexercised() const { return unexercised_; }
    const std::vector<Field>& unassertedFields() const { return unasserted_; }
    const std::vector<Obstacle>& obstaclesNeverSentWhileMoving() const { return neverSent_; }

private:
    const CoverageData* data_;
    const ReachableMachine* machine_;
    std::vector<std::string> scripts_;
    Fraction transitions_;
    Fraction outcomes_;
    std::vector<ListedPair> listed_;
    std::vector<ListedPair> missed_;
    std::vector<OutcomeGap> unexercised_;
    std::vector<Field> unasserted_;
    std::vector<Obstacle> neverSent_;
};

}  // namespace zelk::suite
