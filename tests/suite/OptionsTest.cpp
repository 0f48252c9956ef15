/*
 * Checks how the suite's command line is parsed. A helper builds an argv as a process would get
 * it, with the program name in front, calls parseCommandLine and folds the outcome into a status,
 * the parsed options and any printed or error text. The tests treat status 2 as a usage error, 0
 * as a request that only prints (help, version) and -1 as a line that goes on to a run. The cases
 * cover shard values in both spellings, every option together with the end-of-options marker,
 * numbers out of range, and which options may be combined with a coverage merge, with generation,
 * with requirements and with evidence.
 */
#include <sstream>
#include <string>
#include <vector>

#include "cli/Options.hpp"
#include "trace/Trace.hpp"

#include <gtest/gtest.h>

namespace zelk::suite {
namespace {

// Outcome of one parse: out is filled only for status 0, error only for a usage error, and options
// stay default-constructed after a usage error.
struct Parsed {
    int status;
    CommandLine options;
    std::string out;
    std::string error;
};

// Builds argc and argv the way main receives them, so that the parser sees exactly what a real
// invocation would give it.
Parsed parse(const std::vector<std::string>& given) {
    std::vector<std::string> arguments;
    arguments.reserve(given.size() + 1);
    // argv[0] is the program name; the given arguments follow it unchanged.
    arguments.emplace_back("zelk_suite");
    for (const std::string& argument : given) {
        arguments.push_back(argument);
    }
    // The pointers refer to the strings held in arguments. That vector is fully built and is not
    // touched again, so the pointers stay valid through the parse call.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    // A null entry ends argv, as the C convention requires; the argc passed below does not count
    // it.
    argv.push_back(nullptr);
    // Value-initialised, so that each field a branch leaves unset is zero or empty.
    Parsed parsed{};
    const Result<Invocation> invocation =
        parseCommandLine(static_cast<int>(arguments.size()), argv.data());
    if (!invocation) {
        parsed.status = UsageErrorStatus;
        // usageError turns the reason into the message text; the tests look for the "zelk_suite: "
        // prefix and for phrases inside it.
        parsed.error = usageError(invocation.reason());
    } else if (invocation->print) {
        parsed.status = 0;
        parsed.out = *invocation->print;
        parsed.options = invocation->options;
    } else {
        parsed.status = -1;  // the run goes on
        parsed.options = invocation->options;
    }
    return parsed;
}

// Each value is given once as a separate argument and once joined with '='. An index of 0 marks a
// refused value. The accepted values have K between 1 and N with N above zero, for example "3/3";
// "4/3", "0/3", "1/0", a missing part, a sign, a doubled slash and trailing text are all refused.
TEST(OptionsTest, ShardTakesEveryKOfNAndRefusesTheRest) {
    struct Case {
        const char* value;
        std::size_t index;  // 0: refused
        std::size_t count;
    };
    const Case cases[] = {
        {"1/1", 1, 1}, {"1/3", 1, 3},  {"3/3", 3, 3},  {"2/10", 2, 10}, {"0/3", 0, 0},
        {"4/3", 0, 0}, {"1/0", 0, 0},  {"3", 0, 0},    {"/3", 0, 0},    {"1/", 0, 0},
        {"a/3", 0, 0}, {"1/3x", 0, 0}, {"-1/3", 0, 0}, {"1//3", 0, 0},  {"", 0, 0},
    };
    for (const Case& c : cases) {
        for (const bool joined : {false, true}) {
            const Parsed p = joined ? parse({std::string("--shard=") + c.value, "dir"})
                                    : parse({"--shard", c.value, "dir"});
            if (c.index == 0) {
                EXPECT_EQ(p.status, 2) << c.value;
                EXPECT_NE(p.error.find("--shard needs K/N"), std::string::npos) << p.error;
            } else {
                EXPECT_EQ(p.status, -1) << c.value << ": " << p.error;
                EXPECT_EQ(p.options.shardIndex, c.index) << c.value;
                EXPECT_EQ(p.options.shardCount, c.count) << c.value;
                // The trailing "dir" must be the only path, which shows that the shard value was
                // consumed and not taken for a path.
                EXPECT_EQ(p.options.paths, std::vector<std::string>{"dir"}) << c.value;
            }
        }
    }
}

// Mixes separate and joined spellings. After "--", even "--not-an-option" becomes a path.
// "--max-problems 0" is accepted, whereas "-j 0" is refused in the next test.
TEST(OptionsTest, EachOptionAndTheEndOfOptions) {
    const Parsed p =
        parse({"-j", "3", "--transcripts", "t", "--junit=j.xml", "--real-time", "--coverage",
               "--coverage-json", "c.json", "--coverage-fail-under", "90",
               "--outcomes-fail-under=80", "--max-problems", "0", "--", "--not-an-option", "x"});
    ASSERT_EQ(p.status, -1) << p.error;
    EXPECT_EQ(p.options.jobs, 3U);
    EXPECT_EQ(p.options.transcripts, "t");
    EXPECT_EQ(p.options.junit, "j.xml");
    EXPECT_TRUE(p.options.realTime);
    EXPECT_TRUE(p.options.coverage);
    EXPECT_EQ(p.options.coverageJson, "c.json");
    EXPECT_EQ(p.options.failUnder, 90);
    EXPECT_EQ(p.options.outcomesFailUnder, 80);
    EXPECT_EQ(p.options.maxProblems, 0U);
    EXPECT_EQ(p.options.paths, (std::vector<std::string>{"--not-an-option", "x"}));
}

// Each case lies just outside what is accepted: a percentage of 101 or -1, a non-number, a problem
// limit of 1000001, an empty joined value, and a job count of 0 or 1025.
TEST(OptionsTest, NumbersOutOfRangeAreUsageErrors) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--outcomes-fail-under", "101", "d"},
          std::vector<std::string>{"--outcomes-fail-under=-1", "d"},
          std::vector<std::string>{"--coverage-fail-under", "x", "d"},
          std::vector<std::string>{"--max-problems", "1000001", "d"},
          std::vector<std::string>{"--max-problems=", "d"},
          std::vector<std::string>{"-j", "0", "d"}, std::vector<std::string>{"-j", "1025", "d"}}) {
        const Parsed p = parse(arguments);
        EXPECT_EQ(p.status, 2) << arguments[0];
        // Every usage error starts with the program name and a colon.
        EXPECT_TRUE(p.error.starts_with("zelk_suite: ")) << p.error;
    }
}

