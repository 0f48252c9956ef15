/*
 * Checks that checkShardsWhole accepts a set of shard files only when it is every shard of one run
 * exactly once, and otherwise gives the fault as the Status reason. It also checks that shardText
 * and parseShard agree on the "index/count" form. A file with no ShardOf is accepted with a single
 * warning, because such a file cannot show that a shard is missing.
 */
#include <string>
#include <vector>

#include "run/Shards.hpp"

#include <gtest/gtest.h>

namespace zelk::suite {
namespace {

// The files given to a merge are every shard of one run, each once; the reason names them.
TEST(ShardsTest, AMergeTakesEveryShardOfOneRunOnce) {
    // Builds a ShardFile whose ShardOf is shard index of count, with index counted from 1, so each
    // case fits on one line.
    const auto file = [](std::string path, std::size_t index, std::size_t count) {
        return ShardFile{std::move(path), ShardOf{index, count}};
    };
    struct Case {
        std::vector<ShardFile> files;
        std::string reason;  // empty: whole
    };
    const std::vector<Case> cases = {
        {{file("a", 1, 1)}, ""},
        {{file("b", 2, 3), file("a", 1, 3), file("c", 3, 3)}, ""},
        {{file("a", 1, 3), file("c", 3, 3)}, "a shard is missing: shard 2 of 3"},
        {{file("a", 1, 4), file("d", 4, 4)}, "shards are missing: 2, 3 of 4"},
        {{file("a", 1, 2), file("b", 1, 2), file("c", 2, 2)}, "shard 1/2 is given twice: a and b"},
        {{file("a", 1, 2), file("b", 2, 3)},
         "a is shard 1/2 and b is shard 2/3: they are not shards of one run"},
        {{file("a", 1, 2), {"old", std::nullopt}},
         "a shard is missing: shard 2 of 2 (old does not say which it is)"},
    };
    for (const Case& c : cases) {
        const Status whole = checkShardsWhole(c.files);
        // A set must convert to true exactly when the case expects no reason. The reason is
        // streamed after the check, so a failing case names itself.
        EXPECT_EQ(static_cast<bool>(whole), c.reason.empty()) << c.reason;
        if (!whole) {
            EXPECT_EQ(whole.reason(), c.reason);
        }
    }
    // A file that does not say which shard it is: merged, with a warning.
    const Status unknown = checkShardsWhole({{"old", std::nullopt}});
    ASSERT_TRUE(static_cast<bool>(unknown));
    ASSERT_EQ(unknown.warnings().size(), 1U);
    EXPECT_EQ(unknown.warnings()[0],
              "old does not say which shard it holds (written by an older zelk_suite): a "
              "missing shard cannot be told");
}

TEST(ShardsTest, ShardsReadAsTheyAreWritten) {
    EXPECT_EQ(shardText({2, 3}), "2/3");
    ASSERT_TRUE(parseShard("2/3"));
    EXPECT_EQ(parseShard("2/3")->index, 2U);
    EXPECT_EQ(parseShard("2/3")->count, 3U);
    // Rejected inputs: empty, no slash, index 0, index above count, either side missing,
    // non-digits, trailing text and a sign. So index runs from 1 to count.
    for (const char* bad : {"", "2", "0/3", "4/3", "2/", "/3", "a/b", "2/3x", "-1/3"}) {
        EXPECT_FALSE(parseShard(bad)) << bad;
    }
}

}  // namespace
}  // namespace zelk::suite
