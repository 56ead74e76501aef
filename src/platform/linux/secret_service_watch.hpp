#pragma once

#include <functional>

#include "platform/vault.hpp"

namespace kestrova::platform {

// While the hold lives, `left` hears each time the Secret Service
// (org.freedesktop.secrets) leaves the session bus after it was there: its
// process ended, and what it was asked gets no answer. `came` hears each
// time the name has an owner after it had none: the keyring started again,
// or another took its place. `unlocked`, each time a collection of its was
// unlocked (by the user, elsewhere). The bus is watched on a thread of its
// own, since libsecret's calls spin contexts of their own and a window's
// loop may not run at all. All run on that thread, never after the hold is gone.
VaultHold secret_service_watch(std::function<void()> left, std::function<void()> came, std::function<void()> unlocked);

}  // namespace kestrova::platform
