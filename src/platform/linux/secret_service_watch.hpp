#pragma once

#include <functional>

#include "platform/vault.hpp"

namespace kestrova::platform {

// While the hold lives, `left` hears each time the Secret Service
// (org.freedesktop.secrets) leaves the session bus after it was there: its
// process ended, and what it was asked gets no answer. The bus is watched on
// a thread of its own, since libsecret's calls spin contexts of their own
// and a window's loop may not run at all. `left` runs on that thread, never
// after the hold is gone.
VaultHold secret_service_left_watch(std::function<void()> left);

}  // namespace kestrova::platform
