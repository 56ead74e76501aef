/*
 * Keeps a list of held slots, oldest first, and makes room by closing the first one that has not
 * authenticated. With two slots held by unauthenticated A and B, a newcomer C closes A and the
 * list becomes B, C. The table's mutex guards the list and the state of the slots.
 */
#include "app/bridges/connection_slots.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace kestrova::app {

struct ConnectionSlots::Table {
    explicit Table(std::size_t capacity) : capacity(capacity) {}
    std::mutex mutex;
    const std::size_t capacity;
    std::list<Slot*> slots;  // in the order they were taken
};

ConnectionSlots::ConnectionSlots(std::size_t capacity) : table_(std::make_shared<Table>(capacity)) {}

ConnectionSlots::~ConnectionSlots() = default;

std::unique_ptr<ConnectionSlots::Slot> ConnectionSlots::take(std::function<void()> close) {
    // Made before the lock so that, on the early return, the lock is released first; the slot's
    // destructor takes the same mutex.
    std::unique_ptr<Slot> slot(new Slot(table_, std::move(close)));
    std::lock_guard lock(table_->mutex);
    auto& slots = table_->slots;
    if (slots.size() >= table_->capacity) {
        const auto oldest = std::ranges::find_if(slots, [](const Slot* s) { return !s->authenticated_; });
        if (oldest == slots.end()) return nullptr;
        Slot& given_up = **oldest;
        // Unlisted before its entry is erased, so its destructor will not erase a stale position.
        given_up.listed_ = false;
        slots.erase(oldest);
        if (auto close_it = std::exchange(given_up.close_, nullptr)) close_it();
    }
    slot->position_ = slots.insert(slots.end(), slot.get());
    slot->listed_ = true;
    return slot;
}

ConnectionSlots::Slot::Slot(std::shared_ptr<Table> table, std::function<void()> close)
    : table_(std::move(table)), close_(std::move(close)) {}

ConnectionSlots::Slot::~Slot() {
    std::lock_guard lock(table_->mutex);
    if (listed_) table_->slots.erase(position_);
}

bool ConnectionSlots::Slot::authenticate() {
    std::lock_guard lock(table_->mutex);
    if (!listed_) return false;
    authenticated_ = true;
    close_ = nullptr;
    return true;
}

}  // namespace kestrova::app
