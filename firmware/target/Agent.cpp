/*
 * Answers the test link's requests against a ControlLogic built inside the agent's own bytes, over
 * the agent's fixed store of pending expiries, so nothing is allocated. answer checks each
 * request's kind and exact size before acting, and every answer starts with the same head: kind,
 * status, state code, motor and taken flags, clock and refused count. A request that fails a check
 * changes nothing and gets that head marked Malformed. advance appends the boost expiries it
 * applied, merged into runs of equal outcomes.
 */
#include "Agent.hpp"

#include <new>

namespace zelk::agent {

using link::Status;

// Placement new puts the logic in room_, and store_ lends it the storage for its expiries, so
// every pending expiry lives inside the Agent.
Agent::Agent() { logic_ = new (room_) ControlLogic(store_.data(), store_.size()); }

// The logic was built with placement new, so its destructor is called by hand and no delete
// follows.
Agent::~Agent() { logic_->~ControlLogic(); }

void Agent::reset() {
    // A new controller in the same room: switched off, battery full, clock 0, nothing pending.
    logic_->~ControlLogic();
    // The old logic's destructor must run before this, since both objects occupy room_.
    logic_ = new (room_) ControlLogic(store_.data(), store_.size());
}

// Layout: 0 kind, 1 status, 2..9 state code, 10 flags, 11..18 clock, and from 19 only the low 32
// bits of the refused count.
std::size_t Agent::head(std::uint8_t* answer, std::uint8_t kind, Status status, bool taken) {
    answer[0] = kind;
    answer[1] = static_cast<std::uint8_t>(status);
    link::putLittle(answer + 2, encodeState(logic().snapshot()));
    answer[10] =
        static_cast<std::uint8_t>((logic().motor().headsForward() ? link::bits::HeadsForward : 0) |
                                  (taken ? link::bits::Taken : 0));
    link::putLittle(answer + 11, logic().now());
    link::putLittle(answer + 19, static_cast<std::uint32_t>(logic().expiriesRefused()));
    return link::AnswerHeadSize;
}

// Reads no state, so it works even when the frame could not be decoded at all.
std::size_t Agent::damaged(std::uint8_t* answer) {
    answer[0] = link::kind::Damaged;
    answer[1] = static_cast<std::uint8_t>(Status::Damaged);
    for (std::size_t i = 2; i < link::AnswerHeadSize; ++i) {
        answer[i] = 0;
    }
    return link::AnswerHeadSize;
}

std::size_t Agent::answer(const std::uint8_t* payload, std::size_t size, std::uint8_t* answer) {
    // An empty payload reads as kind 0, but every case needs at least one byte, so it ends
    // Malformed.
    const std::uint8_t kind = size > 0 ? payload[0] : 0;
    switch (kind) {
        case link::kind::Reset:
            if (size == 1) {
                reset();
                return head(answer, kind, Status::Ok, false);
            }
            break;
        case link::kind::State:
            if (size == 1) {
                return head(answer, kind, Status::Ok, false);
            }
            break;
        case link::kind::Event:
            // The event byte is range-checked against Count before the cast, so no invalid
            // enumerator is formed.
            if (size >= link::EventRequestSize &&
                payload[1] < static_cast<std::uint8_t>(ControllerEvent::Count)) {
                const auto event = static_cast<ControllerEvent>(payload[1]);
                const std::uint8_t* const extra = payload + link::EventRequestSize;
                // Only BatterySetup (a level) and Obstacle (a flags byte) carry extra bytes, and
                // the size must match exactly.
                const std::size_t wanted = event == ControllerEvent::BatterySetup ? link::LevelSize
                                           : event == ControllerEvent::Obstacle
                                               ? link::ObstacleFlagsSize
                                               : 0;
                if (size != link::EventRequestSize + wanted) {
                    break;
                }
                const int level = event == ControllerEvent::BatterySetup
                                      ? link::getLittle<std::int32_t>(extra)
                                      : 0;
                const std::uint8_t flags = event == ControllerEvent::Obstacle ? extra[0] : 0;
                const std::array<bool, 3> obstacle{(flags & link::bits::Front) != 0,
                                                   (flags & link::bits::Left) != 0,
                                                   (flags & link::bits::Right) != 0};
                // An obstacle without the ObstacleGiven bit reaches admits as obstacleGiven false
                // and is Impossible; every other event counts as given.
                const bool taken = logic().dispatch(
                    event, level, obstacle,
                    event != ControllerEvent::Obstacle || (flags & link::bits::ObstacleGiven) != 0);
                return head(answer, kind, Status::Ok, taken);
            }
            break;
        case link::kind::Advance:
            if (size == link::AdvanceRequestSize) {
                return advance(link::getLittle<std::uint64_t>(payload + 1), answer);
            }
            break;
        default:
            break;
    }
    return head(answer, kind, Status::Malformed, false);
}

std::size_t Agent::advance(std::uint64_t target, std::uint8_t* answer) {
    // The expiries applied, as runs of equal steps after the head.
    std::uint8_t* const count = answer + link::AnswerHeadSize;
    std::uint8_t* const runs = count + 1;
    std::size_t used = 0;
    bool lost = false;
    const auto step = [&] {
        const bool taken = logic().dispatch(ControllerEvent::BoostExpiry);
        const std::uint64_t code = encodeState(logic().snapshot());
        const auto flags = static_cast<std::uint8_t>(
            (logic().motor().headsForward() ? link::bits::HeadsForward : 0) |
            (taken ? link::bits::Taken : 0));
        if (used > 0) {
            std::uint8_t* last = runs + (used - 1) * link::RunSize;
            // Merges when code and flags equal the last run's. For example, three expiries that
            // leave the same state produce one run with count 3.
            if (link::getLittle<std::uint64_t>(last) == code && last[8] == flags) {
                link::putLittle(last + 9, link::getLittle<std::uint32_t>(last + 9) + 1);
                return;
            }
        }
        // With no room for a new run, the expiry is still applied but goes unrecorded, and the
        // answer reports Overflow.
        if (used == link::MaxRuns) {
            lost = true;
            return;
        }
        std::uint8_t* run = runs + used * link::RunSize;
        link::putLittle(run, code);
        run[8] = flags;
        link::putLittle(run + 9, std::uint32_t{1});
        ++used;
    };
    // A millisecond's expiries leave at most two runs: the first may end a boost, the rest
    // find it ended. Stopping short of the target leaves the rest for the host's next request.
    const ExpiryQueue& pending = logic().expiries();
    // Advances one due millisecond at a time, and only while two more runs still fit.
    while (!pending.empty() && pending.frontDue() <= target && used + 2 <= link::MaxRuns) {
        logic().advanceTo(pending.frontDue(), step);
    }
    // Moves the clock to the target only when every expiry due by then has been applied; otherwise
    // it stays at the last due time.
    if (pending.empty() || pending.frontDue() > target) {
        logic().advanceTo(target, step);
    }
    const std::size_t size =
        head(answer, link::kind::Advance, lost ? Status::Overflow : Status::Ok, false);
    *count = static_cast<std::uint8_t>(used);
    return size + 1 + used * link::RunSize;
}

}  // namespace zelk::agent
