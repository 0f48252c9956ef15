/*
 * Tests the language server for zelk scripts, layer by layer. TextIndex maps between byte offsets,
 * editor positions counted in UTF-16 units, and the LF-only script lines that the run numbers.
 * checkScript builds the diagnostics, the verdict and the state after each line, and the
 * completion, hover, lens and outline features read from that check. The Server is driven with raw
 * JSON-RPC bodies and its outgoing messages are captured through a callback; it refuses requests
 * before initialize, and changed documents are published only when a test calls publishChanged.
 * Document's reading of its file on disk and the MessageReader and MessageWriter framing are
 * tested over real files and pipes.
 */
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "LineReader.hpp"
#include "TestSupport.hpp"
#include "lsp/Document.hpp"
#include "lsp/Features.hpp"
#include "lsp/ScriptCheck.hpp"
#include "lsp/Server.hpp"
#include "lsp/TextIndex.hpp"
#include "lsp/Transport.hpp"
#include "run/Runner.hpp"

#include <gtest/gtest.h>

namespace zelk::suite::lsp {
namespace {

using nlohmann::json;

// ---- Positions: UTF-16 code units, and every kind of line break.

TEST(TextIndexTest, PositionsCountUtf16UnitsAndEveryLineBreak) {
    // One text, a byte offset into it and the line and UTF-16 column expected there; for "é😀x",
    // offset 6 is the byte of x after é's 2 bytes and the emoji's 4, and its column is 1 + 2 = 3.
    struct Case {
        std::string text;
        std::size_t offset;
        Position position;
    };
    // "é" is 2 bytes and 1 unit; "😀" 4 bytes and 2 units (a surrogate pair).
    // clang-format off
    const std::vector<Case> cases = {
        {"abc", 2, {0, 2}},
        {"é😀x", 2, {0, 1}},
        {"é😀x", 6, {0, 3}},
        {"é😀x", 7, {0, 4}},
        {"ab\ncd", 4, {1, 1}},
        {"ab\r\ncd", 5, {1, 1}},
        {"ab\r\ncd", 2, {0, 2}},    // the CR of CR LF ends the line
        {"ab\r\ncd", 3, {0, 2}},    // inside the line break: its line's end
        {"ab\rcd\nef", 4, {1, 1}},  // a lone CR ends a line too
        {"ab\rcd\nef", 7, {2, 1}},
        {"ab\n", 3, {1, 0}},        // after the final line break: a line of its own
        {"ab", 99, {0, 2}},         // past the end: the end
        {"", 0, {0, 0}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const TextIndex index(c.text);
        EXPECT_EQ(index.positionOf(c.offset), c.position) << c.text << " @" << c.offset;
    }
}

// Byte layout of the text: é 0-1, 😀 2-5, x 6, CR LF 7-8, "second" 9-14, lone CR 15, "third" 16-20,
// size 21.
TEST(TextIndexTest, OffsetsOfPositionsAreClampedToTheirLine) {
    const std::string text = "é😀x\r\nsecond\rthird";
    const TextIndex index(text);
    // Three editor lines: the CR LF ends one and the lone CR another, so the editor sees more
    // lines here than a run would.
    EXPECT_EQ(index.editorLineCount(), 3U);
    EXPECT_EQ(index.offsetOf({0, 0}), 0U);
    EXPECT_EQ(index.offsetOf({0, 1}), 2U);
    // Column 2 falls between the two surrogate units of 😀; the test expects the offset of the
    // emoji's first byte, 2, never a byte inside the character.
    EXPECT_EQ(index.offsetOf({0, 2}), 2U);  // inside the pair: before it
    EXPECT_EQ(index.offsetOf({0, 3}), 6U);
    // A column past the line's end clamps to that line's end, offset 7, and does not run on into
    // the next line.
    EXPECT_EQ(index.offsetOf({0, 99}), 7U);  // before the CR LF
    EXPECT_EQ(index.offsetOf({1, 3}), 12U);
    EXPECT_EQ(index.offsetOf({2, 5}), text.size());
    EXPECT_EQ(index.offsetOf({7, 0}), text.size());
    // Every character's start, outside line breaks, goes there and back.
    for (const std::size_t offset : {0U, 2U, 6U, 7U, 9U, 12U, 15U, 20U}) {
        EXPECT_EQ(index.offsetOf(index.positionOf(offset)), offset) << offset;
    }
}

TEST(TextIndexTest, ScriptLinesEndOnlyAtLineFeeds) {
    const std::string text = "a\rb\r\nc\n\nd";
    const TextIndex index(text);
    ASSERT_EQ(index.scriptLineCount(), 4U);
    EXPECT_EQ(index.scriptLine(1), "a\rb\r");
    EXPECT_EQ(index.scriptLine(2), "c");
    EXPECT_EQ(index.scriptLine(3), "");
    EXPECT_EQ(index.scriptLine(4), "d");
    // Script lines are 1-based; a number past the last gives an empty line rather than failing.
    EXPECT_EQ(index.scriptLine(5), "");
    EXPECT_EQ(index.scriptLineAt(0), 1U);
    EXPECT_EQ(index.scriptLineAt(6), 2U);
    EXPECT_EQ(index.scriptLineAt(9), 4U);
    // A final LF ends its line and opens none, so "x\n" has one script line, whereas the editor
    // view has position {1, 0} after it.
    EXPECT_EQ(TextIndex("x\n").scriptLineCount(), 1U);  // no empty line after the last feed
    EXPECT_EQ(TextIndex("").scriptLineCount(), 0U);
}

// ---- The check: each problem on the token it names, at the run's own line numbers.

struct Expected {
    // Zero-based editor line; from and to are UTF-16 columns on it, since every expected
    // diagnostic here lies on one line.
    std::uint32_t line;
    std::uint32_t from;
    std::uint32_t to;
    Severity severity;
    // The protocol code: "ERROR" or "EXPECT_FAIL" for the run's problems, a check name such as
    // "unknown-word" for lint warnings, and empty for the verdict's own diagnostic.
    std::string code;
    std::string message;
};

// Checks the script under a fixed name and compares every diagnostic, in order, with the list; the
// count is asserted first so the loop never indexes past either vector.
void expectDiagnostics(const std::string& script, const std::vector<Expected>& expected) {
    const TextIndex index(script);
    const CheckedScript check = checkScript(index, "t.zelk");
    ASSERT_EQ(check.diagnostics.size(), expected.size()) << script;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Diagnostic& got = check.diagnostics[i];
        const Expected& want = expected[i];
        // A one-line range built from the expected line and columns; the got message goes into the
        // failure text to tell which diagnostic was misplaced.
        EXPECT_EQ(got.range, (Range{{want.line, want.from}, {want.line, want.to}}))
            << script << " #" << i << ": " << got.message;
        EXPECT_EQ(got.severity, want.severity) << script << " #" << i;
        EXPECT_EQ(got.code, want.code) << script << " #" << i;
        EXPECT_EQ(got.message, want.message) << script << " #" << i;
    }
}

TEST(ScriptCheckTest, EachProblemIsOnTheTokenItNames) {
    const Severity E = Severity::Error;
    struct Case {
        std::string script;
        std::vector<Expected> diagnostics;
    };
    // Each case fixes where a problem lands: "battery battery" must mark the second word, columns
    // 8 to 15, because the first is the command, and "  battery 1 2 # two" marks 2 to 13, from the
    // command to its last argument, leaving out the indent and the comment.
    const std::vector<Case> cases = {
        {"power\nfoo 1\n", {{1, 0, 3, E, "ERROR", "unknown command: foo"}}},
        // The same word twice: the second is the bad level, the first the command.
        {"battery battery\n", {{0, 8, 15, E, "ERROR", "invalid battery level: battery"}}},
        // An unknown word named again later on its line: the first is the problem.
        {"foo foo\n", {{0, 0, 3, E, "ERROR", "unknown command: foo"}}},
        {"obstacle 1 0 maybe\n", {{0, 13, 18, E, "ERROR", "invalid obstacle value: maybe"}}},
        {"  battery 1 2 # two\n",
         {{0, 2, 13, E, "ERROR", "battery command requires one integer level"}}},
        {"expect mode\n", {{0, 0, 11, E, "ERROR", "expect command requires field and value"}}},
        {"expect colour red\n", {{0, 7, 13, E, "ERROR", "unknown expect field: colour"}}},
        {"power\nexpect mode BoostMode\n",
         {{1, 12, 21, E, "EXPECT_FAIL", "expected BoostMode, the controller is in StandbyMode"}}},
        {"expect battery 50\n", {{0, 15, 17, E, "EXPECT_FAIL", "expected 50, battery is 100"}}},
        {"expect MODEPRESENT true\n",
         {{0, 19, 23, E, "EXPECT_FAIL", "expected true, hasMode is false"}}},
        // Columns count UTF-16 units: "é" one, "😀" two.
        {"# é😀\n\tpower # é\n😀 x\n", {{2, 0, 2, E, "ERROR", "unknown command: 😀"}}},
        {"expect power é😀on\n", {{0, 13, 18, E, "EXPECT_FAIL", "expected é😀on, power is off"}}},
        // CR LF line ends: the same lines and columns.
        {"power\r\nfoo\r\n", {{1, 0, 3, E, "ERROR", "unknown command: foo"}}},
        {"wait soon\n", {{0, 5, 9, E, "ERROR", "invalid wait duration: soon"}}},
    };
    for (const Case& c : cases) {
        expectDiagnostics(c.script, c.diagnostics);
    }
}

// Scripts of random lines, with every kind of line end, blanks, comments, non-ASCII text and
// problems: each diagnostic of a problem sits on the line that zelk_suite's PATH:LINE: names
// for it, in the same order.
TEST(ScriptCheckTest, DiagnosticsSitOnTheLinesZelkSuiteNames) {
    // Pieces mix good commands, unknown ones, failing expects, comments, blanks and non-ASCII
    // words; the ends include a lone CR and CR CR LF, which split editor lines but not script
    // lines, so the two numberings drift apart.
    const std::vector<std::string> pieces = {
        "power",           "start",          "foo",     "é😀 x",           "expect mode BoostMode",
        "expect power on", "# é😀",           "",        "  \t",           "battery x",
        "dust # é",        "obstacle 1 0 é", "wait 1s", "expect motor 😀", "status",
    };
    const std::vector<std::string> ends = {"\n", "\r\n", "\r", "\r\r\n"};
    // A fixed seed keeps the 200 rounds the same on every run, so a failing script printed below
    // can be reproduced.
    PseudoRandom random(24);
    for (int round = 0; round < 200; ++round) {
        std::string script;
        const std::uint32_t lines = 1 + random(30);
        for (std::uint32_t i = 0; i < lines; ++i) {
            script += pieces[random(static_cast<std::uint32_t>(pieces.size()))];
            script += ends[random(static_cast<std::uint32_t>(ends.size()))];
        }
        // The reference is zelk_suite's own run of the same text, whose problems carry the script
        // line numbers it prints as PATH:LINE:.
        const ScriptResult result = runScriptText({"r.zelk", "r"}, script, false, nullptr, nullptr);
        const TextIndex index(script);
        const CheckedScript check = checkScript(index, "r.zelk");
        std::vector<std::uint64_t> placed;
        // Each coded diagnostic's start goes from editor position back to a byte offset and then
        // to a script line, the numbering the run uses.
        for (const Diagnostic& diagnostic : check.diagnostics) {
            // Diagnostics with an empty code, such as the verdict's, have no problem of the run
            // behind them and are left out of the comparison.
            if (!diagnostic.code.empty()) {
                placed.push_back(index.scriptLineAt(index.offsetOf(diagnostic.range.start)));
            }
        }
        std::vector<std::uint64_t> named;
        for (const Problem& problem : result.problems) {
            named.push_back(problem.line);
        }
        // Equal vectors mean the same lines in the same order, so a diagnostic misplaced by any
        // line-end rule or UTF-16 column fails here with the script shown.
        ASSERT_EQ(placed, named) << script;
    }
}

TEST(ScriptCheckTest, ALongTokenIsQuotedShort) {
    const std::string token(300, 'z');
    // The token sits after "battery " at column 8, so its 300 characters end the range at 308.
    const CheckedScript check = checkScript(TextIndex("battery " + token + "\n"), "t");
    ASSERT_EQ(check.diagnostics.size(), 1U);
    // Only MaxQuotedToken characters of the token are quoted, followed by an ellipsis, so a long
    // token cannot swell the message.
    EXPECT_EQ(check.diagnostics[0].message,
              "invalid battery level: " + std::string(MaxQuotedToken, 'z') + "...");
    EXPECT_EQ(check.diagnostics[0].range.end.character, 308U);  // the range is the whole token
}

TEST(ScriptCheckTest, TheVerdictDecidesHowProblemsAreShown) {
    const Severity I = Severity::Information;
    const Severity W = Severity::Warning;
    // An expected failure's problems are what it is for.
    expectDiagnostics("# Expected result: FAIL\nfoo\n",
                      {{1, 0, 3, I, "ERROR", "unknown command: foo"}});
    // One that passes is wrong, on its marker.
    expectDiagnostics("# Expected result: FAIL\npower\n",
                      {{0, 0, 23, W, "", "expected RESULT FAIL, got RESULT PASS"}});
    // A lookalike of the marker is not one.
    const CheckedScript lookalike = checkScript(TextIndex("# expected result: fail\nfoo\n"), "t");
    // The lowercase marker does not count: foo stays an Error, and a second diagnostic, a Warning
    // over the 23 characters of the marker line, says what it resembles.
    ASSERT_EQ(lookalike.diagnostics.size(), 2U);
    EXPECT_EQ(lookalike.diagnostics[0].severity, Severity::Error);
    EXPECT_EQ(lookalike.diagnostics[1].severity, W);
    EXPECT_EQ(lookalike.diagnostics[1].range, (Range{{0, 0}, {0, 23}}));
    EXPECT_NE(lookalike.diagnostics[1].message.find("looks like the expected-failure marker"),
              std::string::npos);
    // Without a real marker, the unknown command makes the script fail.
    EXPECT_FALSE(lookalike.passed);
}

TEST(ScriptCheckTest, LinesAfterExitAreFadedAndNotRun) {
    // Script lines: power 1, exit 2, the comment 3, start 4, foo 5; nothing after exit runs, so
    // foo raises no unknown-command error.
    const std::string script = "power\nexit\n# nothing\nstart\nfoo\n";
    const TextIndex index(script);
    const CheckedScript check = checkScript(index, "t");
    ASSERT_EQ(check.diagnostics.size(), 1U);
    const Diagnostic& faded = check.diagnostics[0];
    EXPECT_TRUE(faded.unnecessary);
    EXPECT_EQ(faded.severity, Severity::Hint);
    EXPECT_EQ(faded.range, (Range{{2, 0}, {5, 0}}));
    EXPECT_EQ(faded.message, "never run: the script ends at line 2");
    EXPECT_EQ(check.lastRunLine, 2U);
    EXPECT_TRUE(check.passed);
    // Only comments after it: nothing to fade.
    EXPECT_TRUE(checkScript(TextIndex("exit\n# bye\n\n"), "t").diagnostics.empty());
}

TEST(ScriptCheckTest, StatesAndEventsAreKeptLineByLine) {
    const std::string script = "power\n\nexpect power on\nstart\ndust\nwait 5s\ncharge-tick 2\n";
    const CheckedScript check = checkScript(TextIndex(script), "t");
    ASSERT_TRUE(check.passed) << check.verdict;
    EXPECT_EQ(check.lastRunLine, 7U);
    // stateAfter takes a script line number, with 0 meaning before any line; snapshotOf turns that
    // state into the names a STATE line prints.
    const auto modeAfter = [&](std::uint64_t line) {
        return std::string(Controller::snapshotOf(check.stateAfter(line)).modeName);
    };
    EXPECT_EQ(modeAfter(0), "Off");
    EXPECT_EQ(modeAfter(1), "StandbyMode");
    EXPECT_EQ(modeAfter(3), "StandbyMode");
    EXPECT_EQ(modeAfter(4), "NormalMode");
    EXPECT_EQ(modeAfter(5), "BoostMode");
    EXPECT_EQ(modeAfter(6), "NormalMode");  // the boost expired on the virtual clock
    // Line 6 sent no event of its own: the expiry is the clock's, and it is on line 6.
    const auto [first, last] = check.eventsOf(6);
    ASSERT_EQ(last - first, 1U);
    EXPECT_EQ(check.events[first].event, Event::BoostExpiry);
    EXPECT_EQ(check.events[first].before.modeName(), "BoostMode");
    EXPECT_EQ(check.events[first].outcome.name(), "NormalMode");
    // Not charging: the first tick is ignored, and the rest are not sent.
    const auto [tickFirst, tickLast] = check.eventsOf(7);
    ASSERT_EQ(tickLast - tickFirst, 1U);
    EXPECT_TRUE(check.events[tickFirst].outcome.isIgnored());
    const auto [none, noneEnd] = check.eventsOf(2);
    EXPECT_EQ(none, noneEnd);
}

TEST(ScriptCheckTest, ALineOverTheBoundIsOneDiagnosticOnIt) {
    std::string script = "power\n";
    // One byte over sim::LineReader::MaxLineSize makes the second script line too long for the
    // run's line reader.
    script.append(sim::LineReader::MaxLineSize + 1, 'x');
    script += "\nstart\n";
    const CheckedScript check = checkScript(TextIndex(script), "t");
    ASSERT_EQ(check.diagnostics.size(), 1U);
    EXPECT_EQ(check.diagnostics[0].range.start, (Position{1, 0}));
    EXPECT_EQ(check.diagnostics[0].range.end,
              (Position{1, static_cast<std::uint32_t>(sim::LineReader::MaxLineSize + 1)}));
    EXPECT_NE(check.diagnostics[0].message.find("longer than the longest line a script may have"),
              std::string::npos);
    EXPECT_FALSE(check.passed);
}

TEST(ScriptCheckTest, AHugeDocumentIsNotRunAndSaysSo) {
    // One byte over MaxDocumentBytes: the check does not run the text, so no events are recorded
    // and a single Warning explains why.
    const std::string script(MaxDocumentBytes + 1, 'x');
    const CheckedScript check = checkScript(TextIndex(script), "t");
    EXPECT_TRUE(check.tooLarge);
    ASSERT_EQ(check.diagnostics.size(), 1U);
    EXPECT_EQ(check.diagnostics[0].severity, Severity::Warning);
    EXPECT_NE(check.diagnostics[0].message.find("more than the 33554432"), std::string::npos);
    EXPECT_TRUE(check.events.empty());
}

TEST(ScriptCheckTest, ProblemsPastTheBoundAreCountedNotShown) {
    std::string script;
    // Each "nope" line is an unknown command; there are five more of them than can be shown.
    for (std::size_t i = 0; i < MaxProblemsShown + 5; ++i) {
        script += "nope\n";
    }
    const CheckedScript check = checkScript(TextIndex(script), "t");
    // MaxProblemsShown problems, plus one summary diagnostic that counts the rest.
    ASSERT_EQ(check.diagnostics.size(), MaxProblemsShown + 1);
    EXPECT_EQ(check.diagnostics.back().message,
              "and 5 more problems: run the script with zelk_suite to see them all");
}

// ---- Completion, hover, lenses and the outline.

std::vector<std::string> labels(const json& items) {
    // Collects each completion item's label in order; at() throws on an item without a label,
    // which fails the test.
    std::vector<std::string> out;
    for (const json& item : items) {
        out.push_back(item.at("label").get<std::string>());
    }
    return out;
}

// True when the word is among the labels in any position; order is checked separately where it
// matters.
bool has(const std::vector<std::string>& list, const std::string& word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

TEST(FeaturesTest, CompletionOffersCommandsFieldsAndValues) {
    // The cursor spots used below: the end of "po", after "expect ", after "expect mode ", after
    // the 5 of a battery level, inside a comment, and after the unknown word foo.
    const std::string script = "po\nexpect \nexpect mode \nexpect battery 5\n# expect \nfoo \n";
    const TextIndex index(script);
    const std::vector<std::string> commands = labels(completionAt(index, {0, 2}));
    for (const std::string word :
         {"power", "charge-tick", "charging-tick", "wait", "expect", "quit"}) {
        EXPECT_TRUE(has(commands, word)) << word;
    }
    const std::vector<std::string> fields = labels(completionAt(index, {1, 7}));
    EXPECT_EQ(fields.size(), 13U);  // twelve fields and one alias
    EXPECT_TRUE(has(fields, "motorDirection"));
    EXPECT_TRUE(has(fields, "modePresent"));
    const std::vector<std::string> modes = labels(completionAt(index, {2, 12}));
    EXPECT_EQ(modes, (std::vector<std::string>{"BoostMode", "LowBatteryMode", "NormalMode", "Off",
                                               "StandbyMode"}));
    // Levels 0 to 100 make 101 items; item 9 must sort before item 10 by sortText, which plain
    // string order of "9" and "10" would reverse.
    const json levels = completionAt(index, {3, 16});
    ASSERT_EQ(levels.size(), 101U);
    EXPECT_EQ(levels[9]["label"], "9");
    EXPECT_LT(levels[9]["sortText"].get<std::string>(), levels[10]["sortText"].get<std::string>());
    // The item replaces the token being typed.
    EXPECT_EQ(levels[0]["textEdit"]["range"], toJson(Range{{3, 15}, {3, 16}}));
    EXPECT_TRUE(completionAt(index, {4, 9}).empty());  // in a comment
    EXPECT_TRUE(completionAt(index, {5, 4}).empty());  // after no command
}

TEST(FeaturesTest, FieldValuesAreTheOnesTheCoreShows) {
    // fieldValues lists the values completion offers for a field, in the sorted order the
    // expectations below show.
    const auto values = [](std::string_view name) { return fieldValues(*Field::named(name)); };
    // BACK is shown only after two turns the same way: a history, not a state of the machine.
    EXPECT_EQ(values("motorDirection"),
              (std::vector<std::string>{"BACK", "FRONT", "LEFT", "RIGHT"}));
    EXPECT_EQ(values("cleanerMode"), (std::vector<std::string>{"boost", "normal", "off"}));
    EXPECT_EQ(values("power"), (std::vector<std::string>{"off", "on"}));
    EXPECT_EQ(values("battery").front(), "0");
    EXPECT_EQ(values("battery").back(), "100");
}

TEST(FeaturesTest, HoverShowsTheHelpLineAndTheStateAfterTheLine) {
    // Script lines: set-battery 40, an expect, the unknown foo, exit, and power, which never runs.
    const std::string script = "set-battery 40\nexpect motorForward true\nfoo\nexit\npower\n";
    const TextIndex index(script);
    const CheckedScript check = checkScript(index, "t");
    // Column 3 is inside set-battery, the alias of battery, so the hover shows battery's help
    // line, which names the alias.
    const json command = hoverAt(index, check, {0, 3});
    const std::string text = command["contents"]["value"];
    EXPECT_NE(text.find("`battery <0-100>` — Set battery level for simulation setup (also "
                        "`set-battery`)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("After line 1:\n```\nSTATE power=off charging=off battery=40 "),
              std::string::npos)
        << text;
    // The help line, a blank line, then the state.
    EXPECT_NE(text.find("(also `set-battery`)\n\nAfter line 1:\n```\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n```")) << text;
    // The hover range is the command word as written, the 11 characters of set-battery.
    EXPECT_EQ(command["range"], toJson(Range{{0, 0}, {0, 11}}));
    // On an expect field, the help names the field and every value it can take.
    const std::string field = hoverAt(index, check, {1, 10})["contents"]["value"];
    EXPECT_NE(field.find("`expect motorForward <value>` — expect field; its values: false, true"),
              std::string::npos)
        << field;
    // Not a command: the state alone. After "exit": nothing.
    const std::string unknown = hoverAt(index, check, {2, 1})["contents"]["value"];
    EXPECT_TRUE(unknown.starts_with("After line 3:")) << unknown;
    // power after exit never ran, so its hover has only the help line and no state.
    const json notRun = hoverAt(index, check, {4, 1});
    EXPECT_EQ(notRun["contents"]["value"], "`power` — Press power button");
    EXPECT_TRUE(hoverAt(index, check, {9, 0}).is_null());
    // On the blanks after a line's words: the state after the line, over its command word.
    const TextIndex blanks("battery 40   \n");
    // Column 12 is in the blanks after "battery 40"; the hover still shows the line's state, and
    // its range is the command word battery, columns 0 to 7.
    const json after = hoverAt(blanks, checkScript(blanks, "t"), {0, 12});
    EXPECT_TRUE(after["contents"]["value"].get<std::string>().starts_with("After line 1:"));
    EXPECT_EQ(after["range"], toJson(Range{{0, 0}, {0, 7}}));
}

TEST(FeaturesTest, LensesRunTheScriptAndNameEachLinesOutcomes) {
    const std::string script = "battery 50\npower\nexpect power on\ncharge\ncharge-tick 3\nstart\n";
    const TextIndex index(script);
    const CheckedScript check = checkScript(index, "t");
    // The URI is passed through so the Run lens can name the document it runs.
    const json lenses = codeLensesOf(index, check, "file:///t.zelk");
    std::vector<std::pair<std::uint32_t, std::string>> titles;
    for (const json& lens : lenses) {
        titles.emplace_back(lens["range"]["start"]["line"].get<std::uint32_t>(),
                            lens["command"]["title"].get<std::string>());
    }
    using Title = std::pair<std::uint32_t, std::string>;
    EXPECT_EQ(titles, (std::vector<Title>{
                          {0, "▶ Run: RESULT PASS"},
                          {0, "Off, battery set-up -> Off"},
                          {1, "Off, power -> StandbyMode"},
                          {3, "StandbyMode, charge -> StandbyMode (charging)"},
                          {4,
                           "StandbyMode (charging), charging tick -> StandbyMode (charging) (3 "
                           "times)"},
                          {5, "StandbyMode (charging), start -> ignored"},
                      }));
    EXPECT_EQ(lenses[0]["command"]["command"], RunCommand);
    EXPECT_EQ(lenses[0]["command"]["arguments"], json::array({"file:///t.zelk"}));
    // A line whose events had more than one outcome names each, in the order met.
    const TextIndex full("battery 50\npower\ncharge\ncharge-tick 12\n");
    // Index 4 is the lens of charge-tick 12, after Run, battery, power and charge: three ticks
    // stay charging and the fourth ends it, so the title names two outcomes.
    EXPECT_EQ(codeLensesOf(full, checkScript(full, "t"), "u")[4]["command"]["title"],
              "StandbyMode (charging), charging tick -> StandbyMode (charging) (3 times); "
              "StandbyMode (charging), charging tick -> StandbyMode");
    const TextIndex failing("foo\n");
    // A failing script's Run lens states the verdict against the expected pass.
    EXPECT_EQ(codeLensesOf(failing, checkScript(failing, "t"), "u")[0]["command"]["title"],
              "▶ Run: expected RESULT PASS, got RESULT FAIL");
}

// The last line is a line like the others: its state is kept when the run finishes, for the
// hover and the lens on it (with and without a final line feed).
TEST(FeaturesTest, TheLastLineHasItsStateAndItsLens) {
    // With and without a final LF, the last line's state must be kept when the run finishes.
    for (const std::string script : {"power\nstart", "power\nstart\n"}) {
        const TextIndex index(script);
        const CheckedScript check = checkScript(index, "t");
        const std::string text = hoverAt(index, check, {1, 2})["contents"]["value"];
        EXPECT_NE(text.find("After line 2:\n```\nSTATE power=on charging=off battery=100 "
                            "hasMode=true mode=NormalMode "),
                  std::string::npos)
            << text;
        const json lenses = codeLensesOf(index, check, "u");
        ASSERT_EQ(lenses.size(), 3U) << script;
        EXPECT_EQ(lenses[2]["range"]["start"]["line"], 1);
        EXPECT_EQ(lenses[2]["command"]["title"], "StandbyMode, start -> NormalMode");
    }
}

TEST(FeaturesTest, HeadingsMakeANestedOutline) {
    // Only runs of two or more # are headings: the single-# title is a comment, ### nests under
    // ##, the indented "## Cleaning  " is a heading with its name trimmed, and a bare ## closes
    // the text.
    const std::string script =
        "# title, not a heading\n## Setup\npower\n### Battery\nbattery 5\n  ## Cleaning  "
        "\nstart\n##\n";
    const json symbols = documentSymbolsOf(TextIndex(script));
    ASSERT_EQ(symbols.size(), 3U);
    EXPECT_EQ(symbols[0]["name"], "Setup");
    EXPECT_EQ(symbols[0]["range"], toJson(Range{{1, 0}, {4, 9}}));
    // The selection range is the heading line alone, the 8 characters of "## Setup".
    EXPECT_EQ(symbols[0]["selectionRange"], toJson(Range{{1, 0}, {1, 8}}));
    ASSERT_EQ(symbols[0]["children"].size(), 1U);
    EXPECT_EQ(symbols[0]["children"][0]["name"], "Battery");
    EXPECT_EQ(symbols[1]["name"], "Cleaning");
    EXPECT_EQ(symbols[1]["range"]["end"], toJson(Position{6, 5}));
    EXPECT_EQ(symbols[2]["name"], "##");  // a heading without a name keeps its marks
    // The last heading ends at the empty editor line after the final LF, position {8, 0}.
    EXPECT_EQ(symbols[2]["range"]["end"], toJson(Position{8, 0}));
}

// ---- The server: its lifecycle, its errors, and documents that change.

class ServerTest : public ::testing::Test {
protected:
    // Every message the server sends reaches this callback as a body, is parsed and kept in sent_,
    // so tests read responses and notifications from one list; sent_ is declared before server_,
    // so it is built before and destroyed after the server that writes to it.
    ServerTest() : server_([this](std::string_view body) { sent_.push_back(json::parse(body)); }) {}

