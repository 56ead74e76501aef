#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>

#include "platform/file_vault.hpp"
#include "platform/vault.hpp"

namespace kestrova::platform {

// The system keyring when it can keep secrets, else a private file of data
// folder B, so that no secret is lost at the next start (a headless machine,
// serve mode over SSH, a write the keyring refused). An entry lives in one of
// the two: the file is read first, and what it holds moves to the keyring
// once the keyring takes it; where the keyring holds another copy, one of
// the two is kept under a name of its own (see join_rule). A keyring out of reach (locked, or not
// answering) is never worked around: what it refuses is a failure, not a
// reason to use the file, and moving never asks the user to unlock it.
// Thread-safe.
class FallbackVault final : public Vault {
public:
    // `keyring_usable` is asked at the first use and, while the answer is no,
    // again at a use `ask_again_after` later (asking may wait on D-Bus);
    // `file` names the file at each use (see FileVault).
    FallbackVault(Vault& keyring, std::function<bool()> keyring_usable, std::function<std::filesystem::path()> file,
                  std::chrono::steady_clock::duration ask_again_after = std::chrono::seconds(10))
        : keyring_(keyring),
          probe_(std::move(keyring_usable)),
          ask_again_after_(ask_again_after),
          file_(std::move(file)) {}

    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void write(const std::string& service, const std::string& account, const std::string& secret) override;
    bool remove(const std::string& service, const std::string& account) override;
    // In the keyring wherever there is one: a keyring that refuses is a failure.
    bool create(const std::string& service, const std::string& account, const std::string& secret) override;
    // The file's copy first, then the keyring's when it holds another one.
    std::vector<std::string> read_all(const std::string& service, const std::string& account) override;
    bool locked() override;
    bool keyring_out_of_reach() override;
    std::optional<std::filesystem::path> private_file() override;
    std::vector<std::string> private_accounts(const std::string& service) override;
    void private_file_watch(PrivateFileWatch changed) override;
    // Without one, the file's copy (saved while the keyring was away, so the
    // newer) stays, and the keyring's is kept as "earlier:<account>:<ms>".
    void join_rule(JoinRule rule) override;

private:
    // Once it turns usable, everything the file keeps moves to it.
    bool keyring_usable();
    void move(const std::string& service, const std::string& account, const std::string& secret) noexcept;
    // Writes to the keyring and reads back; true once it holds `secret`.
    bool keyring_took(const std::string& service, const std::string& account, const std::string& secret);
    // Makes the keyring hold the file's copy of an entry where it holds
    // another, keeping the one that does not stay under its own name; true
    // once the keyring gives both back.
    bool join(const std::string& service, const std::string& account, const std::string& file_copy,
              const std::string& keyring_copy);
    void move_all() noexcept;

    Vault& keyring_;
    std::function<bool()> probe_;
    const std::chrono::steady_clock::duration ask_again_after_;
    std::mutex probe_mutex_;
    bool usable_ = false;
    std::optional<std::chrono::steady_clock::time_point> asked_;
    FileVault file_;
    std::mutex rule_mutex_;
    JoinRule rule_;
};

}  // namespace kestrova::platform
