// The test agent's image: answers zelk_suite's requests on UART0 (zelk/link/Wire.hpp), one
// frame at a time, for as long as the board runs. It writes nothing unasked.

#include <cstdint>

#include "Agent.hpp"
#include "Board.hpp"

namespace {

// Static, not on the stack: the stack budget is the self-test's.
zelk::agent::Agent agent;

}  // namespace

int main() {
    zelk::board::startReceiving();
    for (;;) {
        agent.take(zelk::board::readByte(),
                   [](std::uint8_t byte) { zelk::board::writeByte(byte); });
    }
}
