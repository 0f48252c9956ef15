#pragma once

// The pending boost expiries of one controller, on a clock of whole milliseconds: a queue of
// fixed capacity over storage its owner lends (a controller's own array on the host, a static
// one on a microcontroller). Allocates nothing, throws nothing; a full queue refuses, and says
// so, rather than drop an expiry unseen.
//
// Every expiry falls due one boost duration after it was armed, so due order is arming order
// and a first-in first-out ring is the whole schedule. Expiries armed in the same millisecond
// fall due in the same millisecond and share one entry with a count. That is exact: applied
// one after the other at one instant, the first that finds a boost ends it and the others
// find no boost to end, and each is still applied, and counted, on its own.
//
// Its owner serialises every call.

#include <cstddef>
#include <cstdint>

namespace zelk {

struct PendingExpiry {
    std::uint64_t due;    // milliseconds on the owner's clock
    std::uint32_t count;  // how many fall due then, at least 1
};

class ExpiryQueue {
public:
    // Over `capacity` entries at `storage`, which outlives the queue (none: no room yet).
    ExpiryQueue(PendingExpiry* storage, std::size_t capacity)
        : entries_(storage), capacity_(capacity) {}
    // Moves an empty queue to the storage given, for an owner that finds its room late.
    void lend(PendingExpiry* storage, std::size_t capacity) {
        if (used_ == 0) {
            entries_ = storage;
            capacity_ = capacity;
            head_ = 0;
        }
    }
    ExpiryQueue(const ExpiryQueue&) = delete;
    ExpiryQueue& operator=(const ExpiryQueue&) = delete;

    // Arms one expiry due at `due`, which is not earlier than the last one armed. False, and
    // nothing armed, when a new entry is needed and every one is taken.
    bool push(std::uint64_t due) {
        if (used_ > 0) {
            PendingExpiry& last = at(used_ - 1);
            if (last.due == due && last.count < UINT32_MAX) {
                ++last.count;
                ++pending_;
                return true;
            }
        }
        if (used_ == capacity_) {
            return false;
        }
        at(used_) = PendingExpiry{due, 1};
        ++used_;
        ++pending_;
        return true;
    }
    // Takes back the expiry armed last, if any.
    void popBack() {
        if (used_ == 0) {
            return;
        }
        --pending_;
        if (--at(used_ - 1).count == 0) {
            --used_;
        }
    }
    bool empty() const { return used_ == 0; }
    // The due time of the next expiry; only when not empty.
    std::uint64_t frontDue() const { return at(0).due; }
    // Removes the next expiry; only when not empty.
    void popFront() {
        --pending_;
        if (--at(0).count == 0) {
            head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
            --used_;
        }
    }
    void clear() {
        head_ = 0;
        used_ = 0;
        pending_ = 0;
    }
    // How many expiries are pending, and how many entries they take.
    std::uint64_t pending() const { return pending_; }
    std::size_t entries() const { return used_; }
    std::size_t capacity() const { return capacity_; }
    // The `index`-th entry from the front; index < entries().
    const PendingExpiry& entry(std::size_t index) const { return at(index); }

private:
    PendingExpiry& at(std::size_t index) {
        const std::size_t slot = head_ + index;
        return entries_[slot >= capacity_ ? slot - capacity_ : slot];
    }
    const PendingExpiry& at(std::size_t index) const {
        const std::size_t slot = head_ + index;
        return entries_[slot >= capacity_ ? slot - capacity_ : slot];
    }

    PendingExpiry* entries_;
    std::size_t capacity_;
    std::size_t head_ = 0;
    std::size_t used_ = 0;
    std::uint64_t pending_ = 0;
};

}  // namespace zelk
