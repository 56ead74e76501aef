#pragma once

#include <functional>
#include <string_view>

#include "app/app_handle.hpp"

namespace kestrova::wiring {

using app::AppHandle;

// One named step of start-up or shutdown. A step without an action (its
// subsystem keeps no state of its own here) is skipped; its place in the
// order is fixed.
struct LifecycleStep {
    std::string_view name;
    std::function<void(const AppHandle&)> run;
};

}  // namespace kestrova::wiring
