#include "platform/bounded_vault.hpp"

#include <condition_variable>
#include <future>
#include <system_error>
#include <thread>
#include <type_traits>

#include <fmt/format.h>

namespace kestrova::platform {

namespace {

thread_local VaultCallCancel* this_call = nullptr;

constexpr const char* kStopped = "o Kestrova está fechando e não espera mais pelo chaveiro do sistema";
constexpr const char* kPromptOpen =
    "o chaveiro do sistema já está pedindo a senha dele para outro pedido; responda a ele e tente de novo";
constexpr const char* kQuiet =
    "o chaveiro do sistema deixou de responder há pouco (ele está parado, ou um pedido de senha dele ficou aberto)";

std::string unanswered(std::chrono::milliseconds bound) {
    return fmt::format(
        "o chaveiro do sistema não respondeu em {} s (ele está parado, ou o pedido de senha ficou aberto sem resposta)",
        std::chrono::duration_cast<std::chrono::seconds>(bound).count());
}

}  // namespace

void VaultCallCancel::on_cancel(std::function<void()> cancel) {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    if (cancelled_) {
        cancel();
        return;
    }
    cancels_.push_back(std::move(cancel));
}

void VaultCallCancel::cancel() {
    std::lock_guard lock(mutex_);
    if (cancelled_ || finished_) return;
    cancelled_ = true;
    for (const auto& cancel : cancels_) cancel();
}

void VaultCallCancel::finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    cancels_.clear();
}

VaultCallCancel* vault_call_cancel() { return this_call; }

namespace {

// One call under way: its answer, and whether the caller still waits for it.
template <class Result>
struct BoundedCall {
    std::promise<Result> answer;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool stopped = false;
};

}  // namespace

BoundedVault::BoundedVault(std::shared_ptr<Vault> keyring, VaultBounds bounds)
    : keyring_(std::move(keyring)), bounds_(bounds) {}

void BoundedVault::check_answering() {
    std::lock_guard lock(mutex_);
    if (quiet_until_ && std::chrono::steady_clock::now() < *quiet_until_) throw VaultUnanswered(kQuiet);
}

template <class Result>
Result BoundedVault::bounded(const std::function<Result(Vault&)>& work, Wait wait) {
    const std::chrono::milliseconds bound = wait == Wait::prompt ? bounds_.prompt : bounds_.answer;
    check_answering();
    auto cancel = std::make_shared<VaultCallCancel>();
    auto call = std::make_shared<BoundedCall<Result>>();
    auto answer = call->answer.get_future();
    // stop() wakes the caller through the call's flag.
    cancel->on_cancel([call] {
        std::lock_guard lock(call->mutex);
        call->stopped = true;
        call->changed.notify_all();
    });
    {
        std::lock_guard lock(mutex_);
        running_.insert(cancel);
    }
    try {
        std::thread([keyring = keyring_, cancel, call, work] {
            this_call = cancel.get();
            try {
                if constexpr (std::is_void_v<Result>) {
                    work(*keyring);
                    call->answer.set_value();
                } else {
                    call->answer.set_value(work(*keyring));
                }
            } catch (...) {
                call->answer.set_exception(std::current_exception());
            }
            cancel->finish();
            this_call = nullptr;
            std::lock_guard lock(call->mutex);
            call->done = true;
            call->changed.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        std::lock_guard lock(mutex_);
        running_.erase(cancel);
        throw VaultError(std::string("não foi possível consultar o cofre: ") + e.what());
    }
    bool answered = false;
    bool stopped = false;
    {
        std::unique_lock lock(call->mutex);
        call->changed.wait_for(lock, bound, [&] { return call->done || call->stopped; });
        // What a call stopped midway answers is the cancellation's outcome, not the keyring's.
        stopped = call->stopped;
        answered = call->done && !stopped;
    }
    {
        std::lock_guard lock(mutex_);
        running_.erase(cancel);
        // A prompt left open says nothing of the keyring: the next action may ask again.
        if (answered)
            quiet_until_.reset();
        else if (!stopped && wait == Wait::answer)
            quiet_until_ = std::chrono::steady_clock::now() + bounds_.quiet;
    }
    if (!answered) {
        cancel->cancel();
        throw VaultUnanswered(stopped ? kStopped : unanswered(bound));
    }
    return answer.get();
}

void BoundedVault::stop() {
    std::set<std::shared_ptr<VaultCallCancel>> running;
    {
        std::lock_guard lock(mutex_);
        running.swap(running_);
    }
    for (const auto& call : running) call->cancel();
}

template <class Result>
Result BoundedVault::use(const std::function<Result(Vault&)>& work) {
    if (!locked()) return bounded<Result>(work, Wait::answer);
    // The keyring asks for its password: while that prompt is open, no other is asked for.
    std::unique_lock prompt(prompt_mutex_, std::try_to_lock);
    if (!prompt.owns_lock()) throw VaultLocked(kPromptOpen);
    return bounded<Result>(work, Wait::prompt);
}

// What the calls below hand to the keyring's thread is copied: a call given
// up outlives its caller's arguments.
std::optional<std::string> BoundedVault::read(const std::string& service, const std::string& account) {
    return use<std::optional<std::string>>(
        [service, account](Vault& keyring) { return keyring.read(service, account); });
}

void BoundedVault::write(const std::string& service, const std::string& account, const std::string& secret) {
    use<void>([service, account, secret](Vault& keyring) { keyring.write(service, account, secret); });
}

bool BoundedVault::remove(const std::string& service, const std::string& account) {
    return use<bool>([service, account](Vault& keyring) { return keyring.remove(service, account); });
}

bool BoundedVault::create(const std::string& service, const std::string& account, const std::string& secret) {
    return use<bool>([service, account, secret](Vault& keyring) { return keyring.create(service, account, secret); });
}

std::vector<std::string> BoundedVault::read_all(const std::string& service, const std::string& account) {
    return use<std::vector<std::string>>(
        [service, account](Vault& keyring) { return keyring.read_all(service, account); });
}

bool BoundedVault::locked() {
    return bounded<bool>([](Vault& keyring) { return keyring.locked(); }, Wait::answer);
}

bool BoundedVault::keyring_out_of_reach() {
    try {
        return bounded<bool>([](Vault& keyring) { return keyring.keyring_out_of_reach(); }, Wait::answer);
    } catch (const VaultUnanswered&) {
        return true;
    }
}

}  // namespace kestrova::platform
