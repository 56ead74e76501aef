#include "platform/fallback_vault.hpp"

namespace kestrova::platform {

bool FallbackVault::keyring_usable() {
    {
        std::lock_guard lock(probe_mutex_);
        if (usable_) return true;
        const auto now = std::chrono::steady_clock::now();
        if (asked_ && now - *asked_ < ask_again_after_) return false;
        usable_ = probe_();
        asked_ = now;
        if (!usable_) return false;
    }
    move_all();
    return true;
}

// A secret the keyring already holds under that name is never replaced: the
// file's copy then stays, and is still the one read.
void FallbackVault::move(const std::string& service, const std::string& account, const std::string& secret) noexcept {
    try {
        const auto held = keyring_.read(service, account);
        if (held && *held != secret) return;
        if (!held) keyring_.write(service, account, secret);
        file_.remove(service, account);
    } catch (const VaultError&) {
        // it stays in the file for a later try
    }
}

void FallbackVault::move_all() noexcept {
    try {
        for (const auto& [service, account] : file_.names())
            if (auto kept = file_.read(service, account)) move(service, account, *kept);
    } catch (const VaultError&) {
        // a damaged or unreadable file is left as it is
    }
}

std::optional<std::string> FallbackVault::read(const std::string& service, const std::string& account) {
    if (auto kept = file_.read(service, account)) {
        if (keyring_usable()) move(service, account, *kept);
        return kept;
    }
    if (!keyring_usable()) return std::nullopt;
    return keyring_.read(service, account);
}

void FallbackVault::write(const std::string& service, const std::string& account, const std::string& secret) {
    if (!keyring_usable()) return file_.write(service, account, secret);
    try {
        keyring_.write(service, account, secret);
    } catch (const VaultError&) {
        return file_.write(service, account, secret);
    }
    // An older copy left in the file would be read before the keyring's; and
    // a keyring that takes secrets again takes those it refused before.
    file_.remove(service, account);
    if (file_.private_file()) move_all();
}

bool FallbackVault::remove(const std::string& service, const std::string& account) {
    bool removed = file_.remove(service, account);
    if (keyring_usable()) removed = keyring_.remove(service, account) || removed;
    return removed;
}

bool FallbackVault::create(const std::string& service, const std::string& account, const std::string& secret) {
    if (file_.read(service, account)) return false;
    if (keyring_usable()) return keyring_.create(service, account, secret);
    return file_.create(service, account, secret);
}

// A keyring that started since is asked here too, so that the file is not
// named while one could keep what it holds.
std::optional<std::filesystem::path> FallbackVault::private_file() {
    if (file_.private_file()) keyring_usable();
    return file_.private_file();
}

void FallbackVault::private_file_watch(PrivateFileWatch changed) { file_.private_file_watch(std::move(changed)); }

}  // namespace kestrova::platform
