/*
 * Runs the script runner and the suite driver end to end: single scripts through runScriptText and
 * runScriptStream, discovery from files and directories, sharding, and runSuite with its jobs,
 * progress, problem bounds, fail-fast, transcripts and snapshot modes. It also checks the JUnit
 * report and the --generate folder check. The SuiteTest fixture gives each test a fresh folder in
 * the system temp directory. SetUp creates that folder, TearDown removes it, and write() places
 * files inside it. Most tests discover scripts with discoverScripts, pass the entries to runSuite,
 * and then inspect the ScriptResult list, which must follow the order of the entries.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "LineReader.hpp"
#include "generate/Output.hpp"
#include "reports/Reports.hpp"
#include "run/Discovery.hpp"
#include "run/Pool.hpp"
#include "run/Runner.hpp"
#include "run/Selection.hpp"

#include <gtest/gtest.h>

namespace zelk::suite {
namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, removed afterwards.
class SuiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the random seed and the test name, so two tests never share a
        // folder.
        root_ = fs::temp_directory_path() /
                ("zelk-suite-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything a previous run of the same test left under that name.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Creates any missing parent folders and writes the text in binary mode, so the file holds
    // exactly these bytes. Returns the full path for use as a script argument.
    std::string write(const std::string& relative, const std::string& text) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    fs::path root_;
};

// Returns only the Snapshot part of the verdict's reason, so snapshot tests can compare it without
// the other causes.
std::string snapshotReason(const ScriptResult& result) {
    return std::string(result.verdict.reason(Verdict::Cause::Snapshot));
}

// Runs the text as a script named s.zelk with transcript name s. The false matches the simulated
// run; the real-time test passes true. With nullptr as the last argument, no transcript text is
// returned.
ScriptResult runText(const std::string& text) {
    return runScriptText({"s.zelk", "s"}, text, false, nullptr, nullptr);
}

// Across these cases, passed() holds exactly when resultPass differs from expectFailure. For
// example, a script marked FAIL whose expect fails gives false, true, and so passes.
TEST_F(SuiteTest, VerdictIsPassWhenTheResultIsTheExpectedOne) {
    struct Case {
        const char* script;
        bool expectFailure;
        bool resultPass;
        bool passed;
    };
    // An empty script has nothing to fail, so its result passes.
    const Case cases[] = {
        {"power\nexpect power on\n", false, true, true},
        {"power\nexpect power off\n", false, false, false},
        {"# Expected result: FAIL\npower\nexpect power off\n", true, false, true},
        {"# Expected result: FAIL\npower\nexpect power on\n", true, true, false},
        {"# Expected result: FAIL, with a reason\nbogus\n", true, false, true},
        // Only the first line carries the marker, exactly as written.
        {"\n# Expected result: FAIL\nbogus\n", false, false, false},
        {"#Expected result: FAIL\nbogus\n", false, false, false},
        {"# expected result: fail\nbogus\n", false, false, false},
        {"", false, true, true},
    };
    for (const Case& c : cases) {
        const ScriptResult r = runText(c.script);
        EXPECT_EQ(r.expectFailure, c.expectFailure) << c.script;
        EXPECT_EQ(r.resultPass, c.resultPass) << c.script;
        EXPECT_EQ(r.passed(), c.passed) << c.script;
    }
}

TEST_F(SuiteTest, ProblemsAreTheErrorAndExpectFailLinesWithTheirLineNumbers) {
    const ScriptResult r = runText(
        "# a comment\npower\njump\nexpect mode NormalMode\nbattery x\n"
        "# ERROR line=99 in a comment is echoed, not reported\n");
    ASSERT_EQ(r.problems.size(), 3U);
    EXPECT_EQ(r.problems[0].line, 3);
    EXPECT_EQ(r.problems[0].text, "ERROR line=3 unknown command: jump");
    EXPECT_EQ(r.problems[1].line, 4);
    EXPECT_EQ(r.problems[1].text,
              "EXPECT_FAIL line=4 field=mode expected=NormalMode actual=StandbyMode");
    EXPECT_EQ(r.problems[2].line, 5);
}

// Directory arguments are searched recursively. Only *.zelk entries that are regular files become
// scripts, and they come out sorted by path.
TEST_F(SuiteTest, DiscoverySortsRecursesAndNamesTranscripts) {
    write("b/two.zelk", "");
    write("a/one.zelk", "");
    write("a/deep/three.zelk", "");
    write("a/notes.txt", "");
    fs::create_directories(root_ / "a" / "folder.zelk");  // a directory, not a script
    const std::string direct = write("single.zelk", "");

    // The direct script is named twice, but it appears once in the result.
    const Discovery found = discoverScripts({direct, root_.string(), direct});
    std::vector<std::string> paths;
    std::vector<std::string> names;
    for (const ScriptEntry& entry : found.scripts) {
        paths.push_back(fs::path(entry.path).lexically_relative(root_).generic_string());
        names.push_back(entry.transcriptName);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"a/deep/three.zelk", "a/one.zelk", "b/two.zelk",
                                               "single.zelk"}));
    // Relative to the directory argument; a script named directly keeps its file name.
    EXPECT_EQ(names, (std::vector<std::string>{"a/deep/three", "a/one", "b/two", "single"}));
    EXPECT_TRUE(found.errors.empty());
}

// Joining shards 1 to count, in order, must give back the original list exactly. This shows the
// shards are contiguous, disjoint and ordered. With count 13 and ten scripts, at least three
// shards are empty.
TEST_F(SuiteTest, ShardsAreDisjointAndTogetherTheWholeSuite) {
    std::vector<ScriptEntry> scripts;
    scripts.reserve(10);
    for (int i = 0; i < 10; ++i) {
        scripts.push_back({"s" + std::to_string(i), ""});
    }
    for (std::size_t count : {1U, 3U, 4U, 10U, 13U}) {
        std::vector<std::string> all;
        for (std::size_t index = 1; index <= count; ++index) {
            for (const ScriptEntry& e : shard(scripts, index, count)) {
                all.push_back(e.path);
            }
        }
        std::vector<std::string> expected;
        expected.reserve(scripts.size());
        for (const ScriptEntry& e : scripts) {
            expected.push_back(e.path);
        }
        EXPECT_EQ(all, expected) << count << " shards";
    }
}

// A hostile suite: a script that cannot be opened, thousands of scripts, and one with
// 100,000 dust lines and a long wait. Every script gets a result, in order.
TEST_F(SuiteTest, HostileSuiteGetsClearReportsAndLosesNothing) {
    // Even-numbered scripts pass and odd-numbered ones fail. Counting the heavy script as a pass,
    // Many / 2 + 1 = 1501 pass.
    constexpr int Many = 3000;
    for (int i = 0; i < Many; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/s%05d.zelk", i);
        write(name, i % 2 == 0 ? "power\nexpect mode StandbyMode\n" : "power\nexpect power off\n");
    }
    std::string heavy = "power\nstart\n";
    for (int i = 0; i < 100000; ++i) {
        heavy += "dust\n";
    }
    // The longest wait the script can ask for, followed by an expect that must still hold
    // afterwards.
    heavy += "wait 2147483647\nexpect mode NormalMode\n";
    const std::string heavyPath = write("heavy.zelk", heavy);
    fs::create_symlink(root_ / "nowhere", root_ / "dangling.zelk");
    const std::string missing = (root_ / "missing.zelk").string();

    // The dangling link found in the folder is a discovery error and gets no entry. The missing
    // file, named directly, stays an entry and fails when opened. So the list holds 3000 + heavy +
    // missing = Many + 2 entries.
    const Discovery found = discoverScripts({root_.string(), missing});
    ASSERT_EQ(found.scripts.size(), static_cast<std::size_t>(Many + 2));
    ASSERT_EQ(found.errors.size(), 1U);
    EXPECT_EQ(found.errors[0].reason, "not a script: a dangling link");
    SuiteOptions options;
    options.jobs = 4;
    options.coverage = true;
    // Four workers with coverage on. Results must still come back in discovery order, and the
    // coverage counts must be the sum over all scripts.
    const SuiteRun run = runSuite(found.scripts, options);
    const std::vector<ScriptResult>& results = run.results;
    ASSERT_EQ(results.size(), found.scripts.size());

    int passed = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const ScriptResult& r = results[i];
        // Results are compared index by index with the entries, so any reordering caused by the
        // workers shows up here.
        EXPECT_EQ(r.path, found.scripts[i].path) << "results out of order";
        if (r.path == heavyPath) {
            EXPECT_TRUE(r.passed());
        } else if (r.path == missing) {
            EXPECT_FALSE(r.opened) << r.path;
            EXPECT_FALSE(r.passed()) << r.path;
            EXPECT_EQ(r.verdict.reason(Verdict::Cause::NotOpened),
                      "cannot open script file: No such file or directory")
                << r.path;
        }
        passed += r.passed() ? 1 : 0;
    }
    EXPECT_EQ(passed, Many / 2 + 1);
    // Every dust after the first found the cleaner boosting; each script pressed power once.
    EXPECT_EQ(run.coverage.pairs[State::at(6)][Event::Dust].hits, 99999U);
    EXPECT_EQ(run.coverage.pairs[State::at(0)][Event::Power].hits,
              static_cast<std::uint64_t>(Many + 1));
}

// The transcript goes to transcriptDir plus the transcript name plus .out. The name is relative to
// the d argument, so the file is out/sub/x.out. It starts with a banner that holds the script path
// and ends with the verdict line.
TEST_F(SuiteTest, TranscriptsAreWrittenUnderTheirNames) {
    write("d/sub/x.zelk", "power\n");
    SuiteOptions options;
    options.transcriptDir = (root_ / "out").string();
    const Discovery found = discoverScripts({(root_ / "d").string()});
    const std::vector<ScriptResult> results = runSuite(found.scripts, options).results;
    ASSERT_EQ(results.size(), 1U);
    EXPECT_TRUE(results[0].passed());
    std::ifstream in(root_ / "out" / "sub" / "x.out");
    std::ostringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    EXPECT_EQ(text.rfind("ZELK Simulator CLI script=" + found.scripts[0].path + "\n", 0), 0U)
        << text;
    EXPECT_TRUE(text.ends_with("RESULT PASS\n")) << text;
}

// A plain file named blocker stands where a folder is needed, so the transcript cannot be written.
// The script's own result still passes, but the script fails with a reason that names the path.
TEST_F(SuiteTest, TranscriptThatCannotBeWrittenFailsTheScript) {
    const std::string script = write("ok.zelk", "power\n");
    write("blocker", "a file where a folder should be");
    SuiteOptions options;
    options.transcriptDir = (root_ / "blocker" / "out").string();
    const std::vector<ScriptResult> results = runSuite({{script, "ok"}}, options).results;
    ASSERT_EQ(results.size(), 1U);
    EXPECT_TRUE(results[0].resultPass);
    EXPECT_FALSE(results[0].passed()) << "a lost transcript must not pass silently";
    EXPECT_NE(results[0].verdict.reason(Verdict::Cause::Transcript).find("blocker"),
              std::string::npos)
        << results[0].verdict.summary();
}

TEST_F(SuiteTest, ProgressIsReportedOncePerScriptWithARisingCount) {
    std::vector<ScriptEntry> scripts;
    scripts.reserve(20);
    for (int i = 0; i < 20; ++i) {
        scripts.push_back({write("p" + std::to_string(i) + ".zelk", "power\n"), ""});
    }
    std::vector<std::size_t> seen;
    SuiteOptions options;
    options.jobs = 3;
    // However the three workers finish, done must rise by one on each call, from 1 to 20.
    options.progress = [&](std::size_t done, std::size_t total, const ScriptResult& result) {
        EXPECT_EQ(total, scripts.size());
        EXPECT_TRUE(result.passed()) << result.path;
        seen.push_back(done);
    };
    runSuite(scripts, options);
    ASSERT_EQ(seen.size(), scripts.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], i + 1);
    }
}

// A script with many problems keeps only the first few, and counts the rest; the report and
// the JUnit failure show the same.
TEST_F(SuiteTest, ProblemLinesAreBoundedAndTheRestCounted) {
    std::string script;
    for (int i = 0; i < 10; ++i) {
        script += "jump\n";
    }
    const std::string path = write("many.zelk", script);
    SuiteOptions options;
    options.maxProblems = 3;
    const SuiteRun run = runSuite({{path, "many"}}, options);
    ASSERT_EQ(run.results.size(), 1U);
    const ScriptResult& r = run.results[0];
    ASSERT_EQ(r.problems.size(), 3U);
    EXPECT_EQ(r.problems[2].line, 3U);
    EXPECT_EQ(r.moreProblems, 7U);
    EXPECT_TRUE(problemLines(r).ends_with(path + ":3: ERROR line=3 unknown command: jump\n"
                                                 "... and 7 more\n"))
        << problemLines(r);
    std::ostringstream junit;
    ReportInput input;
    input.results = run.results;
    input.failed = 1;
    writeJunit(junit, input);
    EXPECT_NE(junit.str().find("... and 7 more"), std::string::npos) << junit.str();
    EXPECT_EQ(junit.str().find("line=4"), std::string::npos) << junit.str();

    // With a bound of 0, no problem text is kept and all ten are counted.
    options.maxProblems = 0;
    const ScriptResult none = runSuite({{path, "many"}}, options).results[0];
    EXPECT_TRUE(none.problems.empty());
    EXPECT_EQ(none.moreProblems, 10U);
}

// A FIFO named as an argument is a script: it is read as it is written, to its end.
TEST_F(SuiteTest, NamedFifoRunsAsAScript) {
    const std::string fifo = (root_ / "piped.zelk").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&fifo] {
        std::ofstream out(fifo, std::ios::binary);
        out << "power\n" << std::flush;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        out << "expect power on\njump\n";
    });
    const Discovery found = discoverScripts({fifo});
    ASSERT_EQ(found.scripts.size(), 1U);
    const ScriptResult r = runSuite(found.scripts, SuiteOptions{}).results[0];
    // Joined only after the run, because opening the FIFO for reading is what lets the writer's
    // open finish.
    writer.join();
    EXPECT_TRUE(r.opened);
    EXPECT_FALSE(r.passed());
    ASSERT_EQ(r.problems.size(), 1U);
    EXPECT_EQ(r.problems[0].text, "ERROR line=3 unknown command: jump");
}

// A directory's *.zelk that is not a regular file is never opened, and is reported.
TEST_F(SuiteTest, DirectoryEntriesThatAreNoScriptsAreReportedNotOpened) {
    // A FIFO, a link to a character device and a dangling link are reported as errors and never
    // opened. A link to a regular script is still a script.
    write("d/ok.zelk", "power\n");
    ASSERT_EQ(::mkfifo((root_ / "d" / "fifo.zelk").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", root_ / "d" / "null.zelk");
    fs::create_symlink(root_ / "d" / "ok.zelk", root_ / "d" / "link.zelk");
    fs::create_symlink(root_ / "gone", root_ / "d" / "dangling.zelk");
    const Discovery found = discoverScripts({(root_ / "d").string()});
    std::vector<std::string> scripts;
    for (const ScriptEntry& entry : found.scripts) {
        scripts.push_back(fs::path(entry.path).filename().string());
    }
    EXPECT_EQ(scripts, (std::vector<std::string>{"link.zelk", "ok.zelk"}));
    std::vector<std::string> errors;
    for (const DiscoveryError& error : found.errors) {
        errors.push_back(fs::path(error.path).filename().string() + ": " + error.reason);
    }
    EXPECT_EQ(errors, (std::vector<std::string>{"dangling.zelk: not a script: a dangling link",
                                                "fifo.zelk: not a script: a FIFO",
                                                "null.zelk: not a script: a character device"}));
}

// A script with a line longer than the runner's bound fails with that reason, even one that
// is expected to fail.
TEST_F(SuiteTest, ALineTooLongFailsTheScriptWithItsReason) {
    const std::string path =
        write("long.zelk", "# Expected result: FAIL\npower\n" +
                               std::string(sim::LineReader::MaxLineSize + 1, 'x') + "\n");
    const ScriptResult r = runSuite({{path, "long"}}, SuiteOptions{}).results[0];
    EXPECT_FALSE(r.passed());
    EXPECT_EQ(r.verdict.reason(Verdict::Cause::NotRunToEnd),
              "line 3 is longer than the longest line a script may have (16777216 bytes)");
    ASSERT_EQ(r.problems.size(), 1U);
    EXPECT_EQ(r.problems[0].text, "ERROR line=3 line too long");
    EXPECT_EQ(failureSummary(r), r.verdict.reason(Verdict::Cause::NotRunToEnd));
}

// ---- Snapshots

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every mode, from each starting point: no snapshot, the right one, a wrong one.
TEST_F(SuiteTest, SnapshotModes) {
    // The correct snapshot is the transcript of the same text. The wrong one swaps its last 12
    // bytes, "RESULT PASS\n", for "RESULT FAIL\n".
    const std::string script = write("d/s.zelk", "power\nexpect power on\n");
    const std::string snapshot = (root_ / "d" / "s.out").string();
    std::string right;
    runScriptText({"s.zelk", "s"}, "power\nexpect power on\n", false, nullptr, &right);
    const std::string wrong = right.substr(0, right.size() - 12) + "RESULT FAIL\n";
    enum Start { None, Right, Wrong };
    struct Case {
        SnapshotMode mode;
        Start start;
        bool passed;
        SnapshotStatus status;
        Start after;  // what the snapshot file holds afterwards
    };
    // Check and Require never write a snapshot. New writes only a missing one and leaves a wrong
    // one failing. All creates or replaces. Ignore neither reads nor writes.
    const Case cases[] = {
        {SnapshotMode::Check, None, true, SnapshotStatus::None, None},
        {SnapshotMode::Check, Right, true, SnapshotStatus::Matched, Right},
        {SnapshotMode::Check, Wrong, false, SnapshotStatus::Differs, Wrong},
        {SnapshotMode::Require, None, false, SnapshotStatus::Failed, None},
        {SnapshotMode::Require, Right, true, SnapshotStatus::Matched, Right},
        {SnapshotMode::New, None, true, SnapshotStatus::Written, Right},
        {SnapshotMode::New, Wrong, false, SnapshotStatus::Differs, Wrong},
        {SnapshotMode::All, None, true, SnapshotStatus::Written, Right},
        {SnapshotMode::All, Right, true, SnapshotStatus::Matched, Right},
        {SnapshotMode::All, Wrong, true, SnapshotStatus::Updated, Right},
        {SnapshotMode::Ignore, Wrong, true, SnapshotStatus::None, Wrong},
    };
    for (const Case& c : cases) {
        // Mode and start as numbers, so a failing row can be found in the table.
        const std::string name = std::to_string(static_cast<int>(c.mode)) + "/" +
                                 std::to_string(static_cast<int>(c.start));
        // Each row starts from its own state, whatever the row before left.
        fs::remove(snapshot);
        if (c.start != None) {
            std::ofstream(snapshot, std::ios::binary) << (c.start == Right ? right : wrong);
        }
        SuiteOptions options;
        options.snapshots = c.mode;
        const ScriptResult r =
            runSuite(discoverScripts({(root_ / "d").string()}).scripts, options).results.at(0);
        EXPECT_EQ(r.passed(), c.passed) << name;
        EXPECT_EQ(r.snapshot, c.status) << name;
        EXPECT_EQ(fs::exists(snapshot), c.after != None) << name;
        if (c.after != None) {
            EXPECT_EQ(readWhole(snapshot), c.after == Right ? right : wrong) << name;
        }
        if (c.status == SnapshotStatus::Differs) {
            EXPECT_EQ(r.verdict.reason(Verdict::Cause::Snapshot), "transcript differs from s.out")
                << name;
            EXPECT_EQ(failureSummary(r), "transcript differs from s.out") << name;
            ASSERT_GE(r.snapshotDiff.size(), 3U) << name;
            EXPECT_EQ(r.snapshotDiff[0], "--- s.out");
            EXPECT_NE(std::find(r.snapshotDiff.begin(), r.snapshotDiff.end(), "+RESULT PASS"),
                      r.snapshotDiff.end())
                << name;
        }
        if (c.status == SnapshotStatus::Failed) {
            EXPECT_EQ(r.verdict.reason(Verdict::Cause::Snapshot), "no snapshot s.out") << name;
        }
        // The folder holds s.zelk and, when one is kept, s.out. Any other entry is a temporary
        // file that was left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "d"), fs::directory_iterator()),
                  c.after != None ? 2 : 1)
            << name << ": a temporary file was left behind";
    }
}

// A snapshot names the script by its file name: however the path is spelled, and from
// whichever folder the suite runs, it matches.
TEST_F(SuiteTest, SnapshotsDoNotDependOnThePathsSpelling) {
    write("d/s.zelk", "power\n");
    // From here on, write names these options and not the fixture's write().
    SuiteOptions write;
    write.snapshots = SnapshotMode::New;
    ASSERT_EQ(
        runSuite(discoverScripts({(root_ / "d").string()}).scripts, write).results.at(0).snapshot,
        SnapshotStatus::Written);
    // The banner holds only the script's file name, so the snapshot does not depend on where the
    // script was found.
    EXPECT_TRUE(readWhole(root_ / "d" / "s.out").starts_with("ZELK Simulator CLI script=s.zelk\n"));
    const fs::path before = fs::current_path();
    // Relative spellings resolve against root_, which becomes the working folder until it is
    // restored below.
    fs::current_path(root_);
    SuiteOptions require;
    require.snapshots = SnapshotMode::Require;
    for (const std::string& spelling : {(root_ / "d" / "s.zelk").string(), std::string("d/s.zelk"),
                                        std::string("./d//s.zelk"), std::string("d/../d/s.zelk")}) {
        const ScriptResult r = runSuite(discoverScripts({spelling}).scripts, require).results[0];
        EXPECT_EQ(r.snapshot, SnapshotStatus::Matched) << spelling;
        EXPECT_TRUE(r.passed()) << spelling;
    }
    fs::current_path(before);
}

// Snapshots that cannot be read or written fail their script with a clear message and are
// left as they were; the other scripts run.
TEST_F(SuiteTest, SnapshotsThatCannotBeReadOrWrittenFailClearly) {
    write("d/a_read_error.zelk", "power\n");
    // Reading through this link fails, so the read error must become the reason.
    fs::create_symlink("/proc/self/mem", root_ / "d" / "a_read_error.out");
    write("d/b_directory.zelk", "power\n");
    // A folder where the snapshot should be must be reported and left untouched, contents
    // included.
    fs::create_directories(root_ / "d" / "b_directory.out" / "inside");
    // Gives a 246-character snapshot name, c_ plus 240 plus .out. The script file itself is
    // written, but writing the snapshot fails with File name too long.
    const std::string longName(240, 'n');
    write("d/c_" + longName + ".zelk", "power\n");
    write("d/d_fine.zelk", "power\n");
    SuiteOptions options;
    options.snapshots = SnapshotMode::All;
    const std::vector<ScriptResult> results =
        runSuite(discoverScripts({(root_ / "d").string()}).scripts, options).results;
    // Results follow the sorted names a, b, c, d, so each index is one case.
    ASSERT_EQ(results.size(), 4U);
    EXPECT_EQ(results[0].snapshot, SnapshotStatus::Failed);
    EXPECT_TRUE(snapshotReason(results[0]).starts_with("cannot read snapshot a_read_error.out: "))
        << snapshotReason(results[0]);
    EXPECT_EQ(snapshotReason(results[1]), "snapshot b_directory.out is a directory");
    EXPECT_TRUE(fs::exists(root_ / "d" / "b_directory.out" / "inside"));
    EXPECT_EQ(snapshotReason(results[2]),
              "cannot write snapshot c_" + longName + ".out: File name too long");
    EXPECT_FALSE(results[0].passed() || results[1].passed() || results[2].passed());
    // The three failures do not stop the fine script from writing its snapshot.
    EXPECT_TRUE(results[3].passed());
    EXPECT_EQ(results[3].snapshot, SnapshotStatus::Written);
}

TEST_F(SuiteTest, ObsoleteSnapshotsAreFoundBesideNoScript) {
    write("d/kept.zelk", "power\n");
    write("d/kept.out", "");
    write("d/gone.out", "");
    write("d/sub/also_gone.out", "");
    // Only files with a non-empty stem count as snapshots.
    write("d/.out", "");  // a hidden file, not the snapshot of a script named ''
    const Discovery found = discoverScripts({(root_ / "d").string()});
    // Every .out under the folder with no script of the same stem beside it is listed, including
    // those in subfolders. kept.out is not listed.
    EXPECT_EQ(found.obsoleteSnapshots,
              (std::vector<std::string>{(root_ / "d" / "gone.out").string(),
                                        (root_ / "d" / "sub" / "also_gone.out").string()}));
}

// With fail-fast, no script starts after the first one that does not pass; the rest are
// skipped, in order.
TEST_F(SuiteTest, FailFastSkipsTheScriptsNotStarted) {
    for (int i = 0; i < 6; ++i) {
        // Only s2 fails. With the default jobs, s3 to s5 are never started.
        write("d/s" + std::to_string(i) + ".zelk", i == 2 ? "jump\n" : "power\n");
    }
    SuiteOptions options;
    options.failFast = true;
    const std::vector<ScriptResult> results =
        runSuite(discoverScripts({(root_ / "d").string()}).scripts, options).results;
    std::vector<int> kinds;  // 0 passed, 1 failed, 2 skipped
    kinds.reserve(results.size());
    for (const ScriptResult& r : results) {
        kinds.push_back(r.skipped ? 2 : r.passed() ? 0 : 1);
    }
    EXPECT_EQ(kinds, (std::vector<int>{0, 0, 1, 2, 2, 2}));
    std::ostringstream junit;
    ReportInput input;
    input.results = results;
    input.failed = 1;
    input.skipped = 3;
    writeJunit(junit, input);
    // The skipped count and a skipped element for each skipped script must reach the JUnit output.
    EXPECT_NE(junit.str().find("skipped=\"3\""), std::string::npos);
    EXPECT_NE(junit.str().find("<skipped message="), std::string::npos);
}

// With real time, a boost ends on the controller's own timer thread while wait sleeps.
TEST_F(SuiteTest, RealTimeRunUsesTheRealTimerAndSleeps) {
    const auto start = std::chrono::steady_clock::now();
    const ScriptResult r =
        runScriptText({"r.zelk", "r"},
                      "power\nstart\ndust\nwait 4500ms\nexpect mode BoostMode\nwait 1s\n"
                      "expect mode NormalMode\n",
                      true, nullptr, nullptr);
    // The two waits, 4.5 s and 1 s, must take at least 5.5 s of wall time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5500));
    EXPECT_TRUE(r.passed());
    // Any problem is reported with its text, so a failing real-time run says why.
    for (const Problem& p : r.problems) {
        ADD_FAILURE() << p.text;
    }
}

}  // namespace
}  // namespace zelk::suite

namespace zelk::suite {
namespace {

// A stream that gives its text, then fails to read further, as a disk error part way would.
class FailingSource : public std::streambuf {
public:
    // The get area covers the whole text, so reads get it all before underflow is reached.
    explicit FailingSource(std::string text) : text_(std::move(text)) {
        setg(text_.data(), text_.data(), text_.data() + text_.size());
    }

protected:
    // At the end of the text a read throws instead of returning end of file. std::istream catches
    // this and sets badbit, so the runner sees a failed read, not a clean end.
    int_type underflow() override { throw std::ios_base::failure("Input/output error"); }

private:
    std::string text_;
};

// The reason names the last line that could be read.
TEST(SuiteReadErrorTest, AReadErrorNamesTheLastLineRead) {
    // The number is the count of lines read before the failure. Blank and comment lines count, so
    // the second text gives 4, and an empty text gives 0.
    for (const auto& [text, line] : {std::pair<std::string, int>{"power\nstart\n", 2},
                                     {"power\n\n# note\ndust\n", 4},
                                     {"", 0}}) {
        FailingSource source(text);
        std::istream input(&source);
        std::ostringstream transcript;
        const ScriptResult r = runScriptStream({"r.zelk", "r"}, input, transcript, RunSettings{});
        EXPECT_FALSE(r.passed());
        EXPECT_EQ(r.verdict.reason(Verdict::Cause::NotRunToEnd),
                  "cannot read the script past line " + std::to_string(line))
            << text;
    }
}

// --generate's folder may be several levels deep, none of them there yet: the check climbs
// to the nearest folder that is, and refuses a file on the way.
TEST_F(SuiteTest, GenerateIntoAFolderSeveralLevelsDeepThatIsNotThereYet) {
    // None of a, b, c or d exists yet, and this is accepted.
    EXPECT_TRUE(checkGenerateDir((root_ / "a" / "b" / "c" / "d").string(), false));
    write("file", "not a folder");
    // The climb stops at the file and names it as the part that is not a directory.
    const Status refused = checkGenerateDir((root_ / "file" / "b" / "c").string(), false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.reason(), "cannot generate into " + (root_ / "file" / "b" / "c").string() +
                                    ": " + (root_ / "file").string() + " is not a directory");
    // Given false, a folder that already holds a script is refused; given true, it is accepted.
    write("full/x.zelk", "");
    EXPECT_FALSE(checkGenerateDir((root_ / "full").string(), false));
    EXPECT_TRUE(checkGenerateDir((root_ / "full").string(), true));
}

// The suite's time in JUnit is the sum of its scripts' times.
TEST(SuiteJunitTest, TheSuiteTimeIsTheSumOfItsScripts) {
    // 0.25 + 1.5 + 0.125 = 1.875, written with six decimals.
    std::vector<ScriptResult> results(3);
    const double times[] = {0.25, 1.5, 0.125};
    for (std::size_t i = 0; i < results.size(); ++i) {
        results[i].path = "t" + std::to_string(i) + ".zelk";
        results[i].time = std::chrono::duration<double>(times[i]);
    }
    ReportInput input;
    input.results = results;
    std::ostringstream junit;
    writeJunit(junit, input);
    const std::string xml = junit.str();
    EXPECT_NE(xml.find("<testsuites name=\"zelk_suite\" tests=\"3\" failures=\"0\" errors=\"0\" "
                       "time=\"1.875000\">"),
              std::string::npos)
        << xml;
    // The inner suite element carries the same total as the testsuites root.
    EXPECT_NE(xml.find("skipped=\"0\" time=\"1.875000\">"), std::string::npos) << xml;
}

}  // namespace
}  // namespace zelk::suite
