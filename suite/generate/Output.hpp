#pragma once

// Where --generate writes: the folder checked before the suite runs, and the scripts written
// into it with what a user is told of them.

#include <ostream>
#include <string>

#include "Result.hpp"
#include "generate/Generator.hpp"

namespace zelk::suite {

// The folder must be absent or empty unless `force`, and not a file; when absent, the
// nearest folder above it that exists must be one it can be made in.
Status checkGenerateDir(const std::string& dir, bool force);

// Writes the scripts of `generation` into `dir` and says what they cover on `out` (or that
// there was nothing to generate); problems go to `error`. Returns the exit status.
int writeGeneratedScripts(const std::string& dir, const Generation& generation,
                          int reachableOutcomes, std::ostream& out, std::ostream& error);

// The same for scripts that kill faults (--generate DIR --faults).
int writeFaultScripts(const std::string& dir, const Generation& generation, std::ostream& out,
                      std::ostream& error);

}  // namespace zelk::suite
