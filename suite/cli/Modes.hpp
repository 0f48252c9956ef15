#pragma once

// What zelk_suite does, by mode: print the state diagram, merge shards' coverage, list the
// scripts a run would take, or run them (and generate scripts for the gaps). One table
// chooses the mode from the options; each mode runs from there to its exit status.

#include "cli/Options.hpp"

namespace zelk::suite {

// Runs the mode the options choose; returns the exit status.
int runChosenMode(const CommandLine& options);

}  // namespace zelk::suite
