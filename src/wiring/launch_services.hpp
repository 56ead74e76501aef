#pragma once

#include <memory>

#include "terminals/launch_services.hpp"

namespace kestrova::wiring {

// The one implementation of the launch port, over the account, card and
// memory subsystems; shared by terminals and coordinated sessions.
std::shared_ptr<const terminals::LaunchServices> launch_services();

}  // namespace kestrova::wiring
