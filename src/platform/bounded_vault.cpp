#include "platform/bounded_vault.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <system_error>
#include <thread>
#include <type_traits>

#include <fmt/format.h>

#include "base/unix_time.hpp"

namespace kestrova::platform {

namespace {

thread_local VaultCallCancel* this_call = nullptr;

constexpr const char* kStopped = "o Kestrova está fechando e não espera mais pelo chaveiro do sistema";
constexpr const char* kPromptOpen =
    "o chaveiro do sistema já está pedindo a senha dele para outro pedido; responda a ele e tente de novo";
constexpr const char* kLeftTheLine = "o pedido ao chaveiro do sistema foi abandonado antes de chegar a ele";
constexpr const char* kStillHeld = "o chaveiro do sistema não apagou a senha guardada nele";
// The clear before the read that unlocked the keyring, and the one after it.
constexpr int kClearsUntilGone = 2;
constexpr const char* kQuiet =
    "o chaveiro do sistema deixou de responder há pouco (ele está parado, ou um pedido de senha dele ficou aberto)";
constexpr const char* kLeft = "o chaveiro do sistema terminou antes de responder";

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
    // Set on the thread that gives the call up.
    std::atomic<bool> given_up{false};
};

}  // namespace

// The changes of each entry on their way to the keyring, in the order they
// were asked for, and when the write each entry took last was made. Held by
// the calls, so that one given up still finds it.
class BoundedVault::EntryLines {
public:
    // A change of `entry` asked for now: its place, at the end of the line.
    std::uint64_t join(const Entry& entry) {
        std::lock_guard lock(mutex_);
        lines_[entry].waiting.push_back(++last_);
        return last_;
    }
    // Waits until the change is the first of its line; false when it was
    // given up first (it has left the line then).
    bool wait_turn(const Entry& entry, std::uint64_t place, const std::atomic<bool>& given_up) {
        std::unique_lock lock(mutex_);
        Line& line = lines_[entry];
        turn_.wait(lock, [&] { return line.waiting.front() == place || given_up; });
        if (!given_up) return true;
        std::erase(line.waiting, place);
        turn_.notify_all();
        return false;
    }
    // The change at the front of the line ended: the next one's turn.
    void leave(const Entry& entry, std::uint64_t place) {
        std::lock_guard lock(mutex_);
        std::erase(lines_[entry].waiting, place);
        turn_.notify_all();
    }
    // A call was given up: one waiting in a line leaves it.
    void wake() {
        std::lock_guard lock(mutex_);
        turn_.notify_all();
    }
    // Whether the entry took a write made later than `written` since its
    // last removal; never for a write of unknown time (0).
    bool took_later(const Entry& entry, std::uint64_t written) {
        std::lock_guard lock(mutex_);
        return written != 0 && lines_[entry].took > written;
    }
    // The entry took a write made at `written`, or (0) was removed.
    void took(const Entry& entry, std::uint64_t written) {
        std::lock_guard lock(mutex_);
        lines_[entry].took = written;
    }

private:
    struct Line {
        std::deque<std::uint64_t> waiting;
        std::uint64_t took = 0;
    };
    std::mutex mutex_;
    std::condition_variable turn_;
    std::map<Entry, Line> lines_;
    std::uint64_t last_ = 0;
};

// What the keyring's threads tell (it left the bus, it answered again) reaches
// the vault only while it lives.
class BoundedVault::Heard {
public:
    explicit Heard(BoundedVault* vault) : vault_(vault) {}
    void gone() {
        std::lock_guard lock(mutex_);
        vault_ = nullptr;
    }
    void left() {
        std::lock_guard lock(mutex_);
        if (vault_) vault_->keyring_left();
    }
    void answered(const std::shared_ptr<VaultCallCancel>& question) {
        std::lock_guard lock(mutex_);
        if (vault_) vault_->answered_again(question);
    }
    void back() {
        std::lock_guard lock(mutex_);
        if (vault_) vault_->keyring_back();
    }

private:
    std::mutex mutex_;
    BoundedVault* vault_;
};

BoundedVault::BoundedVault(std::shared_ptr<Vault> keyring, VaultBounds bounds, Clock now)
    : keyring_(std::move(keyring)),
      bounds_(bounds),
      now_(std::move(now)),
      lines_(std::make_shared<EntryLines>()),
      heard_(std::make_shared<Heard>(this)) {}

BoundedVault::~BoundedVault() {
    heard_->gone();
    std::shared_ptr<VaultCallCancel> listening;
    {
        std::lock_guard lock(mutex_);
        listening.swap(listening_);
    }
    if (listening) listening->cancel();
}

BoundedVault::CallWait BoundedVault::check_answering(std::chrono::milliseconds bound) {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // Past the exit's share, the keyring is asked nothing more.
    if (stop_at_ && now >= *stop_at_) throw VaultUnanswered(kStopped);
    // A caller that must answer at once asks a keyring that went unanswered nothing, past the quiet too.
    if (quiet_until_ && (VaultNoWait::here() || (now_() < *quiet_until_ && !ask_again_))) throw VaultUnanswered(kQuiet);
    ask_again_ = false;
    return {stop_at_ ? std::min(now + bound, *stop_at_) : now + bound, departures_};
}

