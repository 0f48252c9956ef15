#pragma once

// How a script is run: what the runner is told to do beyond the protocol, and whom it tells
// what happened. Beneath both the commands (Commands.hpp) and the runner (ScriptRunner.hpp).

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace zelk::sim {

class RunCache;
struct ExpectField;

struct ScriptOptions {
    // Enables the command "wait DURATION", which calls this with the duration (at most
    // 2147483647 ms) and answers "OK wait <ms>ms" and a STATE line. Left empty, as in
    // zelk_simulator, "wait" is an unknown command.
    std::function<void(std::chrono::milliseconds)> wait;
    // Told the field of every expectation on a known field (whatever case it was written in).
    std::function<void(const ExpectField& field)> expected;
    // Told every ERROR and EXPECT_FAIL line as it is written: its script line number, and the
    // line without its line feed (a view valid during the call).
    std::function<void(std::uint64_t line, std::string_view text)> problem;
    // Told the script's first line, as read, before it runs.
    std::function<void(std::string_view line)> firstLine;
    // Told each line of the script's header, the blank lines and comments before its first
    // command, as read (the first line among them, after firstLine). Left empty, the header is
    // read as any other line.
    std::function<void(std::string_view line)> headerLine;
    // What the run may share with the runs before and after it on the same thread
    // (RunCache.hpp): zelk_suite's workers keep one each. Null: the run keeps its own.
    RunCache* cache = nullptr;
    // Called after each block of the script is read (at most 64 KiB, and a line or less from
    // a pipe that writes line by line), before its first line runs: where a caller brings a
    // clock up to date.
    std::function<void()> keepTime;
    // Read after each line (null: never): once true, no further line is read and the run
    // ends as Halted, where what the controller answers can no longer be trusted (a target
    // that stopped answering).
    const bool* halted = nullptr;
};

}  // namespace zelk::sim
