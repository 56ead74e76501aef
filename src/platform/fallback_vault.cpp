#include "platform/fallback_vault.hpp"

#include "base/unix_time.hpp"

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

bool FallbackVault::keyring_took(const std::string& service, const std::string& account, const std::string& secret) {
    keyring_.write(service, account, secret);
    return keyring_.read(service, account) == secret;
}

bool FallbackVault::join(const std::string& service, const std::string& account, const std::string& file_copy,
                         const std::string& keyring_copy) {
    std::optional<Join> joined;
    {
        std::lock_guard lock(rule_mutex_);
        if (rule_) joined = rule_(service, account, file_copy, keyring_copy);
    }
    if (!joined) joined = Join{true, "earlier:" + account + ":" + std::to_string(unix_time_ms())};
    const std::string& aside = joined->file_copy_stays ? keyring_copy : file_copy;
    const auto kept = keyring_.read(service, joined->aside);
    if (kept && *kept != aside) return false;  // a name holding another secret is never overwritten
    if (!kept && !keyring_took(service, joined->aside, aside)) return false;
    return !joined->file_copy_stays || keyring_took(service, account, file_copy);
}

// The file only keeps what was saved while the keyring was away, later than
// what the keyring holds under the same name: where the two differ, both are
// kept (see join). The file's copy goes only once the keyring gives back what
// it is to hold. A locked keyring is left alone: moving is housekeeping,
// never a reason to ask for its password.
void FallbackVault::move(const std::string& service, const std::string& account, const std::string& secret) noexcept {
    try {
        if (keyring_.locked()) return;
        const auto held = keyring_.read(service, account);
        if (held != secret && !(held ? join(service, account, secret, *held) : keyring_took(service, account, secret)))
            return;
        file_.remove(service, account);
    } catch (const VaultError&) {
        // it stays in the file for a later try
    }
}

void FallbackVault::move_all() noexcept {
    try {
        const auto names = file_.names();
        if (names.empty() || keyring_.locked()) return;
        for (const auto& [service, account] : names)
            if (auto kept = file_.read(service, account)) move(service, account, *kept);
    } catch (const VaultError&) {
        // a damaged or unreadable file is left as it is
    }
}

std::optional<std::string> FallbackVault::read(const std::string& service, const std::string& account) {
    if (auto kept = file_.read(service, account)) {
        if (!keyring_usable()) return kept;
        move(service, account, *kept);
        // Moved, the copy the keyring kept in use is the one read.
        if (auto still = file_.read(service, account)) return still;
        return keyring_.read(service, account);
    }
    if (!keyring_usable()) return std::nullopt;
    return keyring_.read(service, account);
}

void FallbackVault::write(const std::string& service, const std::string& account, const std::string& secret) {
    if (!keyring_usable()) return file_.write(service, account, secret);
    try {
        keyring_.write(service, account, secret);
    } catch (const VaultOutOfReach&) {
        throw;  // locked by the user, or not answering: its secrets do not go elsewhere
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
    if (!keyring_usable()) return file_.create(service, account, secret);
    const bool made = keyring_.create(service, account, secret);
    // The keyring answered, so it is unlocked now (this very call may have
    // asked for that): what the file keeps moves to it.
    if (file_.private_file()) move_all();
    return made;
}

// A keyring reached here may have been unlocked by this very read, after the
// move at its first use passed the file by: what the file keeps moves now.
// Both copies are answered as they were found.
std::vector<std::string> FallbackVault::read_all(const std::string& service, const std::string& account) {
    std::vector<std::string> all;
    if (auto kept = file_.read(service, account)) all.push_back(std::move(*kept));
    if (!keyring_usable()) return all;
    auto held = keyring_.read(service, account);
    if (held && (all.empty() || *held != all.front())) all.push_back(std::move(*held));
    if (file_.private_file()) move_all();
    return all;
}

bool FallbackVault::locked() { return keyring_usable() && keyring_.locked(); }

bool FallbackVault::keyring_out_of_reach() { return !keyring_usable(); }

// A keyring that started (or was unlocked) since is asked here too, so that
// the file is not named while one could keep what it holds.
std::optional<std::filesystem::path> FallbackVault::private_file() {
    if (file_.private_file() && keyring_usable()) move_all();
    return file_.private_file();
}

std::vector<std::string> FallbackVault::private_accounts(const std::string& service) {
    std::vector<std::string> accounts;
    try {
        for (auto& [kept_service, account] : file_.names())
            if (kept_service == service) accounts.push_back(std::move(account));
    } catch (const VaultError&) {
        // a damaged file names nothing
    }
    return accounts;
}

void FallbackVault::private_file_watch(PrivateFileWatch changed) { file_.private_file_watch(std::move(changed)); }

void FallbackVault::join_rule(JoinRule rule) {
    std::lock_guard lock(rule_mutex_);
    rule_ = std::move(rule);
}

}  // namespace kestrova::platform
