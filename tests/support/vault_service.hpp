#pragma once

#include <chrono>
#include <string>

#include "platform/vault.hpp"

namespace kestrova::test_support {

// The service the program files its vault entries under, as the vault's calls take it.
inline const std::string kService(platform::kVaultService);

// How long the tests give a keyring stand-in to answer before its call is
// given up: one that answers meets it on the busiest machine, and a test
// waits it out only on one stopped.
inline constexpr std::chrono::milliseconds kKeyringAnswerBound{3000};

}  // namespace kestrova::test_support