// A merge runs no script: only the coverage reports and gates go with it. --generate may
// be given without a suite; --force needs it.
TEST(OptionsTest, WhatGoesWithAMergeAndWithGenerate) {
    struct Case {
        std::vector<std::string> arguments;
        const char* error;  // nullptr: accepted
    };
    // The first case lists every option that a merge takes. It is parsed again below so that its
    // fields are checked. Expected errors are matched as substrings, so each one gives only the
    // start of its message.
    const Case cases[] = {
        {{"--merge-coverage", "--coverage", "--coverage-json", "j", "--coverage-html", "h",
          "--coverage-markdown", "m", "--coverage-fail-under", "90", "--outcomes-fail-under", "80",
          "a.json", "b.json"},
         nullptr},
        {{"--merge-coverage", "--junit", "j.xml", "a.json"},
         "--junit does not go with --merge-coverage, which runs no script"},
        {{"--shard", "1/2", "--merge-coverage", "a.json"}, "--shard does not go with"},
        {{"--merge-coverage", "--generate", "g", "a.json"}, "--generate does not go with"},
        {{"--merge-coverage", "-j", "2", "a.json"}, "--jobs does not go with"},
        {{"--merge-coverage"}, "no coverage report given"},
        {{"--generate", "g"}, nullptr},
        {{"--generate", "g", "--force", "suite"}, nullptr},
        {{"--force", "suite"}, "--force goes only with --generate"},
        {{"--generate"}, "option '--generate' needs a value"},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.arguments);
        if (c.error == nullptr) {
            EXPECT_EQ(p.status, -1) << c.arguments[0] << ": " << p.error;
        } else {
            EXPECT_EQ(p.status, 2) << c.arguments[0];
            EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
        }
    }
    // Re-parses the accepted merge so that the options themselves, not only the status, are
    // checked; the two report files become its paths.
    const Parsed merge = parse(cases[0].arguments);
    EXPECT_TRUE(merge.options.mergeCoverage);
    EXPECT_EQ(merge.options.coverageHtml, "h");
    EXPECT_EQ(merge.options.coverageMarkdown, "m");
    EXPECT_EQ(merge.options.paths, (std::vector<std::string>{"a.json", "b.json"}));
}

