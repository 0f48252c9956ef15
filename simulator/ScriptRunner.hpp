#pragma once

// The scenario-script runner: reads one command per line, drives one Controller with it
// and answers in the line protocol (banner, COMMAND, OK, ERROR, EXPECT_OK, EXPECT_FAIL,
// STATE and a closing RESULT line).
//
// A line is at most 16 MiB long (LineReader::MaxLineSize). A longer one gets one
// "ERROR line=N line too long" line, without the COMMAND echo of its text, and ends the
// reading as a read error does; the run then fails.

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <string_view>

#include "ScriptOptions.hpp"
#include <zelk/Controller.hpp>

namespace zelk::sim {

// Why a run stopped reading its script.
enum class ScriptEnd {
    Input,        // the end of the script
    Exit,         // an "exit" or "quit" line
    ReadError,    // the script could not be read to its end
    LineTooLong,  // a line was longer than the longest line a script may have
    Halted,       // ScriptOptions::halted was set after a line
};

struct ScriptRun {
    bool failed = false;  // the verdict was RESULT FAIL
    ScriptEnd end = ScriptEnd::Input;
    std::uint64_t lastLine = 0;  // the number of the last line run
};

// The help text of the script commands.
void printHelp(std::ostream& out);

// The banner line: "ZELK Simulator CLI script=" and the path, byte for byte.
void printBanner(std::ostream& out, std::string_view scriptPath);

// Runs the script read from `input`; `scriptPath` is only echoed in the banner. Returns the
// exit status: 0 after "RESULT PASS", 1 after "RESULT FAIL". A boost lasts `boostDuration`
// of real time.
int runScript(std::istream& input, std::ostream& output, std::string_view scriptPath,
              std::chrono::milliseconds boostDuration = std::chrono::seconds(5));

// The same on a controller of the caller's, with the given options.
int runScriptOn(std::istream& input, std::ostream& output, std::string_view scriptPath,
                Controller& controller, const ScriptOptions& options);

// All of a run after its banner: the first STATE line, the lines, the RESULT line.
ScriptRun runScriptBody(std::istream& input, std::ostream& output, Controller& controller,
                        const ScriptOptions& options);

// Opens the script at `path` and runs it. A path that cannot be opened, or names a
// directory, gets one message on `error`, nothing on `output`, and exit status 1. Output
// that could not be written gets one message on `error` and exit status 1 as well.
int runScriptFile(const char* path, std::ostream& output, std::ostream& error);

}  // namespace zelk::sim
