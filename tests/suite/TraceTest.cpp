/*
 * Tests the traceability chain: the `# req:` and `# tag:` header lines of a script, choosing
 * scripts by those IDs, reading requirement lists from CSV and ReqIF, and the trace matrix built
 * from script and fault results. Requirements read from a script header travel in
 * `ScriptResult::tags` into `buildTrace`, which matches them against a `RequirementList`.
 * `buildTrace` yields a `TraceMatrix` that the CSV, Markdown and HTML writers render, while
 * `writeJunit` reads the same tags. The `ScriptFilesTest` fixture gives each test its own
 * temporary folder, and a few tests build their own temporary paths from the process ID and remove
 * them at the end.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "reports/Reports.hpp"
#include "run/Discovery.hpp"
#include "run/Runner.hpp"
#include "run/Selection.hpp"
#include "run/Tags.hpp"
#include "trace/Evidence.hpp"
#include "trace/Requirements.hpp"
#include "trace/Trace.hpp"

#include <gtest/gtest.h>

namespace zelk::suite {
namespace {

namespace fs = std::filesystem;

// ---- the header of a script

TEST(TagsTest, HeaderLinesNameRequirementsAndTags) {
    // One case: the header lines, fed in order into one `ScriptTags`, and the requirement and tag
    // lists expected once all of them are read.
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> requirements;
        std::vector<std::string> tags;
    };
    // These cases expect several things of a key line. The key is matched regardless of case, with
    // spaces allowed around the colon, and empty items between commas are dropped. A trailing
    // carriage return is ignored. An ID repeated across lines is kept once, in first-seen order. A
    // leading UTF-8 byte-order mark is skipped.
    const Case cases[] = {
        {{"# req: PWR-1, PWR-2"}, {"PWR-1", "PWR-2"}, {}},
        {{"#req:PWR-1"}, {"PWR-1"}, {}},
        {{"  # REQ :  A-1 ,, B-2 ,\r"}, {"A-1", "B-2"}, {}},
        {{"# tag: smoke, nightly"}, {}, {"smoke", "nightly"}},
        {{"# req: A-1", "# req: B-2, A-1", "# tag: x", "# tag: x"}, {"A-1", "B-2"}, {"x"}},
        {{"\xEF\xBB\xBF# req: BOM-1"}, {"BOM-1"}, {}},
        // Not a key of ours, or not a comment: nothing.
        {{"# Expected result: FAIL", "# requirement: A-1", "# tags: a", "req: A-1"}, {}, {}},
        {{"# see the note: req: A-1"}, {}, {}},
    };
    // Each case starts from an empty `ScriptTags`, so one case's lines cannot leak into the next;
    // its first line labels any failure.
    for (const Case& each : cases) {
        ScriptTags tags;
        for (const std::string& line : each.lines) {
            readTagLine(line, tags);
        }
        EXPECT_EQ(tags.requirements, each.requirements) << each.lines.front();
        EXPECT_EQ(tags.tags, each.tags) << each.lines.front();
    }
}

// Checks that repeats do not use up the bound, and that the requirements and the tags each have a
// bound of their own.
TEST(TagsTest, AHeaderKeepsAtMostItsBoundOfEachKind) {
    std::string line = "# req: ";
    // The `<=` makes `MaxTagsPerKind + 1` distinct IDs, one past the bound. With a bound of 3 the
    // line would be `# req: R-0,R-0,R-1,R-0,R-2,R-0,R-3,R-0,`. R-0, R-1 and R-2 are kept, and R-3
    // is dropped with `truncated` set.
    for (std::size_t i = 0; i <= MaxTagsPerKind; ++i) {
        line += "R-" + std::to_string(i) + ",R-0,";  // each new one, and one seen before
    }
    ScriptTags tags;
    readTagLine(line, tags);
    // Read after the requirements overflowed: the tag is still kept, because tags are counted
    // apart from requirements.
    readTagLine("# tag: kept", tags);
    EXPECT_EQ(tags.requirements.size(), MaxTagsPerKind);
    EXPECT_EQ(tags.requirements.back(), "R-" + std::to_string(MaxTagsPerKind - 1));
    EXPECT_TRUE(tags.truncated);
    EXPECT_EQ(tags.tags, std::vector<std::string>{"kept"});
}

// A pattern without wildcards must equal the whole ID; `*`, `?` and `[...]` act as in a shell
// glob. `anyMatches` is true when any ID matches any pattern, so an empty ID list matches nothing,
// not even `*`.
TEST(TagsTest, IdPatternsMatchWholeOrAsGlobs) {
    EXPECT_TRUE(matchesIdPattern("PWR-1", "PWR-1"));
    EXPECT_FALSE(matchesIdPattern("PWR-10", "PWR-1"));  // not a part of it, as -k would
    EXPECT_FALSE(matchesIdPattern("PWR-1", "PWR"));
    EXPECT_TRUE(matchesIdPattern("PWR-10", "PWR-*"));
    EXPECT_TRUE(matchesIdPattern("PWR-1", "PWR-?"));
    EXPECT_FALSE(matchesIdPattern("PWR-10", "PWR-?"));
    EXPECT_TRUE(matchesIdPattern("CHG-3", "[BC]*-3"));
    EXPECT_TRUE(anyMatches({"A-1", "B-2"}, {"X", "B-*"}));
    EXPECT_FALSE(anyMatches({}, {"*"}));
}

// Gives each test a fresh folder under the system temp directory and deletes it afterwards.
class ScriptFilesTest : public ::testing::Test {
protected:
    // The folder name joins the process ID and the test name, so tests and concurrent test
    // processes never share one. The `remove_all` first clears whatever a crashed earlier run with
    // the same name left behind.
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("zelk-trace-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    // Creates any parent folders the name needs. Writing in binary mode keeps `\n` as written, so
    // the byte and line counts the tests rely on hold on every platform. Returns the full path.
    std::string write(const std::string& name, const std::string& text) {
        const fs::path path = root_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    fs::path root_;
};

// The header is the comment and blank lines before the first command, and indented comment lines
// belong to it. A `# req:` after a command on the same line, or on any later line, names nothing.
// `# Expected result: FAIL` is not a tag line, yet the run still reads it as expecting failure.
TEST_F(ScriptFilesTest, TheHeaderEndsAtTheFirstCommandInTheFileAndInTheRun) {
    const std::string text =
        "# Expected result: FAIL\n\n# req: A-1\n  # tag: t\npower # req: NOT-1\n# req: NOT-2\n";
    const std::string path = write("s.zelk", text);
    const Result<ScriptTags> read = readScriptTags(path);
    ASSERT_TRUE(read) << read.reason();
    EXPECT_EQ(read->requirements, std::vector<std::string>{"A-1"});
    EXPECT_EQ(read->tags, std::vector<std::string>{"t"});
    // The run reads the same header as it goes, and its line numbers are those of the file.
    std::string transcript;
    const ScriptResult result = runScriptText({path, "s"}, text, false, nullptr, &transcript);
    EXPECT_EQ(result.tags, *read);
    EXPECT_NE(transcript.find("COMMAND line=5 input=\"power # req: NOT-1\""), std::string::npos)
        << transcript;
    EXPECT_TRUE(result.expectFailure);
    // A last line without a line feed, and a header alone.
    EXPECT_EQ(readScriptTags(write("t.zelk", "# req: B-1"))->requirements,
              std::vector<std::string>{"B-1"});
}

TEST_F(ScriptFilesTest, AHeaderIsReadNoFurtherThanItsBound) {
    // The bound falls inside the last header line: what is cut off names nothing.
    const std::string filler = "# " + std::string(MaxHeaderBytes - 13, '-') + "\n";
    const std::string cut = filler + "# req: ABCDEFGHIJ\npower\n";
    EXPECT_TRUE(readScriptTags(write("cut.zelk", cut))->requirements.empty());
    // Here "# req: A-1\n" (11 bytes) plus the filler makes `MaxHeaderBytes + 1` bytes, so the
    // `B-2` line starts wholly past the bound and only A-1 is read.
    const std::string whole = "# req: A-1\n" + filler + "# req: B-2\n";
    EXPECT_EQ(readScriptTags(write("whole.zelk", whole))->requirements,
              std::vector<std::string>{"A-1"});
}

// Opening a FIFO for reading blocks until a writer opens it. The expectation is that the file type
// is checked before any open, so this test returns instead of hanging. A missing file fails as
// well.
TEST_F(ScriptFilesTest, OnlyARegularFileHasItsHeaderReadBeforeItsRun) {
    const std::string fifo = (root_ / "pipe.zelk").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Result<ScriptTags> read = readScriptTags(fifo);  // returns at once: no writer waited for
    ASSERT_FALSE(read);
    EXPECT_NE(read.reason().find("not a regular file"), std::string::npos) << read.reason();
    EXPECT_FALSE(readScriptTags((root_ / "absent.zelk").string()));
}

// Four scripts are found, but d has no header because its `# req:` follows a command. Patterns
// within one kind are alternatives, while a requirement kind and a tag kind given together must
// both match. Path filters and excludes narrow the choice further.
TEST_F(ScriptFilesTest, ReqAndTagChooseScriptsWithPathFilters) {
    write("s/a.zelk", "# req: PWR-1\n# tag: smoke\npower\n");
    write("s/b.zelk", "# req: PWR-2, CHG-1\npower\n");
    write("s/c.zelk", "# tag: nightly\npower\n");
    write("s/d.zelk", "power\n# req: PWR-1\n");  // after the first command: no header
    const Discovery found = discoverScripts({(root_ / "s").string()});
    struct Case {
        std::vector<std::string> filters, excludes, requirements, tags;
        std::vector<std::string> chosen;
    };
    const Case cases[] = {
        {{}, {}, {"PWR-1"}, {}, {"a"}},
        {{}, {}, {"PWR-*"}, {}, {"a", "b"}},
        {{}, {}, {"PWR-*", "CHG-1"}, {}, {"a", "b"}},
        {{}, {}, {}, {"smoke", "nightly"}, {"a", "c"}},
        {{}, {}, {"PWR-*"}, {"smoke"}, {"a"}},  // each kind given must match
        {{"b.zelk"}, {}, {"PWR-*"}, {}, {"b"}},
        {{}, {"a.zelk"}, {"PWR-*"}, {}, {"b"}},
        {{}, {}, {"NONE"}, {}, {}},
    };
    for (const Case& each : cases) {
        // The requirement and tag patterns are the last two fields of `SelectionRules`; each case
        // leaves filters or excludes empty where it does not test them.
        SelectionRules rules{each.filters,      each.excludes, nullptr, 1, 1,
                             each.requirements, each.tags};
        const Result<Selection> chosen = selectScripts(found, rules);
        std::vector<std::string> names;
        // The stem drops the folder and `.zelk`, so the chosen scripts are compared by bare name
        // and in the order they were chosen.
        for (const ScriptEntry& entry : chosen->scripts) {
            names.push_back(fs::path(entry.path).stem().string());
        }
        EXPECT_EQ(names, each.chosen)
            << ::testing::PrintToString(each.requirements) << ::testing::PrintToString(each.tags);
        // `found` counts every discovered script, whatever the rules chose.
        EXPECT_EQ(chosen->found, 4U);
    }
}

// ---- the requirements files

std::vector<std::string> idsOf(const RequirementsRead& read) {
    // Collects the IDs in list order, so a test compares the order the reader kept as well as the
    // IDs.
    std::vector<std::string> ids;
    for (const Requirement& item : read.list.items) {
        ids.push_back(item.id);
    }
    return ids;
}

// The input mixes a byte-order mark, a header row, CRLF and LF endings, a blank row, a quoted
// comma, doubled quotes, a line feed inside quotes, untrimmed unquoted fields, a missing text
// column and a last row without a line feed.
TEST(RequirementsTest, CsvIsReadAsRfc4180QuotesIt) {
    const RequirementsRead read = readRequirementsCsv(
        "\xEF\xBB\xBFid,title,text\r\n"
        "A-1,\"Power, on\",\"He said \"\"on\"\"\"\r\n"
        "\r\n"
        "A-2,\"Two\nlines\",\n"
        "  A-3 , Spaces trimmed \n"
        "A-4,No text",
        "r.csv");
    ASSERT_TRUE(read.errors.empty()) << read.errors.front();
    ASSERT_EQ(idsOf(read), (std::vector<std::string>{"A-1", "A-2", "A-3", "A-4"}));
    EXPECT_EQ(read.list.items[0].title, "Power, on");
    EXPECT_EQ(read.list.items[0].text, "He said \"on\"");
    EXPECT_EQ(read.list.items[1].title, "Two\nlines");
    EXPECT_EQ(read.list.items[2].title, "Spaces trimmed");
    EXPECT_EQ(read.list.items[3].text, "");
    // Each at the line it starts on (the ID's field).
    EXPECT_EQ(read.list.items[0].line, 2U);
    EXPECT_EQ(read.list.items[1].line, 4U);
    EXPECT_EQ(read.list.items[2].line, 6U);
    ASSERT_NE(read.list.find("A-3"), nullptr);
    EXPECT_EQ(read.list.find("A-9"), nullptr);
    // Without a header row, the first row is a requirement.
    EXPECT_EQ(idsOf(readRequirementsCsv("X-1,a\n", "r.csv")), std::vector<std::string>{"X-1"});
}

// Each error is written as `file:line: error:`. A duplicate names the line of the first
// occurrence. An ID is missing whether its field is bare or quoted empty. A row must have 2 or 3
// fields.
TEST(RequirementsTest, CsvMistakesAreErrorsAtTheirLines) {
    struct Case {
        std::string text;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"id,title\nA-1,a\nA-2,b\nA-1,c\n",
         {"r.csv:4: error: duplicate requirement ID 'A-1' (first at line 2)"}},
        {"id,title\n,no id\n\"\",quoted empty\n",
         {"r.csv:2: error: a requirement without an ID",
          "r.csv:3: error: a requirement without an ID"}},
        {"id,title\nA-1\nA-2,b,c,d\n",
         {"r.csv:2: error: a row has 1 field, not the columns id,title[,text]",
          "r.csv:3: error: a row has 4 fields, not the columns id,title[,text]"}},
        {"id,title\nA-1,\"open\n",
         {"r.csv:3: error: not CSV as RFC 4180 writes it: error parsing data while strict "
          "checking enabled (a quote inside a quoted field is written twice)"}},
        {"id,title\nA-1,\"a\"b\n",
         {"r.csv:2: error: not CSV as RFC 4180 writes it: error parsing data while strict "
          "checking enabled (a quote inside a quoted field is written twice)"}},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(readRequirementsCsv(each.text, "r.csv").errors, each.errors) << each.text;
    }
}

// The first object takes its ID from `ReqIF.ForeignID`. Its line, 39, is where that requirement's
// element sits in the file, not where the value is.
TEST(RequirementsTest, ReqifAsDoorsWritesIt) {
    const RequirementsRead read = readRequirements(ZELK_TEST_DATA_DIR "/doors.reqif");
    ASSERT_TRUE(read.errors.empty()) << read.errors.front();
    ASSERT_EQ(idsOf(read), (std::vector<std::string>{"PWR-1", "_so-2"}));
    const Requirement& first = read.list.items[0];
    EXPECT_EQ(first.title, "Power & standby");
    EXPECT_EQ(first.text, "Pressing power switches the cleaner on in standby.");
    EXPECT_EQ(first.line, 39U);
    // No ReqIF.ForeignID: the SPEC-OBJECT's IDENTIFIER.
    EXPECT_EQ(read.list.items[1].title, "Start cleaning");
}

TEST(RequirementsTest, ReqifWithPrefixedElementsAndItsMistakes) {
    const std::string prefixed =
        "<reqif:REQ-IF xmlns:reqif=\"http://www.omg.org/spec/ReqIF/20110401/reqif.xsd\">\n"
        "<reqif:CORE-CONTENT><reqif:REQ-IF-CONTENT><reqif:SPEC-TYPES>\n"
        "<reqif:SPEC-OBJECT-TYPE IDENTIFIER=\"t\"><reqif:SPEC-ATTRIBUTES>\n"
        "<reqif:ATTRIBUTE-DEFINITION-STRING IDENTIFIER=\"f\" LONG-NAME=\"ReqIF.ForeignID\"/>\n"
        "</reqif:SPEC-ATTRIBUTES></reqif:SPEC-OBJECT-TYPE></reqif:SPEC-TYPES>\n"
        "<reqif:SPEC-OBJECTS>\n"
        "<reqif:SPEC-OBJECT IDENTIFIER=\"o1\"><reqif:VALUES><reqif:ATTRIBUTE-VALUE-STRING "
        "THE-VALUE=\"A-1\"><reqif:DEFINITION><reqif:ATTRIBUTE-DEFINITION-STRING-REF>f</"
        "reqif:ATTRIBUTE-DEFINITION-STRING-REF></reqif:DEFINITION></"
        "reqif:ATTRIBUTE-VALUE-STRING></reqif:VALUES></reqif:SPEC-OBJECT>\n"
        "<reqif:SPEC-OBJECT IDENTIFIER=\"A-1\"/>\n"
        "<reqif:SPEC-OBJECT/>\n"
        "</reqif:SPEC-OBJECTS></reqif:REQ-IF-CONTENT></reqif:CORE-CONTENT></reqif:REQ-IF>\n";
    const RequirementsRead read = readRequirementsReqif(prefixed, "r.reqif");
    EXPECT_EQ(idsOf(read), std::vector<std::string>{"A-1"});
    EXPECT_EQ(read.errors,
              (std::vector<std::string>{
                  "r.reqif:8: error: duplicate requirement ID 'A-1' (first at line 7)",
                  "r.reqif:9: error: a SPEC-OBJECT without an ID (no ReqIF.ForeignID, no "
                  "IDENTIFIER)"}));
    EXPECT_EQ(readRequirementsReqif("<REQ-IF>\n<SPEC-OBJECT>\n</REQ-IF>\n", "r.reqif").errors,
              std::vector<std::string>{"r.reqif:3: error: not a ReqIF file: the XML does not "
                                       "parse: Start-end tags mismatch"});
    // XML that parses but whose root is not `REQ-IF` is refused, with the root it found named in
    // the error.
    EXPECT_EQ(readRequirementsReqif("<html/>", "r.reqif").errors,
              std::vector<std::string>{
                  "r.reqif:1: error: not a ReqIF file: its root element is <html>, not <REQ-IF>"});
}

TEST(RequirementsTest, AFileIsReadByWhatItIsAndWithinBounds) {
    const fs::path dir = fs::temp_directory_path() / ("zelk-reqs-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The `.txt` extension names neither format, yet the file reads without errors as ReqIF, so
    // the content decides the reader.
    std::ofstream(dir / "list.txt") << "  <REQ-IF/>";  // sniffed: XML
    EXPECT_TRUE(readRequirements((dir / "list.txt").string()).errors.empty());
    std::ofstream(dir / "list.csv") << "A-1,a\n";
    EXPECT_EQ(idsOf(readRequirements((dir / "list.csv").string())),
              std::vector<std::string>{"A-1"});
    // A folder is not read and gives exactly one error.
    EXPECT_EQ(readRequirements(dir.string()).errors.size(), 1U);  // a folder
    // `/dev/zero` never ends. The size limit stops the read with one error instead of filling
    // memory.
    const RequirementsRead endless = readRequirements("/dev/zero");
    ASSERT_EQ(endless.errors.size(), 1U);
    EXPECT_EQ(endless.errors[0], "/dev/zero: error: larger than 64 MiB: not read");
    fs::remove_all(dir);
}

// ---- the matrix

ScriptResult resultOf(std::string path, std::vector<std::string> requirements, bool passed) {
    ScriptResult result;
    result.path = std::move(path);
    result.opened = true;
    result.tags.requirements = std::move(requirements);
    if (!passed) {
        result.verdict.fail(Verdict::Cause::WrongResult, "expected RESULT PASS, got RESULT FAIL");
    }
    return result;
}

// A requirement is Verified only when every script naming it passed. A skipped script never
// passed, so it makes A-1 Failed. A-3 is named by no script, so it is Untested.
TEST(TraceTest, EachRequirementIsVerifiedFailedOrUntested) {
    RequirementList list;
    list.path = "reqs.csv";
    list.items = {{"A-1", "One", "", 2}, {"A-2", "Two", "", 3}, {"A-3", "Three", "", 4}};
    std::vector<ScriptResult> results = {
        resultOf("s/p.zelk", {"A-1", "A-2"}, true),
        resultOf("s/f.zelk", {"A-2", "Z-9"}, false),
        resultOf("s/none.zelk", {}, true),
    };
    ScriptResult skipped = resultOf("s/skipped.zelk", {"A-1"}, true);
    skipped.skipped = true;  // never started: it did not pass
    results.push_back(skipped);
    ReportInput input;
    input.results = results;
    const TraceMatrix matrix = buildTrace(&list, input);
    // Three listed rows come first, in list order, then Z-9, which a script names but the list
    // lacks.
    ASSERT_EQ(matrix.rows.size(), 4U);
    struct Row {
        std::string id;
        TraceStatus status;
        std::vector<std::string> scripts;
        std::vector<std::string> failed;
        bool listed;
    };
    const Row expected[] = {
        {"A-1", TraceStatus::Failed, {"s/p.zelk", "s/skipped.zelk"}, {"s/skipped.zelk"}, true},
        {"A-2", TraceStatus::Failed, {"s/p.zelk", "s/f.zelk"}, {"s/f.zelk"}, true},
        {"A-3", TraceStatus::Untested, {}, {}, true},
        {"Z-9", TraceStatus::Failed, {"s/f.zelk"}, {"s/f.zelk"}, false},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(matrix.rows[i].id, expected[i].id);
        EXPECT_EQ(matrix.rows[i].status, expected[i].status) << expected[i].id;
        EXPECT_EQ(matrix.rows[i].scripts, expected[i].scripts) << expected[i].id;
        EXPECT_EQ(matrix.rows[i].failed, expected[i].failed) << expected[i].id;
        EXPECT_EQ(matrix.rows[i].listed, expected[i].listed) << expected[i].id;
    }
    // A script naming no requirement is listed as untraced instead of filling a row.
    EXPECT_EQ(matrix.untraced, std::vector<std::string>{"s/none.zelk"});
    EXPECT_EQ(
        traceWarnings(matrix),
        (std::vector<std::string>{"reqs.csv: requirement 'A-3' is named by no script of this run",
                                  "s/f.zelk: names requirement 'Z-9', which reqs.csv lacks"}));
    // Every script passing: verified.
    const std::vector<ScriptResult> passing = {resultOf("s/p.zelk", {"A-1"}, true)};
    input.results = passing;
    EXPECT_EQ(buildTrace(&list, input).rows[0].status, TraceStatus::Verified);
    // Without a list, the rows are the IDs the scripts name, and nothing is warned of.
    const TraceMatrix unlisted = buildTrace(nullptr, input);
    ASSERT_EQ(unlisted.rows.size(), 1U);
    EXPECT_TRUE(unlisted.rows[0].listed);
    EXPECT_TRUE(traceWarnings(unlisted).empty());
}

// Each requirement is credited with the faults killed by a script that names it.
TEST(TraceTest, EachRequirementCountsTheFaultsItsScriptsKilled) {
    RequirementList list;
    list.path = "reqs.csv";
    list.items = {{"A-1", "One", "", 2}, {"A-2", "Two", "", 3}};
    const std::vector<ScriptResult> results = {resultOf("s/p.zelk", {"A-1"}, true),
                                               resultOf("s/q.zelk", {"A-2"}, true)};
    std::vector<FaultResult> faults(5);
    faults[0].status = FaultStatus::Killed;
    faults[0].killedBy = "s/p.zelk";
    faults[1].status = FaultStatus::Killed;
    faults[1].killedBy = "s/p.zelk";
    faults[2].status = FaultStatus::Killed;
    faults[2].killedBy = "s/q.zelk";
    faults[3].status = FaultStatus::Survived;
    faults[3].reachedBy = {"s/p.zelk"};
    faults[4].status = FaultStatus::Equivalent;
    ReportInput input;
    input.results = results;
    input.faults = &faults;
    const TraceMatrix matrix = buildTrace(&list, input);
    ASSERT_TRUE(matrix.withFaults);
    // Five faults minus the equivalent one gives 4. The survived fault counts in the total but
    // credits no row, even though s/p.zelk reached it.
    EXPECT_EQ(matrix.faults, 4U);  // the equivalent one is no fault a suite could catch
    // A-1's script s/p.zelk killed faults 0 and 1, giving 2; A-2's script s/q.zelk killed fault 2,
    // giving 1.
    EXPECT_EQ(matrix.rows[0].faultsKilled, 2U);
    EXPECT_EQ(matrix.rows[1].faultsKilled, 1U);
    // Scripts that failed without a fault: no analysis, so no column.
    input.failing = {{"s/q.zelk", "failed"}};
    EXPECT_FALSE(buildTrace(&list, input).withFaults);
}

TEST(TraceTest, TheFormatsCarryEveryRowAndEscapeWhatTheyMust) {
    RequirementList list;
    list.path = "reqs.csv";
    list.items = {{"A-1", "Pipes | and \"quotes\", <b>", "", 2}, {"A-2", "Never", "", 3}};
    const std::vector<ScriptResult> results = {resultOf("s/a, b.zelk", {"A-1"}, false),
                                               resultOf("s/plain.zelk", {}, true)};
    ReportInput input;
    input.results = results;
    const TraceMatrix matrix = buildTrace(&list, input);
    std::ostringstream csv;
    writeTraceCsv(csv, matrix);
    // Every CSV field is quoted, with quotes inside doubled and rows ending in CRLF. A path
    // containing a comma stays one field. An untraced script becomes a row with an empty ID and
    // title and the status `names no requirement`.
    EXPECT_EQ(csv.str(),
              "id,title,status,scripts,failed\r\n"
              "\"A-1\",\"Pipes | and \"\"quotes\"\", <b>\",\"failed\",\"s/a, b.zelk\",\"s/a, "
              "b.zelk\"\r\n"
              "\"A-2\",\"Never\",\"untested\",\"\",\"\"\r\n"
              "\"\",\"\",\"names no requirement\",\"s/plain.zelk\",\"\"\r\n");
    std::ostringstream markdown;
    writeTraceMarkdown(markdown, matrix);
    // Markdown escapes the pipe with a backslash and `<` as `&lt;` but keeps `>`. The status cell
    // names the failing scripts.
    EXPECT_NE(
        markdown.str().find("| A-1 | Pipes \\| and \"quotes\", &lt;b> | failed: s/a, b.zelk |"),
        std::string::npos)
        << markdown.str();
    EXPECT_NE(markdown.str().find("2 requirements from `reqs.csv`: 0 verified, 1 failed, 1 "
                                  "untested."),
              std::string::npos);
    EXPECT_NE(markdown.str().find("- s/plain.zelk\n"), std::string::npos);
    std::ostringstream html;
    writeTraceHtml(html, matrix);
    // HTML escapes the quotes, `<` and `>`. The status cell has a class named after the status,
    // and no `<script` appears anywhere in the page.
    EXPECT_NE(html.str().find("<td>Pipes | and &quot;quotes&quot;, &lt;b&gt;</td>"),
              std::string::npos)
        << html.str();
    EXPECT_NE(html.str().find("<td class=\"untested\">untested</td>"), std::string::npos);
    EXPECT_EQ(html.str().find("<script"), std::string::npos);
    // The format follows the file extension; an extension it does not know gives `nullopt`.
    EXPECT_EQ(traceFormatOf("m.html"), TraceFormat::Html);
    EXPECT_EQ(traceFormatOf("m.htm"), TraceFormat::Html);
    EXPECT_EQ(traceFormatOf("m.md"), TraceFormat::Markdown);
    EXPECT_EQ(traceFormatOf("m.csv"), TraceFormat::Csv);
    EXPECT_EQ(traceFormatOf("m.txt"), std::nullopt);
}

// Writes one `requirement` property per ID, then one `tag` property, in the order read, with `&`
// escaped in the value. A script naming nothing gets a self-closing testcase without a
// `properties` element, and its time is zero because these results carry no duration.
TEST(TraceTest, JunitCarriesEachRequirementAsAProperty) {
    std::vector<ScriptResult> results = {resultOf("s/a.zelk", {"PWR-1", "A&B"}, true),
                                         resultOf("s/b.zelk", {}, true)};
    results[0].tags.tags = {"smoke"};
    ReportInput input;
    input.results = results;
    std::ostringstream xml;
    writeJunit(xml, input);
    EXPECT_NE(xml.str().find("      <properties>\n"
                             "        <property name=\"requirement\" value=\"PWR-1\"/>\n"
                             "        <property name=\"requirement\" value=\"A&amp;B\"/>\n"
                             "        <property name=\"tag\" value=\"smoke\"/>\n"
                             "      </properties>\n"
                             "    </testcase>\n"),
              std::string::npos)
        << xml.str();
    EXPECT_NE(xml.str().find("name=\"s/b.zelk\" file=\"s/b.zelk\" time=\"0.000000\"/>"),
              std::string::npos);
}

// Compares against fixed digests for "abc" and the empty string. It then checks that hashing a
// 200000-byte file gives the same digest as hashing that text in memory.
TEST(EvidenceTest, Sha256IsTheStandardOne) {
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const fs::path file = fs::temp_directory_path() / ("zelk-sha-" + std::to_string(::getpid()));
    std::ofstream(file) << std::string(200000, 'a');  // more than one block
    EXPECT_EQ(*sha256OfFile(file.string()), sha256Hex(std::string(200000, 'a')));
    fs::remove(file);
}

}  // namespace
}  // namespace zelk::suite
