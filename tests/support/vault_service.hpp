#pragma once

#include <string>

#include "platform/vault.hpp"

namespace kestrova::test_support {

// The service the program files its vault entries under, as the vault's calls take it.
inline const std::string kService(platform::kVaultService);

}  // namespace kestrova::test_support
