// The checks of zelk_suite --lint: each warns where it should and keeps quiet on the near
// case that is right; silencing; and what --fix rewrites.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lint/Lint.hpp"

#include <gtest/gtest.h>

namespace zelk::suite {
namespace {

// "LINE:COLUMN check" of each warning, 1-based as --lint prints them.
std::vector<std::string> found(std::string_view text) {
    std::vector<std::string> where;
    for (const LintWarning& warning : lintText(text)) {
        where.push_back(std::to_string(warning.line) + ":" + std::to_string(warning.column + 1) +
                        " " + std::string(warning.check));
    }
    return where;
}

using Found = std::vector<std::string>;

TEST(LintTest, EachCheckWarnsAndItsNearCaseDoesNot) {
    struct Case {
        const char* name;
        const char* script;
        Found warnings;
    };
    const Case cases[] = {
        {"ignored words after an event", "power off\n", {"1:7 ignored-words"}},
        {"an event alone", "power\n", {}},
        {"ignored words past charge-tick's count", "charge-tick 2 3\n", {"1:15 ignored-words"}},
        {"charge-tick with its count", "charge-tick 2\n", {}},
        {"a wrong count that the command rejects is no ignored word", "battery 5 6\n", {}},
        {"a wait in bare digits", "wait 5\n", {"1:6 wait-unit"}},
        {"a wait with its unit", "wait 5ms\nwait 5s\n", {}},
        {"an unknown command", "strat\n", {"1:1 unknown-word"}},
        {"an indented unknown command", "  \tstrat\n", {"1:4 unknown-word"}},
        {"an alias", "quit\n", {}},
        {"an unknown expect field", "expect mdoe NormalMode\n", {"1:8 unknown-word"}},
        {"a field's alias", "expect mode normalmode\n", {}},
        {"a value no state shows", "expect mode Boost\n", {"1:13 impossible-value"}},
        {"a battery past 100", "expect battery 101\n", {"1:16 impossible-value"}},
        {"a battery written with a zero before it",
         "expect battery 050\n",
         {"1:16 impossible-value"}},
        {"a value any case", "expect motor MOVING\nexpect battery 0\n", {}},
        {"a line after exit", "exit\npower\n# comment\nstart\n", {"2:1 unreachable"}},
        {"only comments after exit", "exit\n# done\n\n", {}},
        {"a truncated marker", "# Expected result: FAI\npower\n", {"1:1 marker"}},
        {"a marker in lower case", "# expected result: fail\npower\n", {"1:1 marker"}},
        {"the marker past the first line", "# a script\n# Expected result: FAIL\n", {"2:1 marker"}},
        {"the marker itself", "# Expected result: FAIL\npower\n", {}},
        {"a byte order mark", "\xEF\xBB\xBFpower\n", {"1:1 encoding"}},
        {"invalid UTF-8 in a command word", "po\xFFwer\n", {"1:1 encoding"}},
        {"CR-only line ends", "power\rstart\r", {"1:1 line-ends", "1:7 ignored-words"}},
        {"CR LF throughout", "power\r\nstart\r\n", {}},
        {"mixed line ends", "power\r\nstart\n", {"1:1 line-ends"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(found(c.script), c.warnings) << c.name;
    }
    EXPECT_EQ(found(std::string_view("\xFF\xFEp\0o\0w\0", 8)), Found{"1:1 encoding"});
}

TEST(LintTest, MessagesNameWhatToWriteInstead) {
    const auto first = [](std::string_view text) { return lintText(text).at(0).message; };
    EXPECT_EQ(first("wait 5\n"), "wait 5 is 5 milliseconds; write 5ms, or 5s for seconds");
    EXPECT_EQ(first("strat\n"), "unknown command 'strat'; did you mean 'start'?");
    EXPECT_EQ(first("jump\n"), "unknown command 'jump'");
    // The nearest word, at most two edits away: each kind of edit, anywhere in the word.
    const std::pair<const char*, const char*> nearest[] = {
        {"tart\n", "start"},
        {"sstart\n", "start"},
        {"powr\n", "power"},
        {"Dusts\n", "dust"},
        {"stop-charg\n", "stop-charge"},
        {"exitt\n", "exit"},
        {"expect motorDirektion LEFT\n", "motorDirection"},
        {"expect batery 5\n", "battery"},
    };
    for (const auto& [line, word] : nearest) {
        EXPECT_NE(first(line).find("did you mean '" + std::string(word) + "'?"), std::string::npos)
            << line << ": " << first(line);
    }
    EXPECT_EQ(first("expect motor running\n"),
              "no state shows motor=running: motor is moving or stopped");
    EXPECT_EQ(first("expect battery 101\n"),
              "no state shows battery=101: battery is from 0 to 100");
    EXPECT_EQ(first("dust now please\n"), "'now please' is ignored: dust takes no argument");
}

TEST(LintTest, DisableCommentsSilenceALineOrTheFile) {
    // At the end of a line: that line.
    EXPECT_EQ(found("power\nwait 5 # zelk: disable=wait-unit\nwait 6\n"), Found{"3:6 wait-unit"});
    // On a line of its own after the first command: the next command.
    EXPECT_EQ(found("power\n# zelk: disable=unknown-word,wait-unit\n\nstrat\nstrat\n"),
              Found{"5:1 unknown-word"});
    // Before the first command: the whole file.
    EXPECT_EQ(found("# a script\n# zelk: disable=wait-unit\nwait 5\nwait 6\nstrat\n"),
              Found{"5:1 unknown-word"});
    // A name that is no check is a warning of its own, and silences nothing.
    EXPECT_EQ(found("power\nstrat # zelk: disable=unkown-word\n"),
              (Found{"2:1 unknown-word", "2:23 unknown-check"}));
}

TEST(LintTest, FixRewritesOnlyWhatIsSafeAndSaysSo) {
    const LintFixed fixed =
        fixText("\xEF\xBB\xBFpower\rwait 5\rwait 5 # zelk: disable=wait-unit\rstrat\r");
    EXPECT_EQ(fixed.text, "power\nwait 5ms\nwait 5 # zelk: disable=wait-unit\nstrat\n");
    EXPECT_EQ(fixed.changes,
              (std::vector<std::string>{"removed the byte order mark",
                                        "line ends: CR alone made LF", "line 2: Write 5ms"}));
    // Nothing to fix: nothing changes, and an unknown word is left for its author.
    EXPECT_TRUE(fixText("power\nstrat\r\n").changes.empty());
    // Mixed line ends are warned about but never rewritten.
    EXPECT_EQ(fixText("power\r\nstart\n").text, "power\r\nstart\n");
}

TEST(LintTest, AnEndlessLineEndsTheCheckWithoutHoldingIt) {
    std::istringstream input("power off\n" + std::string(5000, 'x') + "\nstrat\n");
    const std::vector<LintWarning> warnings = lintScript(input, 1000);
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(warnings[0].check, "ignored-words");
}

TEST(LintTest, TheReadmesTableNamesEveryCheck) {
    std::ifstream readme(std::string(ZELK_SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << readme.rdbuf();
    ASSERT_FALSE(text.str().empty());
    for (const LintCheck& check : lintChecks()) {
        EXPECT_NE(text.str().find("| `" + std::string(check.name) + "` |"), std::string::npos)
            << check.name;
    }
}

}  // namespace
}  // namespace zelk::suite
