#pragma once

#include <memory>
#include <mutex>

// The managed state of the update commands: at most one update found by
// update_check, waiting for update_install.
namespace kestrova::app {

class Update;  // app/updater/updater.hpp

struct PendingUpdate {
    std::mutex mutex;
    std::shared_ptr<const Update> update;

    // The lock is held only to copy or swap the pointer, which cannot throw,
    // so no holder can leave the slot half-changed.
    std::shared_ptr<const Update> copy();
    void replace(std::shared_ptr<const Update> found);
};

}  // namespace kestrova::app