    void send(const json& message) { server_.receive(message.dump()); }
    // Requests carry an id and so get a response; notify below sends none and expects none.
    void request(int id, std::string_view method, json params = json::object()) {
        send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
    }
    void notify(std::string_view method, json params) {
        send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
    }
    // The handshake most tests need; the initialize response is dropped so later last() calls see
    // only what the test itself caused.
    void initialize() {
        request(1, "initialize");
        notify("initialized", json::object());
        sent_.clear();
    }
    void open(const std::string& text) {
        notify("textDocument/didOpen",
               {{"textDocument",
                 {{"uri", Uri}, {"languageId", "zelk"}, {"version", 1}, {"text", text}}}});
    }
    // The one message sent since the last call.
    json last() {
        // Exactly one message is expected; with none, a null JSON is returned so the caller's
        // lookups fail an expectation instead of reading an empty vector.
        EXPECT_EQ(sent_.size(), 1U);
        json message = sent_.empty() ? json() : sent_.back();
        sent_.clear();
        return message;
    }
    json publishedDiagnostics() {
        // Changed documents are checked and published only when publishChanged is called, so each
        // test decides when pending changes go out.
        server_.publishChanged();
        const json message = last();
        EXPECT_EQ(message["method"], "textDocument/publishDiagnostics");
        return message["params"];
    }

