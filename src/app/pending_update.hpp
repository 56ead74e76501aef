#pragma once

#include <memory>
#include <mutex>
#include <string>

// The managed state of the update commands: at most one update found by
// update_check, waiting for update_install.
namespace kestrova::app {

class Update;  // app/updater/updater.hpp

struct PendingUpdate {
    // What update_install may act on: the update the last check found, and
    // why that check failed when it did. A failed check keeps the update an
    // earlier one found, but an install does not take it on that old word.
    struct Offer {
        std::shared_ptr<const Update> update;
        std::string failed_check;
    };

    std::mutex mutex;
    Offer offer;

    // The lock is held only to copy the offer or swap its parts: no holder
    // can leave it half-changed.
    Offer copy();
    void replace(std::shared_ptr<const Update> found);
    void check_failed(std::string why);
};

}  // namespace kestrova::app
