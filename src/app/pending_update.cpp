#include "app/pending_update.hpp"

namespace kestrova::app {

std::shared_ptr<const Update> PendingUpdate::copy() {
    std::lock_guard lock(mutex);
    return update;
}

void PendingUpdate::replace(std::shared_ptr<const Update> found) {
    std::lock_guard lock(mutex);
    update.swap(found);
    // the old update is released here, after the lock
}

}  // namespace kestrova::app
