#pragma once

// Transition coverage of the cleaner's state machine: which (state, event) pairs a suite
// exercised and with which outcomes, which scripts did (the credit), which expect fields no
// script asserted and which obstacle flag combinations were never sent while the motor was
// running. What can be reached at all is found by exploring the real core
// (Exploration.hpp); Analysis.hpp holds what the two come to, and the reports render it.

#include <cstdint>
#include <string_view>
#include <vector>

#include "coverage/Model.hpp"
#include <zelk/tooling/ControllerObserver.hpp>

namespace zelk::suite {

struct PairCounts {
    std::uint64_t hits = 0;
    ById<Outcome, std::uint64_t> outcomes{};
    bool operator==(const PairCounts&) const = default;
};

// The scripts that exercised something, by their index in the run's list of scripts, in
// ascending order.
using Credit = std::vector<std::uint32_t>;

// What one script (or a whole suite, once merged) exercised.
struct CoverageData {
    ByPair<PairCounts> pairs{};
    ById<Field, bool> asserted{};
    ById<Obstacle, bool> obstaclesWhileMoving{};
    // For each outcome of each pair, the scripts that exercised it (CoverageRecorder records
    // it for scripts given in ascending order, as a worker runs them).
    ByOutcome<Credit> credit{};

    // Adds another's counts and credit; the scripts of the two are disjoint.
    void merge(const CoverageData& other);
    // The scripts that exercised any outcome of the pair, ascending.
    Credit pairCredit(State state, Event event) const;
    const PairCounts& pair(State state, Event event) const { return pairs[state][event]; }
    bool operator==(const CoverageData&) const = default;
};

// Records every event of one controller, the one of script `script`, into a CoverageData.
class CoverageRecorder final : public ControllerObserver {
public:
    CoverageRecorder(CoverageData& data, std::uint32_t script) : data_(data), script_(script) {}
    void onTransition(const Transition& transition) override;

private:
    CoverageData& data_;
    std::uint32_t script_;
};

}  // namespace zelk::suite
