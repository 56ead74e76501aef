#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/vault.hpp"

namespace kestrova::platform {

// A vault in memory, for tests. Failures can be switched on per operation
// and service to exercise callers' error paths, and the whole vault locked
// as a keyring that asks the user to unlock it at each use: the user refuses,
// or (answer_unlock) types the password. Its prompts can be held open until
// the test answers them, and the whole vault stopped as a keyring that does
// not answer; a held call ends when its bounded call is given up, unless the
// test keeps such calls for the keyring to take when it goes on. The
// keyring can be killed, mid-call or not. Asking locked() never asks the
// user. A write keeps the time it was made, by the system clock unless the
// test gives another.
class MemoryVault final : public Vault {
public:
    enum class Op { read, write, remove };

    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void write(const std::string& service, const std::string& account, const std::string& secret) override;
    bool remove(const std::string& service, const std::string& account) override;
    std::optional<VaultCopy> read_copy(const std::string& service, const std::string& account) override;
    void write_copy(const std::string& service, const std::string& account, const VaultCopy& copy) override;
    // The accounts of `service` it holds, in order; never waits or asks.
    std::vector<std::string> accounts(const std::string& service) override;

    bool locked() override;
    // Waits while stopped, as locked() does.
    bool keyring_out_of_reach() override;

    // Milliseconds since the Unix epoch, for the writes that give no time.
    void clock(std::function<std::uint64_t()> now);

    void fail(Op op, const std::string& service);
    // While locked, every use asks to unlock and then fails with VaultLocked,
    // unless the unlock is answered. Unlocked again, it tells its watchers
    // it may be asked again.
    void lock(bool locked);
    // While set, a removal from the locked vault asks nothing, removes
    // nothing and reports nothing removed, as libsecret's clear does on a
    // locked collection.
    void clear_silently_while_locked(bool silent);
    void answer_unlock(bool unlocks);
    // The uses that asked the user to unlock, answered or not.
    int unlock_requests() const;

    // While held, a prompt stays open until close_prompt() answers it.
    void hold_prompts(bool held);
    void close_prompt(bool unlocks);
    int prompts_open() const;
    // The most prompts that were open at once.
    int most_prompts_open() const;
    // While stopped, every call waits (locked() too), as a keyring whose
    // process was stopped. Going on, it takes the calls it held in the order
    // they came, before this returns.
    void stop(bool stopped);
    // While kept, a call given up while the keyring is stopped still waits,
    // to be taken when it goes on, as a request the keyring had received.
    void keep_calls_given_up(bool kept);
    // The keyring's process ends: each call it holds fails, once taken when
    // `held_calls_land` (it died before answering), and it leaves the bus
    // (its watchers hear it; a prompt it held open is never answered); until
    // revive(), every call fails as with no keyring at all. What it kept
    // stays. Revived, it is back on the bus (its watchers hear it).
    void kill(bool held_calls_land);
    VaultHold keyring_watch(std::function<void()> left, std::function<void()> back) override;
    void revive();

private:
    // Waits while stopped, then asks to unlock when locked; throws as the use
    // fails. True when the call is to fail once taken: the keyring died while
    // holding it, after taking it.
    bool check(std::unique_lock<std::mutex>& lock, Op op, const std::string& service);
    // Asks to unlock when locked; throws as the use fails.
    void unlock_or_fail(std::unique_lock<std::mutex>& lock, Op op, const std::string& service);
    bool wait_while_stopped(std::unique_lock<std::mutex>& lock);
    // Waits until the calls before this one are taken.
    void wait_taken(std::unique_lock<std::mutex>& lock);
    struct Watch {
        std::function<void()> left;
        std::function<void()> back;
    };
    void tell(std::function<void()> Watch::*which);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::pair<std::string, std::string>, VaultCopy> entries_;
    std::function<std::uint64_t()> clock_;
    std::set<std::pair<Op, std::string>> failing_;
    bool locked_ = false;
    bool clears_silently_ = false;
    bool unlocks_ = false;
    int unlock_requests_ = 0;
    bool hold_prompts_ = false;
    std::optional<bool> prompt_answer_;
    int prompts_open_ = 0;
    int most_prompts_open_ = 0;
    bool stopped_ = false;
    bool keep_given_up_ = false;
    // The calls a stop holds, in the order they came.
    std::set<std::uint64_t> held_;
    std::uint64_t calls_ = 0;
    bool killed_ = false;
    bool held_calls_land_ = false;
    std::uint64_t kills_ = 0;
    // Held while the watchers are told, so that one let go hears nothing after.
    std::mutex watch_mutex_;
    std::map<std::uint64_t, Watch> watches_;
    std::uint64_t last_watch_ = 0;
};

}  // namespace kestrova::platform
