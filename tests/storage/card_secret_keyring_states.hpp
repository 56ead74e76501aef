// The states a keyring stand-in is set to by the card secret tests.
#pragma once

#include <chrono>

#include "card_secrets_fixture.hpp"
#include "storage/card_secret_vault.hpp"

namespace kestrova::storage::testing {

enum class KeyringState { answering, locked, stopped, absent, killed };

inline const char* keyring_state_name(KeyringState state) {
    switch (state) {
        case KeyringState::answering:
            return "answering";
        case KeyringState::locked:
            return "locked, its prompt dismissed";
        case KeyringState::stopped:
            return "stopped";
        case KeyringState::absent:
            return "no keyring at all";
        case KeyringState::killed:
            return "killed mid-call";
    }
    return "";
}

// Sets the keyring and the start's view of it; an answering one is asked
// again at once, past the quiet after it did not answer. A stopped keyring
// that goes on takes the calls it held first; a killed one fails those,
// once taken when `held_calls_land`, and every call until it runs again.
inline void keyring_set(VaultStart& start, platform::MemoryVault& keyring, KeyringState state,
                        bool held_calls_land = false) {
    if (state == KeyringState::killed) {
        keyring.kill(held_calls_land);
    } else {
        keyring.revive();
        keyring.stop(state == KeyringState::stopped);
    }
    keyring.lock(state == KeyringState::locked);
    start.keyring_runs = state != KeyringState::absent && state != KeyringState::killed;
    if (state == KeyringState::answering) start.now += std::chrono::minutes(2);
}

// The program's exit: what the vault has not taken waits for the next start.
inline void program_exit(VaultStart& start) {
    card_secrets_close(start.store);
    start.store.close();
}

}  // namespace kestrova::storage::testing
