#pragma once

// Checks properties over every script that can be sent to a new controller, by exploring the
// real controller's states, and gives each violation as the shortest script that shows it.
//
// The exploration is an abstraction of the controller and its clock: the controller's own
// state (its state code and the motor's heading flag, everything its events read) with the
// pending boost expiries reduced to three cases: none, all due one whole boost from now
// (armed at this instant, nothing waited since), and any other. A wait is one step that
// applies none, some or all of the pending expiries. The abstraction can do everything the
// controller can (it only forgets how far off the expiries are), so a property it cannot
// break holds for every script: "proved". A violation it finds is replayed on a real
// controller with real waits before it is reported; its length is never below the
// abstraction's, which is why a replayed one of that length is the shortest there is.
// docs/proving.md gives the argument.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "prove/Property.hpp"

namespace zelk::suite::prove {

// A script that breaks a property.
struct Counterexample {
    std::vector<std::string> commands;  // script lines: "power", "wait 4999ms"
    std::string how;                    // how it breaks, in one sentence
    // The fields the property's condition reads, with their values at the instant it breaks.
    std::vector<std::pair<std::string, std::string>> expects;
    bool shortest = true;  // its length equals the lower bound the abstraction gives
};

struct Verdict {
    enum class Kind : std::uint8_t {
        Proved,    // holds for every script
        Violated,  // the counterexample breaks it
        Bounded,   // holds for every script of up to `bound` commands; not decided beyond
    };
    Kind kind = Kind::Proved;
    std::size_t states = 0;  // the abstract states explored
    std::size_t bound = 0;   // Bounded
    std::optional<Counterexample> counterexample;
};

// The verdict of each property, in their order. One exploration serves them all.
std::vector<Verdict> proveProperties(const std::vector<Property>& properties);

// A property file's text read and, when it has no mistake, every property checked.
struct ProvedText {
    PropertyFile file;
    std::vector<Verdict> verdicts;  // empty when the file has mistakes
};
ProvedText proveText(std::string_view text);

// The script of a counterexample as --counterexamples writes it: comments naming the
// property and how it breaks, the commands, then the expect lines.
std::string counterexampleScript(const Property& property, const Counterexample& found);

}  // namespace zelk::suite::prove