    // The URI of the script document most tests open.
    static constexpr std::string_view Uri = "file:///work/t.zelk";
    std::vector<json> sent_;
    Server server_;
};

// The codes are JSON-RPC's and LSP's: -32002 for a request before initialize, -32600 for an
// invalid request such as a second initialize or one after shutdown.
TEST_F(ServerTest, TheLifecycleIsLsps) {
    request(1, "textDocument/hover", {{"textDocument", {{"uri", Uri}}}});
    EXPECT_EQ(last()["error"]["code"], -32002);
    request(2, "initialize", {{"capabilities", json::object()}});
    const json capabilities = last()["result"]["capabilities"];
    // The server declares that its positions count UTF-16 units, the encoding TextIndex
    // implements.
    EXPECT_EQ(capabilities["positionEncoding"], "utf-16");
    EXPECT_EQ(capabilities["executeCommandProvider"]["commands"][0], RunCommand);
    request(3, "initialize");
    EXPECT_EQ(last()["error"]["code"], -32600);
    request(4, "shutdown");
    const json shutdown = last();
    EXPECT_EQ(shutdown["id"], 4);
    EXPECT_TRUE(shutdown["result"].is_null());
    request(5, "textDocument/documentSymbol", {{"textDocument", {{"uri", Uri}}}});
    EXPECT_EQ(last()["error"]["code"], -32600);
    // Shutdown alone does not exit; the exit notification does, with status 0 because shutdown
    // came first.
    EXPECT_FALSE(server_.exited());
    notify("exit", json::object());
    EXPECT_TRUE(server_.exited());
    EXPECT_EQ(server_.exitStatus(), 0);
}

TEST_F(ServerTest, ExitWithoutShutdownIsStatusOne) {
    initialize();
    // exit with null params still counts; with no shutdown before it the status is 1, as the
    // protocol asks.
    notify("exit", nullptr);
    EXPECT_TRUE(server_.exited());
    EXPECT_EQ(server_.exitStatus(), 1);
}

TEST_F(ServerTest, EveryBadMessageGetsAnErrorAndTheServerServesOn) {
    initialize();
    struct Case {
        std::string body;
        int code;
        json id;
    };
    // Parse errors (-32700) and requests whose id cannot be read get a null id; a missing method,
    // an unknown method, bad params, a document the server does not hold and a command it does not
    // offer each get their code with the request's id echoed back.
    const std::vector<Case> cases = {
        {"{\"jsonrpc\":\"2.0\",\"id\":1,", -32700, nullptr},
        {"\xff\xfe", -32700, nullptr},
        {"[1,2]", -32600, nullptr},
        {"{\"jsonrpc\":\"2.0\",\"id\":7}", -32600, 7},
        {"{\"jsonrpc\":\"2.0\",\"id\":[1],\"method\":\"shutdown\"}", -32600, nullptr},
        {"{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":\"textDocument/rename\"}", -32601, 8},
        {"{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"textDocument/hover\",\"params\":{}}", -32602,
         9},
        {"{\"jsonrpc\":\"2.0\",\"id\":\"s\",\"method\":\"textDocument/hover\",\"params\":"
         "{\"textDocument\":{\"uri\":\"file:///none\"},\"position\":{\"line\":0,\"character\":0}}}",
         -32602, "s"},
        {"{\"jsonrpc\":\"2.0\",\"id\":10,\"method\":\"workspace/executeCommand\",\"params\":"
         "{\"command\":\"rm\",\"arguments\":[\"/\"]}}",
         -32602, 10},
    };
    for (const Case& c : cases) {
        server_.receive(c.body);
        const json answer = last();
        EXPECT_EQ(answer["error"]["code"], c.code) << c.body;
        EXPECT_EQ(answer["id"], c.id) << c.body;
    }
    // A notification the server does not take, and a response, are dropped silently.
    server_.receive(R"({"jsonrpc":"2.0","method":"$/setTrace","params":{"value":"off"}})");
    server_.receive(R"({"jsonrpc":"2.0","id":3,"result":null})");
    EXPECT_TRUE(sent_.empty());
    // Framing problems and messages over the bound are answered too.
    server_.receiveMalformed("a message without a Content-Length header");
    EXPECT_EQ(last()["error"]["code"], -32700);
    server_.receiveTooLarge(MaxMessageBytes + 1);
    // A body over the bound gets an invalid-request error and a showMessage notification, two
    // messages, so they are read from sent_ directly instead of through last().
    ASSERT_EQ(sent_.size(), 2U);
    EXPECT_EQ(sent_[0]["error"]["code"], -32600);
    EXPECT_EQ(sent_[1]["method"], "window/showMessage");
    sent_.clear();
    // And it still serves.
    open("foo\n");
    EXPECT_EQ(publishedDiagnostics()["diagnostics"].size(), 2U);  // the ERROR, the check's
}

TEST_F(ServerTest, ParamsOfTheWrongTypeAreInvalidParams) {
    initialize();
    open("power\n");
    publishedDiagnostics();
    // A position given as a string instead of an object is invalid params.
    request(2, "textDocument/hover", {{"textDocument", {{"uri", Uri}}}, {"position", "top"}});
    EXPECT_EQ(last()["error"]["code"], -32602);
    // A negative line does not fit the unsigned positions and is refused the same way.
    request(3, "textDocument/completion",
            {{"textDocument", {{"uri", Uri}}}, {"position", {{"line", -1}, {"character", 0}}}});
    EXPECT_EQ(last()["error"]["code"], -32602);
    // A didChange with malformed contentChanges is a notification, so nothing answers it; the test
    // expects no message at all.
    notify("textDocument/didChange", {{"textDocument", {{"uri", Uri}, {"version", 2}}},
                                      {"contentChanges", {{{"text", 5}}, 7}}});
    EXPECT_TRUE(sent_.empty());
}

TEST_F(ServerTest, DiagnosticsFollowIncrementalChanges) {
    initialize();
    open("power\nexpect mode StandbyMode\n");
    json published = publishedDiagnostics();
    EXPECT_EQ(published["version"], 1);
    EXPECT_TRUE(published["diagnostics"].empty());
    // "é😀 " typed before "power": an unknown command; then the expect fails too.
    notify("textDocument/didChange",
           {{"textDocument", {{"uri", Uri}, {"version", 2}}},
            {"contentChanges", {{{"range", toJson(Range{{0, 0}, {0, 0}})}, {"text", "é😀 "}}}}});
    published = publishedDiagnostics();
    EXPECT_EQ(published["version"], 2);
    // The run's two, then the check's warning on the same unknown word.
    ASSERT_EQ(published["diagnostics"].size(), 3U);
    EXPECT_EQ(published["diagnostics"][2]["code"], "unknown-word");
    // Severity 2 is the protocol's Warning: lint checks show as warnings beside the run's errors.
    EXPECT_EQ(published["diagnostics"][2]["severity"], 2);
    EXPECT_EQ(published["diagnostics"][2]["range"], toJson(Range{{0, 0}, {0, 3}}));
    EXPECT_EQ(published["diagnostics"][0]["range"], toJson(Range{{0, 0}, {0, 3}}));
    EXPECT_EQ(published["diagnostics"][0]["message"], "unknown command: é😀");
    // Each carries the protocol's word for what it is, as the client shows and filters it.
    EXPECT_EQ(published["diagnostics"][0]["code"], "ERROR");
    EXPECT_EQ(published["diagnostics"][1]["code"], "EXPECT_FAIL");
    EXPECT_EQ(published["diagnostics"][1]["range"]["start"], toJson(Position{1, 12}));
    // Two edits in one change, the second in terms of the first's result.
    notify("textDocument/didChange",
           {{"textDocument", {{"uri", Uri}, {"version", 3}}},
            {"contentChanges",
             {{{"range", toJson(Range{{0, 0}, {0, 4}})}, {"text", ""}},
              {{"range", toJson(Range{{1, 12}, {1, 23}})}, {"text", "Off"}}}}});
    // Edits apply in order: the first removes the 4 units of "é😀 " (1 + 2 + 1), then the second
    // replaces columns 12 to 23, the 11 characters of StandbyMode, with Off, leaving one failed
    // expect.
    published = publishedDiagnostics();
    ASSERT_EQ(published["diagnostics"].size(), 1U);
    EXPECT_EQ(published["diagnostics"][0]["message"],
              "expected Off, the controller is in StandbyMode");
    // A whole text replaces everything.
    notify("textDocument/didChange", {{"textDocument", {{"uri", Uri}, {"version", 4}}},
                                      {"contentChanges", {{{"text", "power\n"}}}}});
    EXPECT_TRUE(publishedDiagnostics()["diagnostics"].empty());
    // Closing it clears its problems.
    notify("textDocument/didClose", {{"textDocument", {{"uri", Uri}}}});
    // didClose publishes at once, without publishChanged, an empty list for the closed URI.
    const json closed = last();
    EXPECT_EQ(closed["params"]["uri"], Uri);
    EXPECT_TRUE(closed["params"]["diagnostics"].empty());
}

TEST_F(ServerTest, TheChecksOfferTheirFixesAsCodeActions) {
    initialize();
    // Three editor lines, each with one check's warning: a misspelt command, a wait in bare
    // digits, and words after an event.
    open("strat\nwait 5\npower off\n");
    const json published = publishedDiagnostics();
    std::vector<std::string> codes;
    for (const json& diagnostic : published["diagnostics"]) {
        codes.push_back(diagnostic["code"]);
    }
    // The run's ERROR for strat comes first, then the lint warnings in line order.
    EXPECT_EQ(codes,
              (std::vector<std::string>{"ERROR", "unknown-word", "wait-unit", "ignored-words"}));
    // The actions of each line: its rewrite, then "Disable CHECK for this line".
    const auto actionsOn = [this](int line) {
        // An empty range at the line's start, with no diagnostics in the context; the test expects
        // the line's actions all the same.
        request(7, "textDocument/codeAction",
                {{"textDocument", {{"uri", Uri}}},
                 {"range", toJson(Range{{static_cast<std::uint32_t>(line), 0},
                                        {static_cast<std::uint32_t>(line), 0}})},
                 {"context", {{"diagnostics", json::array()}}}});
        return last()["result"];
    };
    // The first text edit the action makes to the script's URI.
    const auto edit = [](const json& action) { return action["edit"]["changes"][Uri][0]; };
    json actions = actionsOn(0);
    ASSERT_EQ(actions.size(), 2U);
    EXPECT_EQ(actions[0]["title"], "Replace with 'start'");
    EXPECT_EQ(edit(actions[0])["newText"], "start");
    EXPECT_EQ(edit(actions[0])["range"], toJson(Range{{0, 0}, {0, 5}}));
    EXPECT_EQ(actions[1]["title"], "Disable unknown-word for this line");
    EXPECT_EQ(edit(actions[1])["newText"], " # zelk: disable=unknown-word");
    // The disable comment is inserted at the end of the line, column 5, just after strat.
    EXPECT_EQ(edit(actions[1])["range"], toJson(Range{{0, 5}, {0, 5}}));
    actions = actionsOn(1);
    ASSERT_EQ(actions.size(), 2U);
    EXPECT_EQ(actions[0]["title"], "Write 5ms");
    // The unit is inserted right after the 5, at column 6, leaving the number as written.
    EXPECT_EQ(edit(actions[0])["range"], toJson(Range{{1, 6}, {1, 6}}));
    EXPECT_EQ(edit(actions[0])["newText"], "ms");
    actions = actionsOn(2);
    ASSERT_EQ(actions.size(), 2U);
    EXPECT_EQ(actions[0]["title"], "Remove the ignored words");
    // Columns 5 to 9 are " off", the blank before the ignored word included, so the line becomes
    // "power".
    EXPECT_EQ(edit(actions[0])["range"], toJson(Range{{2, 5}, {2, 9}}));
    EXPECT_EQ(edit(actions[0])["newText"], "");
    // A line with nothing to say has no action.
    open("power\n");
    publishedDiagnostics();
    EXPECT_TRUE(actionsOn(0).empty());
}

TEST_F(ServerTest, RequirementIdsAreCompletedAndShownFromTheListTheEditorNames) {
    // The list is a CSV file in the test's temp folder with a header row and two IDs, the second
    // with an empty text.
    const std::string list = ::testing::TempDir() + "zelk-lsp-reqs.csv";
    std::ofstream(list) << "id,title,text\nPWR-1,Power on,In standby.\nPWR-2,Power off,\n";
    // The list's path arrives as an initialization option.
    request(1, "initialize", {{"initializationOptions", {{"requirements", list}}}});
    notify("initialized", json::object());
    sent_.clear();
    open("# Pressing power.\n# req: PWR-1, PW\npower\n# req: PWR-1\n");
    server_.publishChanged();
    sent_.clear();
    const auto at = [this](int id, const char* method, Position position) {
        request(id, method, {{"textDocument", {{"uri", Uri}}}, {"position", toJson(position)}});
        return last()["result"];
    };
    // Past the colon: every ID with its title, replacing the ID being typed.
    const json items = at(2, "textDocument/completion", {1, 16})["items"];
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0]["label"], "PWR-1");
    EXPECT_EQ(items[0]["detail"], "Power on");
    // The edit replaces the typed PW, columns 14 to 16, with the full ID.
    EXPECT_EQ(items[1]["textEdit"]["range"], toJson(Range{{1, 14}, {1, 16}}));
    EXPECT_EQ(items[1]["textEdit"]["newText"], "PWR-2");
    // Before the colon, and after the first command, the script's own completion.
    EXPECT_NE(at(3, "textDocument/completion", {1, 3})["items"].size(), 2U);
    EXPECT_TRUE(at(4, "textDocument/completion", {3, 9})["items"].empty());  // a comment
    // Hover: the title and text, or that the list lacks the ID.
    const json shown = at(5, "textDocument/hover", {1, 9});
    EXPECT_EQ(shown["contents"]["value"], "**PWR-1** Power on\n\nIn standby.");
    // The hover range is the ID itself, columns 7 to 12.
    EXPECT_EQ(shown["range"], toJson(Range{{1, 7}, {1, 12}}));
    EXPECT_EQ(at(6, "textDocument/hover", {1, 15})["contents"]["value"],
              "**PW** is not in " + list);
    std::remove(list.c_str());
}

