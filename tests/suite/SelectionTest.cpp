/*
 * Tests how scripts are chosen for a run. It covers path keys that identify a file however it is
 * spelled, and the last-failed record being written, read back and matched against discovered
 * scripts. It also covers the counts behind an empty selection, the expected-failure marker and
 * its lookalikes, temporary file names, and JUnit class names. The fixture gives each test its own
 * temporary folder as the current directory, with a symlink to one subfolder, so that relative,
 * absolute, dotted and linked spellings can all be tried, and it restores the former directory
 * afterwards.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "reports/Reports.hpp"
#include "run/AtomicFile.hpp"
#include "run/Discovery.hpp"
#include "run/Runner.hpp"
#include "run/Selection.hpp"

#include <gtest/gtest.h>

namespace zelk::suite {
namespace {

namespace fs = std::filesystem;

// A folder of its own, made the current one: the keys and the record are about spellings of
// paths relative to it.
class SelectionTest : public ::testing::Test {
protected:
    // The folder name joins the process ID and the test name, so concurrent processes and tests
    // don't share a folder; remove_all clears anything left under the same name.
    void SetUp() override {
        before_ = fs::current_path();
        root_ = fs::temp_directory_path() /
                ("zelk-selection-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "s" / "deep");
        // "link" points at "s", so "link/f.zelk" reaches the same file as "s/f.zelk".
        fs::create_directory_symlink(root_ / "s", root_ / "link");
        fs::current_path(root_);
        std::ofstream("s/f.zelk") << "power\n";
        std::ofstream("s/deep/g.zelk") << "power\n";
        // The canonical root can differ from root_ when the temporary directory itself sits behind
        // a symlink. Keys are compared against this resolved form.
        resolved_ = fs::canonical(root_).string();
    }
    // The current directory is moved back first, because the folder about to be removed is the
    // current one.
    void TearDown() override {
        fs::current_path(before_);
        fs::remove_all(root_);
    }

    fs::path before_;
    fs::path root_;
    std::string resolved_;
};

// For an existing file, dots, doubled slashes, "..", the symlink and absolute spellings all come
// down to one canonical key. A missing file or folder is still made absolute against the resolved
// current folder, and "/x.zelk" is kept as it is.
TEST_F(SelectionTest, EverySpellingOfAFileHasOneKey) {
    PathKeys keys;
    const std::string key = resolved_ + "/s/f.zelk";
    for (const std::string& spelling : std::vector<std::string>{
             "s/f.zelk", "./s/f.zelk", "s/./f.zelk", "s/deep/../f.zelk", "link/f.zelk",
             root_.string() + "/s/f.zelk", root_.string() + "//s//f.zelk"}) {
        EXPECT_EQ(keys.keyOf(spelling), key) << spelling;
    }
    EXPECT_EQ(keys.keyOf("f.zelk"), resolved_ + "/f.zelk");            // in the current folder
    EXPECT_EQ(keys.keyOf("gone/x.zelk"), resolved_ + "/gone/x.zelk");  // a folder not there
    EXPECT_EQ(keys.keyOf("/x.zelk"), "/x.zelk");
}

TEST_F(SelectionTest, TheRecordMatchesAnySpellingAndSaysWhenItNamesNone) {
    ScriptResult failed;
    failed.path = "./s/f.zelk";
    failed.verdict.fail(Verdict::Cause::WrongResult, "expected RESULT PASS, got RESULT FAIL");
    ScriptResult passed;
    passed.path = "s/deep/g.zelk";
    // Only the failed script goes into the record, and it is stored under its key, not under the
    // "./s/f.zelk" spelling it was given.
    ASSERT_TRUE(writeLastFailed(".cache", nextLastFailed({}, {failed, passed}, {})));
    const Result<LastFailed> record = readLastFailed(".cache");
    ASSERT_TRUE(record && record->found);
    EXPECT_EQ(record->paths, std::set<std::string>{resolved_ + "/s/f.zelk"});

    for (const std::string& argument :
         std::vector<std::string>{"s", "./s", root_.string() + "/s", "link"}) {
        // Every spelling of the folder, including the symlink, must select the one recorded
        // failure with no warning.
        const Result<Selection> chosen =
            selectScripts(discoverScripts({argument}), {{}, {}, &*record, 1, 1, {}, {}});
        ASSERT_EQ(chosen->scripts.size(), 1U) << argument;
        EXPECT_TRUE(chosen->scripts[0].path.ends_with("f.zelk")) << argument;
        EXPECT_TRUE(chosen.warnings().empty()) << argument;
    }
    // A selection the record does not name: all of it runs, and the user is told.
    const Result<Selection> other =
        selectScripts(discoverScripts({"s/deep"}), {{}, {}, &*record, 1, 1, {}, {}});
    EXPECT_EQ(other->scripts.size(), 1U);
    ASSERT_EQ(other.warnings().size(), 1U);
    EXPECT_EQ(other.warnings()[0],
              "the record of the last run names none of these scripts: all 1 run");
}

// An entry written as a relative path is resolved against the current folder, so it still matches
// scripts that were discovered by absolute path.
TEST_F(SelectionTest, ARecordOfRelativePathsFromBeforeStillMatches) {
    fs::create_directory(".cache");
    std::ofstream(".cache/last-failed") << "[\"s/f.zelk\"]\n";
    const Result<LastFailed> record = readLastFailed(".cache");
    ASSERT_TRUE(record && record->found);
    const Result<Selection> chosen =
        selectScripts(discoverScripts({root_.string() + "/s"}), {{}, {}, &*record, 1, 1, {}, {}});
    ASSERT_EQ(chosen->scripts.size(), 1U);
    EXPECT_TRUE(chosen->scripts[0].path.ends_with("/s/f.zelk"));
}

// found counts the scripts discovered, and beforeShard counts those left after filtering but
// before sharding. It is 0 when the pattern matches nothing, and 2 when sharding alone empties the
// selection, as with the two scripts and shard 3 of 4.
TEST_F(SelectionTest, TheCountsBehindAnEmptySelection) {
    const Discovery found = discoverScripts({"s"});
    const Result<Selection> none = selectScripts(found, {{"nomatch"}, {}, nullptr, 1, 1, {}, {}});
    EXPECT_TRUE(none->scripts.empty());
    EXPECT_EQ(none->found, 2U);
    EXPECT_EQ(none->beforeShard, 0U);
    const Result<Selection> shard = selectScripts(found, {{}, {}, nullptr, 3, 4, {}, {}});
    EXPECT_TRUE(shard->scripts.empty());
    EXPECT_EQ(shard->beforeShard, 2U);
}

// A first line that looks like the expected-failure marker is told apart from the marker and
// from every other line.
TEST(MarkerTest, LookalikesAreWarnedOfAndTheMarkerIsNot) {
    const std::string lookalikes[] = {"#Expected result: FAIL",
                                      "# expected result: fail",
                                      "\xEF\xBB\xBF# Expected result: FAIL",
                                      "#  Expected  Result :  FAIL",
                                      "# EXPECTED RESULT: FAIL\r",
                                      "\t# Expected result: FAIL",
                                      "# Expected result:FAIL and more"};
    for (const std::string& line : lookalikes) {
        EXPECT_FALSE(expectsFailure(line)) << line;
        // The warning is produced from a whole script text, whose first line is the lookalike, and
        // it quotes the exact marker.
        const std::string warning = markerLookalike(line + "\npower\n");
        EXPECT_NE(warning.find("\"# Expected result: FAIL\""), std::string::npos) << line;
    }
    // None of these warns: the exact marker, a marker followed by a comma and more text, other
    // results, fragments, and unrelated or empty lines.
    const std::string others[] = {"# Expected result: FAIL",
                                  "# Expected result: FAIL, twice",
                                  "# Expected result: PASS",
                                  "# Expected",
                                  "power",
                                  "",
                                  "# expected result",
                                  "## Expected result: FAI"};
    for (const std::string& line : others) {
        EXPECT_EQ(markerLookalike(line), "") << line;
    }
}

// A temporary file's name tells its process, in both forms, and nothing else is taken for
// one.
TEST(TemporaryNameTest, NamesOfTemporaryFiles) {
    struct Case {
        std::string name;
        std::string file;  // empty: not a temporary file
        long pid;
        bool tagged;
    };
    // The form is a dot, the file name, an optional zelk_suite tag, a PID and a counter, then
    // ".tmp". The file name may hold dots, so ".big.out.4321.0.tmp" gives big.out with PID 4321,
    // untagged. A PID of 0, letters, an empty counter, a missing leading dot, another extension,
    // an empty name or an 11-digit PID all mean the name is not taken for a temporary file.
    const Case cases[] = {
        {".x.out.zelk_suite.1234.0.tmp", "x.out", 1234, true},
        {".j.xml.zelk_suite.7.12.tmp", "j.xml", 7, true},
        {".big.out.4321.0.tmp", "big.out", 4321, false},
        {".notes.2024.12.tmp", "notes", 2024, false},
        {"..zelk_suite.1.2.tmp", "", 0, false},  // a tag and no name
        {".x.out.zelk_suite.0.1.tmp", "", 0, false},
        {".x.out.12a.0.tmp", "", 0, false},
        {".x.out.12..tmp", "", 0, false},
        {"x.out.1.2.tmp", "", 0, false},
        {".x.out.1.2.txt", "", 0, false},
        {".x.out.12345678901.2.tmp", "", 0, false},  // a number too long for a PID
    };
    for (const Case& c : cases) {
        const std::optional<TemporaryName> name = temporaryName(c.name);
        if (c.file.empty()) {
            EXPECT_FALSE(name) << c.name;
            continue;
        }
        ASSERT_TRUE(name) << c.name;
        EXPECT_EQ(name->name, c.file) << c.name;
        EXPECT_EQ(name->pid, c.pid) << c.name;
        EXPECT_EQ(name->tagged, c.tagged) << c.name;
    }
}

// The class name is the script's folders joined by dots, after dropping ".", empty segments and
// leading "..", and after resolving "a/..". A script in the current folder takes that folder's own
// name.
TEST(JunitClassNameTest, TheFolderAsAReaderNamesIt) {
    const std::string here = fs::current_path().filename().string();
    struct Case {
        std::string path;
        std::string name;
    };
    const Case cases[] = {
        {"system_tests/tc/x.zelk", "system_tests.tc"},
        {"./system_tests/tc/x.zelk", "system_tests.tc"},
        {"../suite2/x.zelk", "suite2"},
        {"../../a/./b/x.zelk", "a.b"},
        {"a/../b/x.zelk", "b"},
        {"/abs/path/x.zelk", "abs.path"},
        {"x.zelk", here},
        {"./x.zelk", here},
        {"a//b/x.zelk", "a.b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(junitClassName(c.path), c.name) << c.path;
    }
}

}  // namespace
}  // namespace zelk::suite
