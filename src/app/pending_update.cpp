#include "app/pending_update.hpp"

namespace kestrova::app {

PendingUpdate::Offer PendingUpdate::copy() {
    std::lock_guard lock(mutex);
    return offer;
}

void PendingUpdate::replace(std::shared_ptr<const Update> found) {
    std::string why;
    std::lock_guard lock(mutex);
    offer.update.swap(found);
    offer.failed_check.swap(why);
    // the old update is released here, after the lock
}

void PendingUpdate::check_failed(std::string why) {
    std::lock_guard lock(mutex);
    offer.failed_check.swap(why);
}

}  // namespace kestrova::app
