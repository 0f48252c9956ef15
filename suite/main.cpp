// zelk_suite: runs whole suites of scenario scripts in one process, each on a controller of
// its own with a virtual clock, and reports the scripts that did not end as expected, their
// snapshots, and what the suite covered of the cleaner's state machine.
//
// main parses the command line and hands it to the mode it chooses (cli/Modes.hpp).

#include <iostream>

#include "cli/Modes.hpp"
#include "cli/Options.hpp"

int main(int argc, char** argv) {
    using namespace zelk::suite;
    std::ios::sync_with_stdio(false);
    const Result<Invocation> invocation = parseCommandLine(argc, argv);
    if (!invocation) {
        std::cerr << usageError(invocation.reason());
        return UsageErrorStatus;
    }
    if (invocation->print) {
        std::cout << *invocation->print;
        std::cout.flush();
        return std::cout ? 0 : 1;
    }
    return runChosenMode(invocation->options);
}