void BoundedVault::listen_for_answer() {
    if (listening_) return;
    auto question = std::make_shared<VaultCallCancel>();
    try {
        std::thread([keyring = keyring_, heard = heard_, question] {
            this_call = question.get();
            try {
                (void)keyring->locked();
            } catch (const VaultError&) {
                // an answer too: a keyring that ended answers so
            }
            question->finish();
            this_call = nullptr;
            heard->answered(question);
        }).detach();
    } catch (const std::system_error&) {
        return;  // the next call that goes unanswered asks again
    }
    listening_ = std::move(question);
}

void BoundedVault::answered_again(const std::shared_ptr<VaultCallCancel>& question) {
    std::lock_guard lock(mutex_);
    // Given up (the exit): that says nothing.
    if (listening_ != question) return;
    listening_.reset();
    quiet_until_.reset();
    if (answers_) answers_();
}

// Whatever the question waiting on the one before answers, or whether it
// ever does, the keyring there now is asked at once.
void BoundedVault::keyring_back() {
    std::shared_ptr<VaultCallCancel> listening;
    {
        std::lock_guard lock(mutex_);
        listening.swap(listening_);
        quiet_until_.reset();
        if (answers_) answers_();
    }
    if (listening) listening->cancel();
}

bool BoundedVault::waits_for_answer() {
    std::lock_guard lock(mutex_);
    return listening_ != nullptr;
}

void BoundedVault::answers_again_watch(std::function<void()> answers) {
    std::lock_guard lock(mutex_);
    answers_.swap(answers);
}

void BoundedVault::keyring_left() {
    std::set<std::shared_ptr<VaultCallCancel>> running;
    {
        std::lock_guard lock(mutex_);
        ++departures_;
        running = running_;
    }
    for (const auto& call : running) call->cancel();
}

void BoundedVault::ask_again() {
    std::lock_guard lock(mutex_);
    ask_again_ = true;
}

