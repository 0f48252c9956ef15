#pragma once

// zelk_suite --prove: reads the property files, checks every property, prints one line a
// property (and each counterexample), and writes what --counterexamples and --prove-json ask
// for.

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Result.hpp"
#include "prove/Property.hpp"
#include "prove/Prover.hpp"

namespace zelk::suite {
struct CommandLine;
}

namespace zelk::suite::prove {

// The largest property file read; a longer one is refused, never read to its end.
inline constexpr std::size_t MaxPropertyFileBytes = std::size_t{1} << 20;

// The most properties one run checks: each costs up to a few hundred milliseconds (one that
// sends "battery" at any level tries all 101 levels from every state), so a run is bounded.
inline constexpr std::size_t MaxProperties = 1000;

// A property file's text, read whole (a pipe or a FIFO too), or why it cannot be.
Result<std::string> readPropertyFile(const std::string& path);

struct ProvenProperty {
    std::string file;
    const Property* property = nullptr;
    Verdict verdict;
};

// The console's lines for one verdict: "proved NAME (N states)", or "violated NAME: K
// commands" and the counterexample's commands, each indented by four spaces.
void writeVerdict(std::ostream& out, const Property& property, const Verdict& verdict);

// The verdicts as JSON.
void writeProveJson(std::ostream& out, const std::vector<ProvenProperty>& proven);

// Runs --prove; returns the exit status: 0 when every property is proved, 1 when one is not,
// 2 for a bad file or option.
int runProve(const CommandLine& options);

}  // namespace zelk::suite::prove
