/*
 * Plays a system keyring in memory, with the delays, refusals and deaths a test asks for. A read
 * or write first passes a queue that holds it while the vault is stopped, then the unlock prompt
 * and the simulated failures, and only then touches the entries. One mutex guards that state, and
 * one condition variable wakes held calls, open prompts and controls waiting for the queue to
 * drain. Watchers have a mutex of their own and are told after the first is released.
 */
#include "platform/memory_vault.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "base/unix_time.hpp"
#include "platform/bounded_vault.hpp"

namespace kestrova::platform {

namespace {

// Whether the bounded call this use runs in was given up; set from the thread that gives up.
class GivenUp {
public:
    // Outside a bounded call there is nothing to register with and the flag stays false. The
    // callback holds its own share of the flag, which can therefore outlive this object.
    GivenUp(std::mutex& mutex, std::condition_variable& changed) : given_up_(std::make_shared<std::atomic<bool>>()) {
        if (VaultCallCancel* call = vault_call_cancel())
            call->on_cancel([given_up = given_up_, &mutex, &changed] {
                given_up->store(true);
                // Taken between the store and the notify: a waiter that has tested its condition
                // but not yet gone to sleep would otherwise miss the wake-up.
                std::lock_guard lock(mutex);
                changed.notify_all();
            });
    }
    bool operator()() const { return given_up_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> given_up_;
};

thread_local const GivenUp* this_use = nullptr;

constexpr const char* kKilled = "cofre de teste: o chaveiro terminou";

}  // namespace

// Returns true when a kill came while the call was held and held calls are to land; the caller
// then makes its change, if it has one, and throws.
bool MemoryVault::wait_while_stopped(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t kills = kills_;
    // A call that comes while others are still queued joins them even if the vault has gone on, so
    // it cannot overtake. With tickets 4 and 5 held, 4 leaves first, and its erase and notify let
    // 5 find itself at the front.
    if (stopped_ || !held_.empty()) {
        const std::uint64_t call = ++calls_;
        held_.insert(call);
        changed_.wait(lock, [&] {
            return (!stopped_ && *held_.begin() == call) || (!keep_given_up_ && this_use && (*this_use)());
        });
        held_.erase(call);
        changed_.notify_all();
        if (stopped_) throw VaultError("cofre de teste: chamada abandonada");
    }
    // Compared by count, since revive() may have cleared killed_ again before this wakes. A call
    // that began after the kill sees equal counts and fails on killed_ below.
    if (kills_ != kills) {
        if (!held_calls_land_) throw VaultError(kKilled);
        return true;
    }
    if (killed_) throw VaultError(kKilled);
    return false;
}

void MemoryVault::wait_taken(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return held_.empty(); });
}

bool MemoryVault::check(std::unique_lock<std::mutex>& lock, Op op, const std::string& service) {
    if (wait_while_stopped(lock)) return true;
    unlock_or_fail(lock, op, service);
    return false;
}

void MemoryVault::unlock_or_fail(std::unique_lock<std::mutex>& lock, Op op, const std::string& service) {
    if (locked_) {
        ++unlock_requests_;
        bool unlocks = unlocks_;
        if (hold_prompts_) {
            // Drops an answer given while no prompt was open, so that this prompt waits for its
            // own.
            prompt_answer_.reset();
            most_prompts_open_ = std::max(most_prompts_open_, ++prompts_open_);
            changed_.wait(lock, [this] { return prompt_answer_ || (this_use && (*this_use)()); });
            --prompts_open_;
            if (!prompt_answer_) throw VaultError("cofre de teste: pedido de senha fechado sem resposta");
            unlocks = *prompt_answer_;
            prompt_answer_.reset();
        }
        if (!unlocks) throw VaultLocked("cofre de teste: bloqueado");
        locked_ = false;
    }
    // Tested last, so a refused unlock throws VaultLocked even for an operation set to fail.
    if (failing_.contains({op, service})) throw VaultError("cofre de teste: falha simulada");
}

std::optional<std::string> MemoryVault::read(const std::string& service, const std::string& account) {
    if (auto copy = read_copy(service, account)) return std::move(copy->secret);
    return std::nullopt;
}

std::optional<VaultCopy> MemoryVault::read_copy(const std::string& service, const std::string& account) {
    const GivenUp given_up(mutex_, changed_);
    this_use = &given_up;
    std::unique_lock lock(mutex_);
    if (check(lock, Op::read, service)) throw VaultError(kKilled);
    auto it = entries_.find({service, account});
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void MemoryVault::write(const std::string& service, const std::string& account, const std::string& secret) {
    std::function<std::uint64_t()> now;
    {
        // The clock is copied out and called without the lock, so it may use the vault itself.
        std::lock_guard lock(mutex_);
        now = clock_;
    }
    write_copy(service, account, {secret, now ? now() : unix_time_ms()});
}

void MemoryVault::write_copy(const std::string& service, const std::string& account, const VaultCopy& copy) {
    const GivenUp given_up(mutex_, changed_);
    this_use = &given_up;
    std::unique_lock lock(mutex_);
    const bool dies = check(lock, Op::write, service);
    // Stored before the throw: the caller sees a failure though the entry is there.
    entries_[{service, account}] = copy;
    if (dies) throw VaultError(kKilled);
}

void MemoryVault::clock(std::function<std::uint64_t()> now) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(now);
}

