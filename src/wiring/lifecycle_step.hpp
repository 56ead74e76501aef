#pragma once

#include <functional>
#include <string_view>

#include "app/app_handle.hpp"

namespace kestrova::wiring {

using app::AppHandle;

// One named step of start-up or shutdown. A step whose subsystem has not
// been built yet has no action and is skipped; its place in the order is
// already fixed.
struct LifecycleStep {
    std::string_view name;
    std::function<void(const AppHandle&)> run;
};

}  // namespace kestrova::wiring