template <class Result>
Result BoundedVault::bounded(const std::function<Result(Vault&)>& work, Wait wait, const std::optional<Entry>& change) {
    const std::chrono::milliseconds bound = wait == Wait::prompt  ? bounds_.prompt
                                            : VaultNoWait::here() ? std::min(bounds_.answer, bounds_.at_once)
                                                                  : bounds_.answer;
    const auto [deadline, departures] = check_answering(bound);
    auto cancel = std::make_shared<VaultCallCancel>();
    auto call = std::make_shared<BoundedCall<Result>>();
    auto answer = call->answer.get_future();
    // stop() wakes the caller through the call's flag, and the call itself
    // when it still waits for its turn.
    cancel->on_cancel([call, lines = lines_] {
        call->given_up = true;
        lines->wake();
        std::lock_guard lock(call->mutex);
        call->stopped = true;
        call->changed.notify_all();
    });
    {
        std::lock_guard lock(mutex_);
        running_.insert(cancel);
    }
    // Its place in the entry's line is taken here, in the order the callers ask.
    const std::uint64_t place = change ? lines_->join(*change) : 0;
    try {
        std::thread([keyring = keyring_, lines = lines_, cancel, call, work, change, place] {
            this_call = cancel.get();
            const bool in_turn = !change || lines->wait_turn(*change, place, call->given_up);
            try {
                if (!in_turn) throw VaultUnanswered(kLeftTheLine);
                if constexpr (std::is_void_v<Result>) {
                    work(*keyring);
                    call->answer.set_value();
                } else {
                    call->answer.set_value(work(*keyring));
                }
            } catch (...) {
                call->answer.set_exception(std::current_exception());
            }
            if (change && in_turn) lines->leave(*change, place);
            cancel->finish();
            this_call = nullptr;
            std::lock_guard lock(call->mutex);
            call->done = true;
            call->changed.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        if (change) lines_->leave(*change, place);
        std::lock_guard lock(mutex_);
        running_.erase(cancel);
        throw VaultError(std::string("não foi possível consultar o cofre: ") + e.what());
    }
    bool answered = false;
    bool stopped = false;
    bool left = false;
    {
        std::unique_lock lock(call->mutex);
        call->changed.wait_until(lock, deadline, [&] { return call->done || call->stopped; });
        // What a call stopped midway answers is the cancellation's outcome, not the keyring's.
        stopped = call->stopped;
        answered = call->done && !stopped;
    }
    {
        std::lock_guard lock(mutex_);
        running_.erase(cancel);
        ended_.notify_all();
        // A keyring that left the bus answers nothing more: as one that ended.
        left = !answered && departures_ != departures;
        // The exit's share ran out: that says nothing of the keyring either.
        stopped = !left && (stopped || (!answered && stop_at_ && std::chrono::steady_clock::now() >= *stop_at_));
        // A prompt left open says nothing of the keyring: the next action may ask again.
        if (answered) {
            quiet_until_.reset();
        } else if (!stopped && !left && wait == Wait::answer) {
            quiet_until_ = now_() + bounds_.quiet;
            listen_for_answer();
        }
    }
    // Watched from the end of the first call: a program that never asks the
    // keyring watches nothing, and the keyring's own connection is set up by
    // then (a watch setting the bus up beside it stalled the call).
    std::call_once(watched_, [this] {
        watch_ = keyring_->keyring_watch([heard = heard_] { heard->left(); }, [heard = heard_] { heard->back(); });
    });
    if (!answered) {
        cancel->cancel();
        if (left) throw VaultError(kLeft);
        throw VaultUnanswered(stopped ? kStopped : unanswered(bound));
    }
    return answer.get();
}

VaultHold BoundedVault::stop(std::chrono::milliseconds share) {
    std::set<std::shared_ptr<VaultCallCancel>> running;
    std::shared_ptr<VaultCallCancel> listening;
    {
        std::unique_lock lock(mutex_);
        ++stop_holds_;
        // A keyring that left a question unanswered is not waited on again.
        stop_at_ = std::chrono::steady_clock::now() + (listening_ ? std::chrono::milliseconds(0) : share);
        ended_.wait_until(lock, *stop_at_, [this] { return running_.empty(); });
        running.swap(running_);
        listening.swap(listening_);
    }
    for (const auto& call : running) call->cancel();
    if (listening) listening->cancel();
    return VaultHold(this, [](BoundedVault* vault) {
        std::lock_guard lock(vault->mutex_);
        if (--vault->stop_holds_ == 0) vault->stop_at_.reset();
    });
}

template <class Result>
Result BoundedVault::use(const std::function<Result(Vault&)>& work, const std::optional<Entry>& change) {
    if (!locked()) return bounded<Result>(work, Wait::answer, change);
    // The keyring asks for its password: while that prompt is open, no other is asked for.
    std::unique_lock prompt(prompt_mutex_, std::try_to_lock);
    if (!prompt.owns_lock()) throw VaultLocked(kPromptOpen);
    return bounded<Result>(work, Wait::prompt, change);
}

// What the calls below hand to the keyring's thread is copied: a call given
// up outlives its caller's arguments.
std::optional<std::string> BoundedVault::read(const std::string& service, const std::string& account) {
    return use<std::optional<std::string>>(
        [service, account](Vault& keyring) { return keyring.read(service, account); });
}

void BoundedVault::write(const std::string& service, const std::string& account, const std::string& secret) {
    write_copy(service, account, {secret, unix_time_ms()});
}

std::optional<VaultCopy> BoundedVault::read_copy(const std::string& service, const std::string& account) {
    return use<std::optional<VaultCopy>>(
        [service, account](Vault& keyring) { return keyring.read_copy(service, account); });
}

// A write that finds a later one taken already (asked for first, or made
// later by another thread that asked first) is dropped: the keyring keeps
// the later one, as the Secret Service answers the copy written last.
void BoundedVault::write_copy(const std::string& service, const std::string& account, const VaultCopy& copy) {
    Entry entry{service, account};
    use<void>(
        [lines = lines_, entry, copy](Vault& keyring) {
            if (lines->took_later(entry, copy.written)) return;
            keyring.write_copy(entry.first, entry.second, copy);
            lines->took(entry, copy.written);
        },
        entry);
}

std::vector<std::string> BoundedVault::accounts(const std::string& service) {
    return bounded<std::vector<std::string>>([service](Vault& keyring) { return keyring.accounts(service); },
                                             Wait::answer);
}

// A clear confirms nothing: the Secret Service's, on a locked collection,
// passes its entries by and reports no error. A removal is done once a read
// finds no copy; that read asks to unlock a locked keyring (refused:
// VaultLocked), and once unlocked the entry is cleared again.
bool BoundedVault::remove(const std::string& service, const std::string& account) {
    Entry entry{service, account};
    return use<bool>(
        [lines = lines_, entry](Vault& keyring) {
            bool removed = false;
            for (int clear = 1;; ++clear) {
                removed = keyring.remove(entry.first, entry.second) || removed;
                if (!keyring.read_copy(entry.first, entry.second)) break;
                if (clear == kClearsUntilGone) throw VaultError(kStillHeld);
            }
            lines->took(entry, 0);
            return removed;
        },
        entry);
}

bool BoundedVault::create(const std::string& service, const std::string& account, const std::string& secret) {
    return use<bool>([service, account, secret](Vault& keyring) { return keyring.create(service, account, secret); },
                     Entry{service, account});
}

std::vector<std::string> BoundedVault::read_all(const std::string& service, const std::string& account) {
    return use<std::vector<std::string>>(
        [service, account](Vault& keyring) { return keyring.read_all(service, account); });
}

bool BoundedVault::locked() {
    return bounded<bool>([](Vault& keyring) { return keyring.locked(); }, Wait::answer);
}

bool BoundedVault::keyring_out_of_reach() {
    return bounded<bool>([](Vault& keyring) { return keyring.keyring_out_of_reach(); }, Wait::answer);
}

}  // namespace kestrova::platform
