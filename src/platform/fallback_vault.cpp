#include "platform/fallback_vault.hpp"

namespace kestrova::platform {

bool FallbackVault::keyring_usable() {
    std::call_once(probed_, [this] { usable_ = probe_(); });
    return usable_;
}

std::optional<std::string> FallbackVault::read(const std::string& service, const std::string& account) {
    if (auto kept = file_.read(service, account)) {
        if (keyring_usable()) {
            try {
                keyring_.write(service, account, *kept);
                file_.remove(service, account);
            } catch (const VaultError&) {
                // it stays in the file for a later try
            }
        }
        return kept;
    }
    if (!keyring_usable()) return std::nullopt;
    return keyring_.read(service, account);
}

void FallbackVault::write(const std::string& service, const std::string& account, const std::string& secret) {
    if (keyring_usable()) {
        try {
            keyring_.write(service, account, secret);
        } catch (const VaultError&) {
            return file_.write(service, account, secret);
        }
        // An older copy left in the file would be read before the keyring's.
        file_.remove(service, account);
        return;
    }
    file_.write(service, account, secret);
}

bool FallbackVault::remove(const std::string& service, const std::string& account) {
    bool removed = file_.remove(service, account);
    if (keyring_usable()) removed = keyring_.remove(service, account) || removed;
    return removed;
}

std::optional<std::filesystem::path> FallbackVault::private_file() { return file_.private_file(); }

}  // namespace kestrova::platform
