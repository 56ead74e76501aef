#pragma once

#include <mutex>
#include <optional>

#include "app/app_handle.hpp"

namespace kestrova::app {

// The application handle a module keeps from its set-up row: the first one
// given stays. Thread-safe.
class AppHandleSlot {
public:
    // True when this call filled the slot.
    bool keep_first(const AppHandle& app) {
        std::lock_guard lock(mutex_);
        if (handle_) return false;
        handle_ = app;
        return true;
    }
    std::optional<AppHandle> get() const {
        std::lock_guard lock(mutex_);
        return handle_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<AppHandle> handle_;
};

}  // namespace kestrova::app
