#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "zelk/ControlLogic.hpp"

#include <gtest/gtest.h>

namespace zelk {
namespace {

// The platform-free logic over a store of `Capacity` pending expiries, as firmware holds it.
template <std::size_t Capacity>
struct Logic {
    Logic() : logic(storage.data(), storage.size()) {}
    void cleaning() {
        logic.handle(ControllerEvent::Power);
        logic.handle(ControllerEvent::Start);
    }
    // Moves the clock, applying each expiry as the platform does; returns how many it applied.
    int wait(std::uint64_t milliseconds) {
        int applied = 0;
        logic.advanceTo(logic.now() + milliseconds, [&] {
            logic.handle(ControllerEvent::BoostExpiry);
            ++applied;
        });
        return applied;
    }
    ModeKind mode() const {
        return logic.mode() != nullptr ? logic.mode()->kind() : ModeKind::Standby;
    }

    std::array<PendingExpiry, Capacity> storage{};
    ControlLogic logic;
};

// Expiries armed in one millisecond share an entry, and each is still applied on its own, in
// due order, each at its due time.
TEST(ControlLogicTest, ExpiriesOfOneMillisecondShareAnEntryAndEachIsApplied) {
    Logic<4> c;
    c.cleaning();
    for (int i = 0; i < 3; ++i) {
        c.logic.handle(ControllerEvent::Dust);
    }
    EXPECT_EQ(c.logic.expiries().entries(), 1U);
    EXPECT_EQ(c.logic.expiries().pending(), 3U);
    EXPECT_EQ(c.wait(4999), 0);
    EXPECT_EQ(c.mode(), ModeKind::Boost);
    EXPECT_EQ(c.wait(1), 3);  // the first ends the boost, the others find none
    EXPECT_EQ(c.mode(), ModeKind::Normal);
    EXPECT_EQ(c.logic.now(), 5000U);
    EXPECT_TRUE(c.logic.expiries().empty());
}

// At capacity, an event that would arm one more expiry is still handled; the arming is
// refused and counted, never dropped unseen. Expiries that fall due free their entries.
TEST(ControlLogicTest, AFullStoreRefusesAndCountsTheArming) {
    Logic<2> c;
    c.cleaning();
    c.logic.handle(ControllerEvent::Dust);
    c.wait(1);
    c.logic.handle(ControllerEvent::Dust);
    EXPECT_EQ(c.logic.expiriesRefused(), 0U);
    c.wait(1);
    EXPECT_TRUE(c.logic.handle(ControllerEvent::Dust));  // the event itself is taken
    EXPECT_EQ(c.mode(), ModeKind::Boost);
    EXPECT_EQ(c.logic.expiriesRefused(), 1U);
    EXPECT_EQ(c.logic.expiries().pending(), 2U);
    // The same millisecond as the last entry: it is shared, not refused.
    c.logic.handle(ControllerEvent::Dust);
    EXPECT_EQ(c.logic.expiriesRefused(), 2U) << "a third millisecond needs a third entry";
    EXPECT_EQ(c.wait(4998), 1);  // the first falls due at 5000: room again
    c.logic.handle(ControllerEvent::Dust);
    EXPECT_EQ(c.logic.expiriesRefused(), 2U);
    EXPECT_EQ(c.logic.expiries().pending(), 2U);
}

// A store of a boost's milliseconds plus one never refuses, whatever the arming: only
// expiries due after now are pending, and they fall due within one boost.
TEST(ControlLogicTest, TheExactCapacityNeverRefuses) {
    std::vector<PendingExpiry> storage(ExactExpiryCapacity);
    ControlLogic logic(storage.data(), storage.size());
    logic.handle(ControllerEvent::Power);
    logic.handle(ControllerEvent::Start);
    std::size_t most = 0;
    for (int millisecond = 0; millisecond < 3 * 5000; ++millisecond) {
        logic.handle(ControllerEvent::Dust);
        logic.handle(ControllerEvent::Dust);
        most = std::max(most, logic.expiries().entries());
        logic.advanceTo(logic.now() + 1, [&] { logic.handle(ControllerEvent::BoostExpiry); });
    }
    EXPECT_EQ(logic.expiriesRefused(), 0U);
    EXPECT_EQ(most, 5000U) << "a millisecond's entry for each of a boost's milliseconds";
    EXPECT_EQ(logic.expiries().pending(), 2U * logic.expiries().entries());
}

// The guards, as the Controller applies them: taken, refused, or impossible without a mode.
TEST(ControlLogicTest, GuardsTellTakenRefusedAndImpossible) {
    using A = ControlLogic::Admission;
    Logic<1> c;
    EXPECT_EQ(c.logic.admits(ControllerEvent::Start), A::Impossible);
    EXPECT_EQ(c.logic.admits(ControllerEvent::Charge), A::Taken);  // while off, charging may start
    EXPECT_EQ(c.logic.admits(ControllerEvent::ChargingTick), A::Refused);
    c.cleaning();
    EXPECT_EQ(c.logic.admits(ControllerEvent::Charge), A::Refused);
    EXPECT_EQ(c.logic.admits(ControllerEvent::Obstacle, false), A::Impossible);
    EXPECT_EQ(c.logic.admits(ControllerEvent::Obstacle), A::Taken);
    c.logic.handle(ControllerEvent::Start);
    c.logic.handle(ControllerEvent::BatterySetup, 50);
    c.logic.handle(ControllerEvent::Charge);
    EXPECT_TRUE(c.logic.isCharging());
    EXPECT_EQ(c.logic.admits(ControllerEvent::Dust), A::Refused);
    EXPECT_EQ(c.logic.admits(ControllerEvent::Start), A::Refused);
    EXPECT_EQ(c.logic.admits(ControllerEvent::LowBattery), A::Taken);
}

}  // namespace
}  // namespace zelk
