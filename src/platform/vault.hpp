#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The system credential vault: one secret text per (service, account).
namespace kestrova::platform {

inline constexpr std::string_view kVaultService = "Kestrova";
inline constexpr std::string_view kLegacyVaultService = "Orvenn";

// The vault's own failure; the message carries its reason.
class VaultError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A system keyring that cannot be used now: what it keeps is out of reach,
// never absent, and what it was to take stays where it was (never in the
// private file instead).
class VaultOutOfReach : public VaultError {
public:
    using VaultError::VaultError;
};

// A keyring that is locked and was not unlocked (its prompt dismissed).
class VaultLocked : public VaultOutOfReach {
public:
    using VaultOutOfReach::VaultOutOfReach;
};

// A keyring that did not answer within its bound (stopped, or its unlock
// prompt left open), or calls stopped by the exit.
class VaultUnanswered : public VaultOutOfReach {
public:
    using VaultOutOfReach::VaultOutOfReach;
};

// One store of secrets. Calls may block on D-Bus or on an unlock prompt, so
// they never run on the window's thread.
class Vault {
public:
    virtual ~Vault() = default;
    // nullopt when there is no such entry; throws VaultError on other failures.
    virtual std::optional<std::string> read(const std::string& service, const std::string& account) = 0;
    virtual void write(const std::string& service, const std::string& account, const std::string& secret) = 0;
    // False when there was nothing to delete.
    virtual bool remove(const std::string& service, const std::string& account) = 0;
    // Writes the secret only once the store where the entry is looked for
    // answered that it holds none: false when it holds one. Unlike write, a
    // store that refuses it is never worked around. Throws VaultError.
    virtual bool create(const std::string& service, const std::string& account, const std::string& secret);
    // Every secret the vault holds under the name, the one read() answers
    // first; a store that shadows another's copy gives both. Throws VaultError.
    virtual std::vector<std::string> read_all(const std::string& service, const std::string& account);
    // Whether using the vault now would ask the user to unlock the system
    // keyring; asking this never does (it may wait on D-Bus, as every call).
    // Throws VaultError when that cannot be told.
    virtual bool locked() { return false; }
    // Whether no system keyring answers now, so that an entry the vault holds
    // none of may yet be kept in one it cannot reach. Asking never prompts.
    virtual bool keyring_out_of_reach() { return false; }
    // The file that keeps secrets outside the system keyring, while it keeps some.
    virtual std::optional<std::filesystem::path> private_file() { return std::nullopt; }
    // The accounts of `service` that file keeps; never asks the keyring.
    virtual std::vector<std::string> private_accounts(const std::string& service) {
        (void)service;
        return {};
    }
    // `changed` hears private_file()'s new answer each time it changes.
    using PrivateFileWatch = std::function<void(const std::optional<std::filesystem::path>&)>;
    virtual void private_file_watch(PrivateFileWatch changed) { (void)changed; }
    // How a copy the private file kept joins a keyring that holds another
    // under the same name: which one stays there, and the name the other is
    // kept under.
    struct Join {
        bool file_copy_stays;
        std::string aside;
    };
    // nullopt leaves the vault's own rule for that entry.
    using JoinRule = std::function<std::optional<Join>(const std::string& service, const std::string& account,
                                                       const std::string& file_copy, const std::string& keyring_copy)>;
    virtual void join_rule(JoinRule rule) { (void)rule; }
};

// The system's vault: the Secret Service (libsecret) when it can keep
// secrets, else "secrets.json" of data folder B (see FallbackVault). Each
// keyring call is bounded (see BoundedVault).
Vault& system_vault();

// For the exit: gives up the system keyring's calls under way.
void system_vault_stop();

// A handle on one entry.
class VaultEntry {
public:
    // Throws VaultError for names the vault cannot address (empty, NUL, not UTF-8).
    VaultEntry(Vault& vault, std::string service, std::string account);

    const std::string& service() const { return service_; }
    const std::string& account() const { return account_; }
    std::optional<std::string> read() const { return vault_->read(service_, account_); }
    void write(const std::string& secret) const { vault_->write(service_, account_, secret); }
    bool create(const std::string& secret) const { return vault_->create(service_, account_, secret); }
    bool remove() const { return vault_->remove(service_, account_); }

private:
    Vault* vault_;
    std::string service_;
    std::string account_;
};

// The entry (service, account); when it is absent, the secret of the legacy
// service's entry of the same account is carried over first (and the legacy
// entry deleted only once that write succeeded). Carry-over failures are
// ignored; only an unaddressable entry throws.
VaultEntry vault_entry_migrated(std::string_view service, std::string_view account, Vault& vault = system_vault());

}  // namespace kestrova::platform
