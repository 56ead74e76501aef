#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/vault.hpp"

namespace kestrova::platform {

// How long a keyring call may take before it is given up.
struct VaultBounds {
    // A call the keyring answers by itself (a D-Bus round trip): only a
    // stopped or stuck keyring takes longer.
    std::chrono::milliseconds answer{10'000};
    // A call that may wait on the keyring's unlock prompt: time for a user
    // to read it and type the password.
    std::chrono::milliseconds prompt{120'000};
    // Once a call the keyring answers by itself went unanswered, later ones
    // fail at once for this long instead of each waiting its bound again.
    std::chrono::milliseconds quiet{60'000};
    // A call the keyring answers by itself, for a caller that must answer at
    // once (see VaultNoWait): a keyring that answers takes it well within this.
    std::chrono::milliseconds at_once{500};
};

// The cancellation of the bounded call running on this thread, for a vault
// whose calls can be given up midway (libsecret's GCancellable, which also
// closes an unlock prompt the call opened). Thread-safe.
class VaultCallCancel {
public:
    // Runs `cancel` when the call is given up; at once when it already was.
    // It runs on the thread that gives up, never after the call ended, and
    // must not wait on the call.
    void on_cancel(std::function<void()> cancel);
    void cancel();
    // The call ended: nothing is cancelled any more.
    void finish();

private:
    std::mutex mutex_;
    bool cancelled_ = false;
    bool finished_ = false;
    std::vector<std::function<void()>> cancels_;
};

// This thread's bounded call, or null outside one.
VaultCallCancel* vault_call_cancel();

// The keyring's calls, each bounded: run on a thread of its own and given up
// (cancelled) at its bound with VaultUnanswered, so that a stopped keyring
// or an unlock prompt left open holds no caller past it. Whether a call may
// wait on a prompt is asked first (locked(), which never prompts); one
// prompt is open at a time. A call given up goes on until the keyring
// returns, using only what it keeps alive. A write is stamped with the time
// it was asked for, not the time the keyring gets to it: a write given up
// may still land later, but never over a later change of its entry. The
// changes of one entry (writes, removals) reach the keyring one at a time,
// in the order they were asked for; one given up before its turn never
// reaches it, and a write older than the one the entry last took is dropped.
// A removal is done only once a read finds the entry gone. The calls waiting
// on the keyring end as soon as it leaves the bus. After a call it did not
// answer, one more question waits on it, unbounded: its answer ends the quiet
// and is told (see answers_again_watch), as is a keyring back on the bus,
// replaced or unlocked. Thread-safe.
class BoundedVault final : public Vault {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // `now` tells when the quiet after an unanswered call ends.
    explicit BoundedVault(std::shared_ptr<Vault> keyring, VaultBounds bounds = {},
                          Clock now = std::chrono::steady_clock::now);
    ~BoundedVault() override;
    BoundedVault(const BoundedVault&) = delete;
    BoundedVault& operator=(const BoundedVault&) = delete;

    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void write(const std::string& service, const std::string& account, const std::string& secret) override;
    bool remove(const std::string& service, const std::string& account) override;
    bool create(const std::string& service, const std::string& account, const std::string& secret) override;
    std::vector<std::string> read_all(const std::string& service, const std::string& account) override;
    std::optional<VaultCopy> read_copy(const std::string& service, const std::string& account) override;
    void write_copy(const std::string& service, const std::string& account, const VaultCopy& copy) override;
    std::vector<std::string> accounts(const std::string& service) override;
    bool locked() override;
    // Whether the keyring answered that it has no collection to keep
    // secrets in; throws VaultUnanswered when it did not answer.
    bool keyring_out_of_reach() override;
    // The next call is made even within the quiet after an unanswered one.
    void ask_again() override;

    // For the exit: the calls under way get `share` more to end (waited
    // for here), none while a question the keyring did not answer waits;
    // then they are given up. Calls made meanwhile end by then too, and
    // later ones fail at once while the hold lives (it must not outlive the
    // vault). The question waiting for the keyring's answer is given up.
    VaultHold stop(std::chrono::milliseconds share) override;
    // `answers` runs under the vault's lock, so that it never runs once
    // replaced: it must not call the vault.
    void answers_again_watch(std::function<void()> answers) override;
    bool waits_for_answer() override;

private:
    class EntryLines;
    class Heard;
    using Entry = std::pair<std::string, std::string>;
    // What a call waits on: the keyring alone, or a prompt's user too.
    enum class Wait { answer, prompt };
    // `change`: the entry the call changes, whose line it waits in.
    template <class Result>
    Result bounded(const std::function<Result(Vault&)>& work, Wait wait, const std::optional<Entry>& change = {});
    // A call that may prompt: bounded by the prompt's bound while the keyring
    // is locked, and refused (VaultLocked) while another call's prompt is open.
    template <class Result>
    Result use(const std::function<Result(Vault&)>& work, const std::optional<Entry>& change = {});
    // A call's wait: when it ends, and how often the keyring had left the
    // bus as it began.
    struct CallWait {
        std::chrono::steady_clock::time_point deadline;
        std::uint64_t departures;
    };
    // Refuses a call while the keyring is not waited on; else its wait of `bound`.
    CallWait check_answering(std::chrono::milliseconds bound);
    // Under mutex_: after a call the keyring did not answer, asks it once
    // more, unbounded, unless that question waits already.
    void listen_for_answer();
    // The keyring answered that question.
    void answered_again(const std::shared_ptr<VaultCallCancel>& question);
    // The keyring left the bus: the calls waiting on it end.
    void keyring_left();
    // The keyring may be asked again (back on the bus, replaced, unlocked):
    // the quiet ends, and that is told as an answer.
    void keyring_back();

    std::shared_ptr<Vault> keyring_;
    const VaultBounds bounds_;
    const Clock now_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::mutex prompt_mutex_;
    std::optional<std::chrono::steady_clock::time_point> quiet_until_;
    bool ask_again_ = false;
    // From stop() while its holds live: when the exit's share for the keyring ends.
    std::optional<std::chrono::steady_clock::time_point> stop_at_;
    int stop_holds_ = 0;
    std::set<std::shared_ptr<VaultCallCancel>> running_;
    // How often the keyring left the bus.
    std::uint64_t departures_ = 0;
    // The question waiting for the keyring's answer after one it did not answer.
    std::shared_ptr<VaultCallCancel> listening_;
    std::function<void()> answers_;
    // Shared with the calls: one given up outlives the vault.
    std::shared_ptr<EntryLines> lines_;
    // Shared with the threads that tell what the keyring did: they reach the
    // vault only while it lives.
    std::shared_ptr<Heard> heard_;
    std::once_flag watched_;
    VaultHold watch_;
};

}  // namespace kestrova::platform
