#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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
// returns, using only `keyring`, which it keeps alive. Thread-safe.
class BoundedVault final : public Vault {
public:
    explicit BoundedVault(std::shared_ptr<Vault> keyring, VaultBounds bounds = {});

    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void write(const std::string& service, const std::string& account, const std::string& secret) override;
    bool remove(const std::string& service, const std::string& account) override;
    bool create(const std::string& service, const std::string& account, const std::string& secret) override;
    std::vector<std::string> read_all(const std::string& service, const std::string& account) override;
    bool locked() override;
    // A keyring that does not answer is out of reach too.
    bool keyring_out_of_reach() override;

    // For the exit: gives up every call under way, so that what waits on the
    // keyring ends now; a later call is bounded as any.
    void stop();

private:
    // What a call waits on: the keyring alone, or a prompt's user too.
    enum class Wait { answer, prompt };
    template <class Result>
    Result bounded(const std::function<Result(Vault&)>& work, Wait wait);
    // A call that may prompt: bounded by the prompt's bound while the keyring
    // is locked, and refused (VaultLocked) while another call's prompt is open.
    template <class Result>
    Result use(const std::function<Result(Vault&)>& work);
    void check_answering();

    std::shared_ptr<Vault> keyring_;
    const VaultBounds bounds_;
    std::mutex mutex_;
    std::mutex prompt_mutex_;
    std::optional<std::chrono::steady_clock::time_point> quiet_until_;
    std::set<std::shared_ptr<VaultCallCancel>> running_;
};

}  // namespace kestrova::platform
