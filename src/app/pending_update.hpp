#pragma once

#include <memory>
#include <mutex>

// The managed state of the update commands: at most one update found by
// update_check, waiting for update_install.
namespace kestrova::app {

class Update;  // the updater's object, defined with the update commands

struct PendingUpdate {
    std::mutex mutex;
    std::shared_ptr<const Update> update;
};

}  // namespace kestrova::app