TEST_F(ServerTest, APropertyFileGetsItsMistakesAndAVerdictOnEachProperty) {
    initialize();
    constexpr std::string_view PropUri = "file:///work/cleaner.zelkprop";
    // Opens the property file and publishes at once, returning its diagnostics; the URI check
    // makes sure the message read belongs to this document.
    const auto openProperties = [this, PropUri](const std::string& text) {
        notify("textDocument/didOpen",
               {{"textDocument",
                 {{"uri", PropUri}, {"languageId", "zelkprop"}, {"version", 1}, {"text", text}}}});
        server_.publishChanged();
        const json message = last();
        EXPECT_EQ(message["params"]["uri"], PropUri);
        return message["params"]["diagnostics"];
    };
    // A mistake: on the word it names, and no verdicts.
    json diagnostics = openProperties("# c\nok: never power=on and mode=Boost\n");
    ASSERT_EQ(diagnostics.size(), 1U);
    // Columns 28 to 33 of "ok: never power=on and mode=Boost" are Boost, the value that names no
    // mode.
    EXPECT_EQ(diagnostics[0]["range"], toJson(Range{{1, 28}, {1, 33}}));
    EXPECT_TRUE(
        diagnostics[0]["message"].get<std::string>().starts_with("mode=Boost: mode is BoostMode"));
    request(8, "textDocument/codeLens", {{"textDocument", {{"uri", PropUri}}}});
    // A file with a mistake gets no verdict lenses.
    EXPECT_TRUE(last()["result"].empty());

    // Without mistakes: a lens on each property's line.
    diagnostics = openProperties(
        "in-range: always battery <= 100\n\n"
        "lasts: after dust when mode=NormalMode then mode=BoostMode for 5s\n");
    EXPECT_TRUE(diagnostics.empty());
    request(9, "textDocument/codeLens", {{"textDocument", {{"uri", PropUri}}}});
    const json lenses = last()["result"];
    ASSERT_EQ(lenses.size(), 2U);
    EXPECT_EQ(lenses[0]["range"]["start"], toJson(Position{0, 0}));
    const std::string proved = lenses[0]["command"]["title"];
    // Only the frame of the title is checked, not the count of states inside it.
    EXPECT_TRUE(proved.starts_with("proved (") && proved.ends_with(" states)")) << proved;
    EXPECT_EQ(lenses[1]["range"]["start"], toJson(Position{2, 0}));
    // The second property fails; its lens carries the counterexample, a script of that many
    // commands, as the argument of ShowCounterexampleCommand.
    EXPECT_EQ(lenses[1]["command"]["title"], "violated in 8 commands");
    EXPECT_EQ(lenses[1]["command"]["command"], ShowCounterexampleCommand);
    const json argument = lenses[1]["command"]["arguments"][0];
    EXPECT_EQ(argument["name"], "lasts");
    const std::string script = argument["script"];
    EXPECT_TRUE(script.starts_with("# Counterexample to the property lasts: after dust"));
    EXPECT_NE(script.find("\nexpect mode NormalMode\n"), std::string::npos);
    // The script features stay off a property file.
    request(10, "textDocument/documentSymbol", {{"textDocument", {{"uri", PropUri}}}});
    // Script-only features such as the outline give an empty result for a .zelkprop file.
    EXPECT_TRUE(last()["result"].empty());
}

