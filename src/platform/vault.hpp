#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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

// No system keyring runs: what the private file does not keep may still be
// kept in one that cannot be reached now.
class VaultAway : public VaultOutOfReach {
public:
    using VaultOutOfReach::VaultOutOfReach;
};

// One copy of a secret and when it was written, in ms since the Unix epoch:
// where two copies of one entry meet, the one written later wins. 0 when not
// known (a copy earlier builds wrote).
struct VaultCopy {
    std::string secret;
    std::uint64_t written = 0;
    bool operator==(const VaultCopy&) const = default;
};

// What a vault was asked to hold (a stop, a watch) holds while this lives.
using VaultHold = std::shared_ptr<void>;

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
    // Removes the entry as removed at `at` (ms since the Unix epoch;
    // remove() removes it as now), for a vault that keeps removals.
    virtual bool remove_at(const std::string& service, const std::string& account, std::uint64_t at) {
        (void)at;
        return remove(service, account);
    }
    // Writes the secret only once the store where the entry is looked for
    // answered that it holds none: false when it holds one. Unlike write, a
    // store that refuses it is never worked around. Throws VaultError.
    virtual bool create(const std::string& service, const std::string& account, const std::string& secret);
    // Every secret the vault holds under the name, the one read() answers
    // first; a store that shadows another's copy gives both. Throws VaultError.
    virtual std::vector<std::string> read_all(const std::string& service, const std::string& account);
    // The copy read() answers, with when it was written. Throws as read().
    virtual std::optional<VaultCopy> read_copy(const std::string& service, const std::string& account);
    // Writes the secret as written at `copy.written` (write() writes it as
    // written now). Throws VaultError.
    virtual void write_copy(const std::string& service, const std::string& account, const VaultCopy& copy);
    // The accounts of `service` the vault holds; none where it cannot tell.
    // Asking never prompts. Throws VaultError.
    virtual std::vector<std::string> accounts(const std::string& service) {
        (void)service;
        return {};
    }
    // The user asks for the system keyring again: its next call is made even
    // while a keyring that stopped answering is otherwise not waited on.
    virtual void ask_again() {}
    // For the program's end: the system keyring's calls under way get
    // `share` more to end (waited for), then are given up; while the hold it
    // answers lives, every later call to it fails at once.
    virtual VaultHold stop(std::chrono::milliseconds share) {
        (void)share;
        return nullptr;
    }
    // While the hold it answers lives, `left` hears each time the system
    // keyring leaves the session bus (its process ended): a question it was
    // asked then gets no answer. `back` hears each time it may be asked
    // again: it came back to the bus, another took its place, or it was
    // unlocked; what the vault kept of the one before is dropped by then, so
    // that the next call asks the one there now. Never after the hold is gone.
    virtual VaultHold keyring_watch(std::function<void()> left, std::function<void()> back) {
        (void)left;
        (void)back;
        return nullptr;
    }
    // `answers` hears each time the system keyring answers again after a
    // question to it went unanswered, and each time it may be asked again
    // (see keyring_watch): what waited on it may be asked now.
    virtual void answers_again_watch(std::function<void()> answers) { (void)answers; }
    // Whether a question to the system keyring, which did not answer, waits
    // for its answer: `answers` hears when it comes.
    virtual bool waits_for_answer() { return false; }
    // For the program's end: keeps in the private file what the system
    // keyring has not taken, the secret or (nullopt) its removal as made at
    // `written`, for the next start that reaches the keyring. Throws
    // VaultError; a vault without a private file has nowhere to keep it.
    virtual void keep_for_next_start(const std::string& service, const std::string& account,
                                     const std::optional<std::string>& secret, std::uint64_t written);
    // Whether using the vault now would ask the user to unlock the system
    // keyring; asking this never does (it may wait on D-Bus, as every call).
    // Throws VaultError when that cannot be told.
    virtual bool locked() { return false; }
    // Whether no system keyring answers now, so that an entry the vault holds
    // none of may yet be kept in one it cannot reach. Asking never prompts.
    virtual bool keyring_out_of_reach() { return false; }
    // Where a secret written now goes: the system keyring, the private file
    // (no keyring runs), or not known (the keyring does not answer). Asking
    // never prompts (it may wait on D-Bus, as every call).
    enum class Place { keyring, file, unknown };
    virtual Place place() { return Place::keyring; }
    // Starts finding out whether a system keyring answers, without waiting
    // for it: the program's start, so that what its page asks first does not
    // wait on a keyring that does not answer.
    virtual void probe_in_background() {}
    // False while that first question waits on the keyring: place() then
    // says not known, and a caller that must not wait asks nothing of it.
    virtual bool reach_known() { return true; }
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
    // How a copy the private file kept joins the keyring, which may hold
    // another under the same name: what the name holds afterwards, and the
    // name the other copy is kept under ("" when there is none).
    struct Join {
        VaultCopy kept;
        std::string aside;
        VaultCopy aside_copy;
    };
    // Given the vault's own join of the copies (and the changes of the rules
    // given before), may change it.
    using JoinRule =
        std::function<void(const std::string& service, const std::string& account, const VaultCopy& file_copy,
                           const std::optional<VaultCopy>& keyring_copy, Join& join)>;
    virtual void join_rule(JoinRule rule) { (void)rule; }
};

// While one lives on a thread, the vault's calls there ask nothing of a
// system keyring whose last question went unanswered, and wait on no other
// thread's question to it: they fail at once (VaultUnanswered), as within the
// quiet after it; a question they do ask it is given up sooner (see
// VaultBounds::at_once). For a caller that must answer at once: the window's
// close.
class VaultNoWait {
public:
    VaultNoWait();
    ~VaultNoWait();
    VaultNoWait(const VaultNoWait&) = delete;
    VaultNoWait& operator=(const VaultNoWait&) = delete;
    // Whether one lives on this thread.
    static bool here();

private:
    bool outer_;
};

// The system's vault: the Secret Service (libsecret) when it can keep
// secrets, else "secrets.json" of data folder B (see FallbackVault). Each
// keyring call is bounded (see BoundedVault).
Vault& system_vault();

// The Secret Service itself, each call unbounded and without the private
// file: what system_vault() is made of, for tests that make their own.
std::shared_ptr<Vault> secret_service_vault();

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
