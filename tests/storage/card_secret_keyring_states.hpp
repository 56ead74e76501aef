// The states a keyring stand-in is set to by the card secret tests.
#pragma once

#include <chrono>

#include "card_secrets_fixture.hpp"
#include "storage/card_secret_vault.hpp"

namespace kestrova::storage::testing {

enum class KeyringState { answering, locked, stopped, absent };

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
    }
    return "";
}

// Sets the keyring and the start's view of it; an answering one is asked
// again at once, past the quiet after it did not answer.
inline void keyring_set(VaultStart& start, platform::MemoryVault& keyring, KeyringState state) {
    keyring.lock(state == KeyringState::locked);
    keyring.stop(state == KeyringState::stopped);
    start.keyring_runs = state != KeyringState::absent;
    if (state == KeyringState::answering) start.now += std::chrono::minutes(2);
}

// The program's exit: what the vault has not taken waits for the next start.
inline void program_exit(VaultStart& start) {
    card_secrets_close(start.store);
    start.store.close();
}

}  // namespace kestrova::storage::testing