TEST_F(ServerTest, ABurstOfChangesIsRunOnceAsItEnds) {
    initialize();
    open("power\n");
    // Four whole-text replacements, versions 2 to 5, the last being "xxxxx"; nothing is checked
    // until publishChanged, so only the final text is run and published.
    for (int version = 2; version <= 5; ++version) {
        notify("textDocument/didChange",
               {{"textDocument", {{"uri", Uri}, {"version", version}}},
                {"contentChanges",
                 {{{"text", std::string(static_cast<std::size_t>(version), 'x')}}}}});
    }
    const json published = publishedDiagnostics();
    EXPECT_EQ(published["version"], 5);
    EXPECT_EQ(published["diagnostics"][0]["message"], "unknown command: xxxxx");
}

TEST_F(ServerTest, AnEditPastTheBoundLetsTheTextGo) {
    initialize();
    open("power\n");
    publishedDiagnostics();
    // Two edits of half the bound each (written out by hand: a JSON value of the text would
    // be copied more).
    const std::string edit =
        R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":)"
        R"({"uri":"file:///work/t.zelk","version":2},"contentChanges":[{"range":{"start":)"
        R"({"line":0,"character":0},"end":{"line":0,"character":0}},"text":")" +
        std::string(MaxMessageBytes / 2 + 1, 'a') + "\"}]}}";
    // Each edit inserts MaxMessageBytes / 2 + 1 bytes, so the two together exceed MaxMessageBytes,
    // and after them the server no longer follows this document's text.
    server_.receive(edit);
    server_.receive(edit);
    json published = publishedDiagnostics();
    ASSERT_EQ(published["diagnostics"].size(), 1U);
    EXPECT_NE(published["diagnostics"][0]["message"].get<std::string>().find("not followed"),
              std::string::npos);
    // Edits of the text let go are not applied; the whole text brings it back.
    notify("textDocument/didChange",
           {{"textDocument", {{"uri", Uri}, {"version", 4}}},
            {"contentChanges", {{{"range", toJson(Range{{0, 0}, {0, 0}})}, {"text", "foo"}}}}});
    // An incremental edit cannot apply to text the server has let go, so the not-followed
    // diagnostic stays.
    EXPECT_NE(
        publishedDiagnostics()["diagnostics"][0]["message"].get<std::string>().find("not followed"),
        std::string::npos);
    notify("textDocument/didChange", {{"textDocument", {{"uri", Uri}, {"version", 5}}},
                                      {"contentChanges", {{{"text", "foo\n"}}}}});
    // A full-text change hands the server the text again, and the ordinary check resumes.
    EXPECT_EQ(publishedDiagnostics()["diagnostics"][0]["message"], "unknown command: foo");
}