bool MemoryVault::remove(const std::string& service, const std::string& account) {
    const GivenUp given_up(mutex_, changed_);
    this_use = &given_up;
    std::unique_lock lock(mutex_);
    const bool dies = wait_while_stopped(lock);
    // Worked out after the wait, since the lock state may change while the call is held. Passing
    // by also skips failures set with fail().
    const bool passed_by = locked_ && clears_silently_;
    if (!dies && !passed_by) unlock_or_fail(lock, Op::remove, service);
    const bool removed = !passed_by && entries_.erase({service, account}) > 0;
    if (dies) throw VaultError(kKilled);
    return removed;
}

bool MemoryVault::locked() {
    const GivenUp given_up(mutex_, changed_);
    this_use = &given_up;
    std::unique_lock lock(mutex_);
    if (wait_while_stopped(lock)) throw VaultError(kKilled);
    return locked_;
}

bool MemoryVault::keyring_out_of_reach() {
    const GivenUp given_up(mutex_, changed_);
    this_use = &given_up;
    std::unique_lock lock(mutex_);
    // With no keyring running, the service is out of reach rather than silent.
    try {
        wait_while_stopped(lock);
    } catch (const VaultError&) {
        if (!killed_) throw;
    }
    return killed_;
}

std::vector<std::string> MemoryVault::accounts(const std::string& service) {
    std::lock_guard lock(mutex_);
    if (killed_) throw VaultError(kKilled);
    std::vector<std::string> found;
    for (const auto& [name, secret] : entries_)
        if (name.first == service) found.push_back(name.second);
    return found;
}

void MemoryVault::lock(bool locked) {
    {
        std::lock_guard lock(mutex_);
        // Only a change from locked to unlocked reaches the watchers; a second lock(false) tells
        // nobody.
        if (!std::exchange(locked_, locked) || locked) return;
    }
    tell(&Watch::back);
}

void MemoryVault::clear_silently_while_locked(bool silent) {
    std::lock_guard lock(mutex_);
    clears_silently_ = silent;
}

void MemoryVault::answer_unlock(bool unlocks) {
    std::lock_guard lock(mutex_);
    unlocks_ = unlocks;
}

int MemoryVault::unlock_requests() const {
    std::lock_guard lock(mutex_);
    return unlock_requests_;
}

void MemoryVault::hold_prompts(bool held) {
    std::lock_guard lock(mutex_);
    hold_prompts_ = held;
}

void MemoryVault::close_prompt(bool unlocks) {
    std::lock_guard lock(mutex_);
    prompt_answer_ = unlocks;
    changed_.notify_all();
}

int MemoryVault::prompts_open() const {
    std::lock_guard lock(mutex_);
    return prompts_open_;
}

int MemoryVault::most_prompts_open() const {
    std::lock_guard lock(mutex_);
    return most_prompts_open_;
}

void MemoryVault::stop(bool stopped) {
    std::unique_lock lock(mutex_);
    stopped_ = stopped;
    changed_.notify_all();
    // Waiting gives the mutex up, which the held calls need in order to leave the queue.
    if (!stopped) wait_taken(lock);
}

void MemoryVault::keep_calls_given_up(bool kept) {
    std::lock_guard lock(mutex_);
    keep_given_up_ = kept;
    changed_.notify_all();
}

void MemoryVault::kill(bool held_calls_land) {
    {
        std::unique_lock lock(mutex_);
        killed_ = true;
        held_calls_land_ = held_calls_land;
        // Raised before the mutex is let go, so the calls released by clearing stopped_ find that
        // they were held through a kill.
        ++kills_;
        stopped_ = false;
        changed_.notify_all();
        wait_taken(lock);
    }
    tell(&Watch::left);
}

void MemoryVault::tell(std::function<void()> Watch::*which) {
    // Callbacks run under this mutex, so one that calls keyring_watch() would block on itself.
    std::lock_guard watching(watch_mutex_);
    for (const auto& [id, watch] : watches_) (watch.*which)();
}

VaultHold MemoryVault::keyring_watch(std::function<void()> left, std::function<void()> back) {
    std::lock_guard watching(watch_mutex_);
    // Ids are not reused, so letting go of an old watch cannot erase a newer one.
    const std::uint64_t id = ++last_watch_;
    watches_.emplace(id, Watch{std::move(left), std::move(back)});
    return VaultHold(this, [id](MemoryVault* vault) {
        std::lock_guard watching(vault->watch_mutex_);
        vault->watches_.erase(id);
    });
}

void MemoryVault::revive() {
    {
        std::lock_guard lock(mutex_);
        if (!std::exchange(killed_, false)) return;
    }
    tell(&Watch::back);
}

void MemoryVault::fail(Op op, const std::string& service) {
    std::lock_guard lock(mutex_);
    failing_.emplace(op, service);
}

}  // namespace kestrova::platform
