#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_vault.hpp"
#include "platform/vault.hpp"

namespace kestrova::platform {

// The system keyring when it can keep secrets, else a private file of data
// folder B, so that no secret is lost at the next start (a headless machine,
// serve mode over SSH, a write the keyring refused). The file also keeps
// what the keyring had not taken when the program ended (see
// keep_for_next_start). An entry lives in one of the two: the file is read
// first, and what it holds (a copy, or a removal) moves to the keyring once
// the keyring takes it; where the keyring holds another copy, the one written
// later stays and the other is kept under a name of its own (see join_rule).
// A keyring out of reach (locked, or not answering) is never worked around:
// what it refuses is a failure, not a reason to use the file, and moving
// never asks the user to unlock it. What neither the file nor a keyring that
// answers can tell is unknown, never absent: reading it fails (VaultAway
// while no keyring runs, VaultUnanswered while it does not answer).
// Thread-safe.
class FallbackVault final : public Vault {
public:
    // `keyring_usable` is asked at the first use and, while the answer is no,
    // again at a use `ask_again_after` later (asking may wait on D-Bus): true
    // when a keyring keeps secrets, false when none runs, VaultError thrown
    // when it does not answer. `file` names the file at each use (see
    // FileVault).
    FallbackVault(Vault& keyring, std::function<bool()> keyring_usable, std::function<std::filesystem::path()> file,
                  std::chrono::steady_clock::duration ask_again_after = std::chrono::seconds(10))
        : keyring_(keyring),
          probe_(std::move(keyring_usable)),
          ask_again_after_(ask_again_after),
          file_(std::move(file)) {}
    ~FallbackVault() override { keyring_.answers_again_watch({}); }
    FallbackVault(const FallbackVault&) = delete;
    FallbackVault& operator=(const FallbackVault&) = delete;

    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void write(const std::string& service, const std::string& account, const std::string& secret) override;
    // Without a keyring, the file keeps the removal in place of any copy of
    // it, for the older copy a keyring may hold.
    bool remove(const std::string& service, const std::string& account) override;
    bool remove_at(const std::string& service, const std::string& account, std::uint64_t at) override;
    // In the keyring wherever there is one: a keyring that refuses is a failure.
    bool create(const std::string& service, const std::string& account, const std::string& secret) override;
    // The file's copy first, then the keyring's when it holds another one.
    // Without a keyring, the file's alone (none when it keeps none).
    std::vector<std::string> read_all(const std::string& service, const std::string& account) override;
    std::optional<VaultCopy> read_copy(const std::string& service, const std::string& account) override;
    void write_copy(const std::string& service, const std::string& account, const VaultCopy& copy) override;
    bool locked() override;
    bool keyring_out_of_reach() override;
    // Not known while another thread waits on the keyring's first answer.
    Place place() override;
    void probe_in_background() override;
    bool reach_known() override;
    void ask_again() override;
    VaultHold stop(std::chrono::milliseconds share) override { return keyring_.stop(share); }
    // The keyring is asked again at the next use, whatever the last answer.
    void answers_again_watch(std::function<void()> answers) override;
    bool waits_for_answer() override { return keyring_.waits_for_answer(); }
    // A removal or copy the file keeps already, made later, stays; two copies
    // that a join rule joins whole (nothing set aside) stay as that one.
    void keep_for_next_start(const std::string& service, const std::string& account,
                             const std::optional<std::string>& secret, std::uint64_t written) override;
    std::optional<std::filesystem::path> private_file() override;
    std::vector<std::string> private_accounts(const std::string& service) override;
    void private_file_watch(PrivateFileWatch changed) override;
    // Without one, the copy written later stays (the file's, when its time
    // is not known: it was saved while the keyring was away), and the other
    // is kept as "earlier:<account>:<ms it was written>", the last such copy
    // of the entry alone. Each rule given has its say, in turn.
    void join_rule(JoinRule rule) override;

private:
    enum class Keyring { usable, away, silent };
    // Once it turns usable, everything the file keeps moves to it.
    Keyring keyring_state();
    Keyring keyring_state(std::unique_lock<std::mutex>& probing);
    // keyring_state(), or nothing while another thread asks the keyring.
    std::optional<Keyring> keyring_state_unless_asked();
    [[noreturn]] void unreachable(Keyring state) const;

    // One write or move of an entry at a time: a move never puts an older
    // copy over the one a write has just made.
    class EntryTurn {
    public:
        enum class Take {
            // A write or removal: waits for the turn.
            waiting,
            // A move: none is made while a write or move is under way.
            if_free,
            // A read's move: waits for a move under way, which has not
            // removed the file's copy yet, but not for a write, which has
            // put its own in the file's copy's place already.
            after_moves,
        };
        EntryTurn(FallbackVault& vault, std::string service, std::string account, Take take);
        ~EntryTurn();
        EntryTurn(const EntryTurn&) = delete;
        EntryTurn& operator=(const EntryTurn&) = delete;
        explicit operator bool() const { return held_; }

    private:
        FallbackVault& vault_;
        std::pair<std::string, std::string> name_;
        bool held_ = false;
    };

    void move(const std::string& service, const std::string& account,
              EntryTurn::Take take = EntryTurn::Take::if_free) noexcept;
    void move_all() noexcept;
    // Writes to the keyring and reads back; true once it gives `copy` back.
    bool keyring_took(const std::string& service, const std::string& account, const VaultCopy& copy);
    // The vault's join of the copies, then the rules'.
    Join joined(const std::string& service, const std::string& account, const VaultCopy& file_copy,
                const std::optional<VaultCopy>& keyring_copy);
    // Makes the keyring hold what the join keeps of the file's copy and its
    // own (if any), the other kept aside; true once the keyring gives both back.
    bool join(const std::string& service, const std::string& account, const VaultCopy& file_copy,
              const std::optional<VaultCopy>& keyring_copy);
    void drop_earlier(const std::string& service, const std::string& account, const std::string& kept) noexcept;

    Vault& keyring_;
    std::function<bool()> probe_;
    const std::chrono::steady_clock::duration ask_again_after_;
    std::mutex probe_mutex_;
    Keyring state_ = Keyring::silent;
    std::string silence_;
    std::optional<std::chrono::steady_clock::time_point> asked_;
    std::atomic<bool> asking_in_background_{false};
    // While a thread waits on the keyring's answer to whether it is usable.
    std::atomic<bool> asking_{false};
    // The keyring answered again since it was last asked whether it is usable.
    std::atomic<bool> answered_again_{false};
    FileVault file_;
    std::mutex rule_mutex_;
    std::vector<JoinRule> rules_;
    std::mutex turns_mutex_;
    std::condition_variable turn_free_;
    // The entries whose turn is taken, and whether by a move.
    std::map<std::pair<std::string, std::string>, bool> turns_;
};

}  // namespace kestrova::platform