TEST_F(ServerTest, RunRunsTheScriptAndTellsItsVerdict) {
    initialize();
    // A script marked as an expected failure, whose unknown command makes it fail.
    open("# Expected result: FAIL\nfoo\n");
    server_.publishChanged();
    sent_.clear();
    request(2, "workspace/executeCommand",
            {{"command", RunCommand}, {"arguments", json::array({Uri})}});
    // The command sends two messages: a showMessage with the verdict, then the response to the
    // request.
    ASSERT_EQ(sent_.size(), 2U);
    EXPECT_EQ(sent_[0]["method"], "window/showMessage");
    EXPECT_EQ(sent_[0]["params"]["message"], "/work/t.zelk: RESULT FAIL, as expected");
    // Type 3 is the protocol's Info message type.
    EXPECT_EQ(sent_[0]["params"]["type"], 3);
    // passed is true because the failure was expected.
    EXPECT_EQ(sent_[1]["result"]["passed"], true);
    EXPECT_EQ(sent_[1]["result"]["result"], "RESULT FAIL");
}

// The editor's text has no byte order mark, whatever the file on disk: a file saved with one,
// or as UTF-16, which the command line fails, says so on its first line.
TEST(DocumentTest, AFileOnDiskWithAByteOrderMarkOrInUtf16SaysSo) {
    // mkdtemp replaces the XXXXXX and creates a fresh folder, so the file written here cannot
    // collide with other runs.
    char folder[] = "/tmp/zelk_lsp_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/s.zelk";
    struct Case {
        std::string onDisk;
        std::string message;  // empty: no diagnostic of the encoding
    };
    const std::vector<Case> cases = {
        {"\xEF\xBB\xBFpower\n",
         "on disk, the file begins with a UTF-8 byte order mark (EF BB BF), read as part of the "
         "first command; save it without one: zelk_suite and zelk_simulator fail the script as "
         "saved"},
        {std::string("\xFF\xFEp\0o\0w\0e\0r\0", 12),
         "on disk, the file is UTF-16 text; scripts are read as UTF-8: zelk_suite and "
         "zelk_simulator fail the script as saved"},
        {"power\n", ""},
    };
    for (const Case& c : cases) {
        { std::ofstream(path, std::ios::binary) << c.onDisk; }
        // The editor text is the same plain "power\n" in every case; only the file at the path
        // differs, so any encoding diagnostic comes from reading the disk.
        Document document("file://" + path, 1, "power\n");
        const std::vector<Diagnostic>& diagnostics = document.check().diagnostics;
        if (c.message.empty()) {
            EXPECT_TRUE(diagnostics.empty()) << c.onDisk;
            continue;
        }
        ASSERT_EQ(diagnostics.size(), 1U) << c.message;
        EXPECT_EQ(diagnostics[0].message, c.message);
        EXPECT_EQ(diagnostics[0].code, "encoding");
        // An empty range at the document's start, because the fault is in the saved file, not in
        // any text the editor shows.
        EXPECT_EQ(diagnostics[0].range, (Range{{0, 0}, {0, 0}}));
    }
    // A document that is not a file on disk is not looked for there.
    EXPECT_TRUE(Document("untitled:1", 1, "power\n").check().diagnostics.empty());
    ::unlink(path.c_str());
    ::rmdir(folder);
}

