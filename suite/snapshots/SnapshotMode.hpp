#pragma once

namespace zelk::suite {

// What a run does with snapshots: compare those there are (Check), also fail each script
// that has none (Require), write the missing ones (New), write the missing ones and rewrite
// those that differ (All), or compare nothing (Ignore).
enum class SnapshotMode { Check, Require, New, All, Ignore };

}  // namespace zelk::suite