TEST(OptionsTest, WhatGoesWithTheRequirementsAndTheEvidence) {
    struct Case {
        std::vector<std::string> arguments;
        const char* error;  // nullptr: accepted
    };
    // ".htm" is accepted just as ".html" is, and ".txt" is refused, because the extension picks
    // the trace format.
    const Case cases[] = {
        {{"--req", "A-*", "--req", "B-1", "--tag", "smoke", "--list", "s"}, nullptr},
        {{"--requirements", "r.csv", "--trace", "m.html", "s"}, nullptr},
        {{"--trace", "m.htm", "s"}, nullptr},
        {{"--trace", "m.txt", "s"}, "--trace m.txt: the extension chooses the format"},
        {{"--requirements", "r.csv", "--list", "s"}, "--requirements does not go with --list"},
        {{"--evidence", "e", "--requirements", "r.csv", "s", "p.zelkprop"}, nullptr},
        {{"--evidence", "e", "--prove", "p.zelkprop"}, "it does not go with --prove"},
        {{"--evidence", "e", "--shard", "1/2", "s"}, "--target or --shard"},
        {{"--evidence", "e", "--generate", "g", "s"}, "--generate, --target"},
        {{"--timestamp", "s"}, "--timestamp goes only with --evidence"},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.arguments);
        if (c.error == nullptr) {
            EXPECT_EQ(p.status, -1) << c.arguments[0] << ": " << p.error;
        } else {
            EXPECT_EQ(p.status, 2) << c.arguments[0];
            EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
        }
    }
    const Parsed selection = parse(cases[0].arguments);
    EXPECT_EQ(selection.options.requirementPatterns, (std::vector<std::string>{"A-*", "B-1"}));
    EXPECT_EQ(selection.options.tagPatterns, std::vector<std::string>{"smoke"});
    // Under --evidence the property files are set apart from the scripts, and the pack's
    // fault analysis is asked for.
    const Parsed evidence = parse(cases[5].arguments);
    EXPECT_EQ(evidence.options.paths, std::vector<std::string>{"s"});
    EXPECT_EQ(evidence.options.propertyFiles, std::vector<std::string>{"p.zelkprop"});
    EXPECT_TRUE(evidence.options.faults);
    // Six given arguments plus the program name make 7, so arguments keeps the whole argv, argv[0]
    // included.
    EXPECT_EQ(evidence.options.arguments.size(), 7U);
    // The ".htm" trace of cases[2] yields exactly one requested report, and that report is written
    // by the HTML trace writer.
    const std::vector<RequestedReport> reports =
        requestedReports(parse(cases[2].arguments).options);
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].writer.write, &writeTraceHtmlReport);
}

// Both requests print and stop. The usage line names the program and asks for at least one PATH.
TEST(OptionsTest, HelpAndVersionAnswerWithStatusZero) {
    const Parsed help = parse({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: zelk_suite [options] PATH...\n")) << help.out;
    const Parsed version = parse({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("zelk_suite ")) << version.out;
}

}  // namespace
}  // namespace zelk::suite