TEST(DocumentTest, ItsNameIsThePathOfItsUri) {
    // Percent escapes are decoded byte by byte, so %C3%A9 becomes é and %20 a space.
    EXPECT_EQ(Document("file:///a%20b/%C3%A9.zelk", 1, "").name(), "/a b/é.zelk");
    // %25 decodes to %, while "%2." is no valid escape and is kept as written.
    EXPECT_EQ(Document("file:///50%25%2.zelk", 1, "").name(), "/50%%2.zelk");
    // A URI outside the file scheme is used whole as the name.
    EXPECT_EQ(Document("untitled:Untitled-1", 1, "").name(), "untitled:Untitled-1");
}

// ---- The transport: framing, bounds, and input that ends part way.

class TransportTest : public ::testing::Test {
protected:
    // fds_[0] is the pipe's read end and fds_[1] its write end.
    void SetUp() override { ASSERT_EQ(::pipe(fds_), 0); }
    void TearDown() override {
        // closeWrite skips a descriptor already closed, so a test that closed the write end itself
        // does not close it twice.
        closeWrite();
        ::close(fds_[0]);
    }
    void write(const std::string& bytes) {
        // A short write would leave bytes out of a frame, so the test insists that every byte goes
        // out.
        ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void closeWrite() {
        // Setting -1 after closing makes repeated calls harmless.
        if (fds_[1] >= 0) {
            ::close(fds_[1]);
            fds_[1] = -1;
        }
    }
    int fds_[2] = {-1, -1};
};

TEST_F(TransportTest, MessagesAreFramedAndBadHeadersTold) {
    // All frames are written before any read, so the test depends on their fitting in the pipe's
    // buffer; closing the write end then lets the reader see the end of input after the last
    // frame.
    write("Content-Length: 2\r\n\r\n{}");
    // Header names match in any case, the blank after the colon is optional, lines may end with LF
    // alone, and a leading empty line and other headers are passed over; the body is [1].
    write("\r\ncontent-type: application/vscode-jsonrpc; charset=utf-8\r\nCONTENT-LENGTH:3\n\n[1]");
    write("Content-Length: x\r\n\r\n");
    // A line without a colon is reported as soon as it is read; the X-Other frame after it,
    // lacking a Content-Length, is a fault of its own.
    write("garbage without a colon\r\n");
    write("X-Other: 1\r\n\r\n");
    write("Content-Length: 1\r\n" + std::string(MaxHeaderLine + 10, 'h') + "\r\n\r\n");
    // The header promises 4 bytes, but only 2 come before the input ends.
    write("Content-Length: 4\r\n\r\nnu");
    closeWrite();
    MessageReader reader(fds_[0]);
    // Bytes are waiting in the pipe, so pending is true before any read.
    EXPECT_TRUE(reader.pending());
    struct Want {
        Incoming::Kind kind;
        std::string body;
        std::string reason;
    };
    const std::vector<Want> wanted = {
        {Incoming::Kind::Message, "{}", ""},
        {Incoming::Kind::Message, "[1]", ""},
        {Incoming::Kind::Malformed, "", "a Content-Length that is not a number"},
        {Incoming::Kind::Malformed, "", "a header line that is not \"Name: value\""},
        {Incoming::Kind::Malformed, "", "a message without a Content-Length header"},
        {Incoming::Kind::Malformed, "", "a header line longer than 4096 bytes"},
        {Incoming::Kind::End, "", ""},  // the body ends part way
        {Incoming::Kind::End, "", ""},
    };
    for (const Want& want : wanted) {
        const Incoming got = reader.next();
        EXPECT_EQ(got.kind, want.kind) << want.body << want.reason;
        EXPECT_EQ(got.body, want.body);
        EXPECT_EQ(got.reason, want.reason);
    }
}

TEST_F(TransportTest, ABodyOverTheBoundIsSkippedNotKept) {
    // The oversized body is written from another thread while the reader drains it, since a write
    // blocks once the pipe is full and the test would hang with nobody reading.
    std::thread writer([this] {
        write("Content-Length: " + std::to_string(MaxMessageBytes + 1) + "\r\n\r\n");
        // Written in 1 MiB blocks, trimmed on the last pass so that exactly MaxMessageBytes + 1
        // body bytes follow the header.
        const std::string block(1 << 20, ' ');
        for (std::size_t left = MaxMessageBytes + 1; left > 0;) {
            const std::size_t part = std::min(left, block.size());
            write(block.substr(0, part));
            left -= part;
        }
        write("Content-Length: 2\r\n\r\n{}");
        // A length beyond any 64-bit count, with no body after it; the writer then closes, and the
        // reader must end rather than wait.
        write("Content-Length: 99999999999999999999999\r\n\r\n");
        closeWrite();
    });
    MessageReader reader(fds_[0]);
    const Incoming skipped = reader.next();
    EXPECT_EQ(skipped.kind, Incoming::Kind::TooLarge);
    // The reported size is the header's count; the body itself is discarded, and the next frame
    // after it reads normally.
    EXPECT_EQ(skipped.size, MaxMessageBytes + 1);
    EXPECT_TRUE(skipped.body.empty());
    const Incoming next = reader.next();
    EXPECT_EQ(next.kind, Incoming::Kind::Message);
    EXPECT_EQ(next.body, "{}");
    EXPECT_EQ(reader.next().kind, Incoming::Kind::End);  // promised more than ever came
    // Joined after all reads, once the writer has closed its end.
    writer.join();
}

TEST_F(TransportTest, AWriterToAClosedReaderFailsQuietly) {
    // With SIGPIPE ignored, writing to a pipe whose read end is closed fails with an error instead
    // of ending the test process.
    std::signal(SIGPIPE, SIG_IGN);
    ::close(fds_[0]);
    // The read end is closed so the pipe has no reader; /dev/null is opened in its place so
    // TearDown still has a valid descriptor to close.
    fds_[0] = ::open("/dev/null", O_RDONLY);
    MessageWriter writer(fds_[1]);
    writer.send("{}");
    EXPECT_TRUE(writer.failed());
    writer.send("{}");  // a no-op now
    EXPECT_TRUE(writer.failed());
    // Writes to /dev/full fail for lack of space, a second way a send can fail.
    const int devFull = ::open("/dev/full", O_WRONLY);
    MessageWriter full(devFull);
    full.send("{}");
    EXPECT_TRUE(full.failed());
    ::close(devFull);
}

TEST_F(TransportTest, AWrittenMessageReadsBack) {
    MessageWriter writer(fds_[1]);
    // A body with multibyte characters: the frame's length must count its bytes, not its
    // characters, for it to read back whole.
    const std::string body = "{\"text\":\"é😀\"}";
    writer.send(body);
    EXPECT_FALSE(writer.failed());
    MessageReader reader(fds_[0]);
    EXPECT_TRUE(reader.pending());
    const Incoming got = reader.next();
    EXPECT_EQ(got.kind, Incoming::Kind::Message);
    EXPECT_EQ(got.body, body);
    // With the one message read and the write end still open, nothing more is pending.
    EXPECT_FALSE(reader.pending());
}

}  // namespace
}  // namespace zelk::suite::lsp
