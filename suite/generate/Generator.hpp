#pragma once

// From a coverage gap to a test: scripts that exercise every reachable outcome a suite left
// unexercised, found on the exploration of the real core. The scripts are tours: each goes
// on from where its last covered outcome left the controller while another gap lies nearer
// than from a new controller, and a new script starts where beginning again is cheaper. The
// steps to a gap are the fewest there are, battery set-ups included where a level is needed.
// After every event a script asserts what the event changed (the mode, charging and the
// battery at least), so that each is a regression test of the code it was generated from.

#include <string>
#include <vector>

#include "coverage/Analysis.hpp"
#include "faults/Faults.hpp"

namespace zelk::suite {

struct GeneratedScript {
    std::string name;  // "generated_001.zelk"
    std::string text;
    std::size_t events = 0;
    std::vector<OutcomeGap> covers;  // the outcomes it exercises that the suite did not
};

struct Generation {
    std::vector<GeneratedScript> scripts;
    std::size_t events = 0;        // in all scripts
    std::size_t outcomes = 0;      // the gaps they cover: the least number of events possible
    std::vector<OutcomeGap> left;  // gaps no tour could reach (none, with a sound exploration)
    // The obstacle flags the suite never sent while the motor was moving, which the last
    // script sends to a moving cleaner (those the tours did not already send), and the events
    // that script spends on them.
    std::vector<Obstacle> obstacles;
    std::size_t obstacleEvents = 0;
    std::vector<Obstacle> obstaclesLeft;  // flags no moving cleaner could be sent (none)
    bool empty() const { return outcomes == 0 && obstacles.empty() && obstaclesLeft.empty(); }
    // Scripts that kill faults (generateFaultScripts): the faults aimed at, those killed,
    // those no script could kill, and the events of the tours among all.
    std::size_t faults = 0;
    std::size_t faultsKilled = 0;
    std::vector<PlantedFault> faultsLeft;
    std::size_t tourEvents = 0;
};

// Scripts for every outcome `data` left unexercised among `machine`'s, and for the obstacle
// flags it never sent while the motor was moving; the same data and code give the same bytes.
Generation generateScripts(const CoverageData& data, const ReachableMachine& machine);

// Scripts that kill every fault of `alive` (those a suite let survive or never reached):
// tours through their outcomes with every field asserted after every event, then, for each
// fault the tours do not kill (one that shows only later, after a wait), its own shortest run.
// Each script is checked to kill what it is meant to; what none kills is left.
Generation generateFaultScripts(const std::vector<PlantedFault>& alive,
                                const ReachableMachine& machine);

}  // namespace zelk::suite
