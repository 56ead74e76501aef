#include "platform/fallback_vault.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "base/unix_time.hpp"

namespace kestrova::platform {

namespace {

constexpr const char* kAway = "o chaveiro do sistema não pode ser acessado agora";
constexpr const char* kNotAnsweredYet = "o chaveiro do sistema ainda não respondeu se pode guardar as senhas";

// The name a copy set aside by a join is kept under.
std::string earlier_name(const std::string& account, const VaultCopy& copy) {
    return "earlier:" + account + ":" + std::to_string(copy.written != 0 ? copy.written : unix_time_ms());
}

}  // namespace

FallbackVault::EntryTurn::EntryTurn(FallbackVault& vault, std::string service, std::string account, Take take)
    : vault_(vault), name_(std::move(service), std::move(account)) {
    std::unique_lock lock(vault_.turns_mutex_);
    // What is waited for: any turn taken, or only one a move took.
    const auto in_the_way = [&] {
        const auto turn = vault_.turns_.find(name_);
        return turn != vault_.turns_.end() && (take == Take::waiting || turn->second);
    };
    if (take != Take::if_free) vault_.turn_free_.wait(lock, [&] { return !in_the_way(); });
    held_ = vault_.turns_.emplace(name_, take != Take::waiting).second;
}

FallbackVault::EntryTurn::~EntryTurn() {
    if (!held_) return;
    std::lock_guard lock(vault_.turns_mutex_);
    vault_.turns_.erase(name_);
    vault_.turn_free_.notify_all();
}

FallbackVault::Keyring FallbackVault::keyring_state() {
    std::unique_lock probing(probe_mutex_, std::defer_lock);
    if (!VaultNoWait::here()) {
        probing.lock();
        return keyring_state(probing);
    }
    // Another thread asking the keyring is not waited for by a caller that
    // must answer at once; one that only reads the answer lets go at once.
    for (;;) {
        if (asking_in_background_ || asking_) throw VaultUnanswered(kNotAnsweredYet);
        if (probing.try_lock()) break;
        std::this_thread::yield();
    }
    return keyring_state(probing);
}

FallbackVault::Keyring FallbackVault::keyring_state(std::unique_lock<std::mutex>& probing) {
    if (state_ == Keyring::usable) return state_;
    if (answered_again_.exchange(false)) asked_.reset();
    const auto now = std::chrono::steady_clock::now();
    // A keyring that did not answer is asked again later, never by a caller that must answer at once.
    if (asked_ && (now - *asked_ < ask_again_after_ || (state_ == Keyring::silent && VaultNoWait::here())))
        return state_;
    {
        struct Asking {
            std::atomic<bool>& flag;
            explicit Asking(std::atomic<bool>& asking) : flag(asking) { flag = true; }
            ~Asking() { flag = false; }
        } asking(asking_);
        try {
            state_ = probe_() ? Keyring::usable : Keyring::away;
        } catch (const VaultError& e) {
            state_ = Keyring::silent;
            silence_ = e.what();
        }
    }
    asked_ = now;
    if (state_ != Keyring::usable) return state_;
    probing.unlock();
    move_all();
    return Keyring::usable;
}

std::optional<FallbackVault::Keyring> FallbackVault::keyring_state_unless_asked() {
    if (asking_in_background_) return std::nullopt;
    std::unique_lock probing(probe_mutex_, std::try_to_lock);
    if (!probing.owns_lock()) return std::nullopt;
    return keyring_state(probing);
}

void FallbackVault::probe_in_background() {
    // Asking from the moment this returns, before the thread gets to it.
    asking_in_background_ = true;
    try {
        std::thread([this] {
            (void)keyring_state();
            asking_in_background_ = false;
        }).detach();
    } catch (const std::system_error&) {
        asking_in_background_ = false;  // the first use asks instead
    }
}

bool FallbackVault::reach_known() { return keyring_state_unless_asked().has_value(); }

void FallbackVault::unreachable(Keyring state) const {
    if (state == Keyring::away) throw VaultAway(kAway);
    throw VaultUnanswered(silence_);
}

bool FallbackVault::keyring_took(const std::string& service, const std::string& account, const VaultCopy& copy) {
    keyring_.write_copy(service, account, copy);
    return keyring_.read(service, account) == copy.secret;
}

Vault::Join FallbackVault::joined(const std::string& service, const std::string& account, const VaultCopy& file_copy,
                                  const std::optional<VaultCopy>& keyring_copy) {
    Join joined{file_copy, "", {}};
    if (keyring_copy) {
        const bool keyring_newer = file_copy.written != 0 && keyring_copy->written > file_copy.written;
        const VaultCopy& older = keyring_newer ? file_copy : *keyring_copy;
        joined = {keyring_newer ? *keyring_copy : file_copy, earlier_name(account, older), older};
    }
    std::lock_guard lock(rule_mutex_);
    for (const auto& rule : rules_) rule(service, account, file_copy, keyring_copy, joined);
    return joined;
}

bool FallbackVault::join(const std::string& service, const std::string& account, const VaultCopy& file_copy,
                         const std::optional<VaultCopy>& keyring_copy) {
    Join joined = this->joined(service, account, file_copy, keyring_copy);
    if (!joined.aside.empty()) {
        const auto kept = keyring_.read(service, joined.aside);
        if (kept && *kept != joined.aside_copy.secret)
            return false;  // a name holding another secret is never overwritten
        if (!kept && !keyring_took(service, joined.aside, joined.aside_copy)) return false;
    }
    if (!keyring_copy || joined.kept.secret != keyring_copy->secret) {
        // A copy of unknown time taking the keyring's place is as new as this move.
        if (joined.kept.written == 0) joined.kept.written = unix_time_ms();
        if (!keyring_took(service, account, joined.kept)) return false;
    }
    drop_earlier(service, account, joined.aside);
    return true;
}

// Once a join has the newer copy read back, the copies earlier joins set
// aside go: the last one stays.
void FallbackVault::drop_earlier(const std::string& service, const std::string& account,
                                 const std::string& kept) noexcept {
    const std::string prefix = "earlier:" + account + ":";
    if (!kept.starts_with(prefix)) return;
    try {
        for (const auto& name : keyring_.accounts(service)) {
            const std::string_view at = std::string_view(name).substr(std::min(prefix.size(), name.size()));
            if (name == kept || !name.starts_with(prefix) || at.empty() ||
                !std::all_of(at.begin(), at.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            keyring_.remove(service, name);
        }
    } catch (const VaultError&) {
        // they go at a later join
    }
}

// What the file keeps moves to the keyring: a copy the keyring does not hold
// yet, or that joins the one it holds, and a removal made later than the
// keyring's copy was written. The file's entry goes only once the keyring
// gives back what it is to hold. A locked keyring is left alone: moving is
// housekeeping, never a reason to ask for its password.
void FallbackVault::move(const std::string& service, const std::string& account, EntryTurn::Take take) noexcept {
    try {
        // A write of the entry under way takes the file's copy's place itself.
        const EntryTurn turn(*this, service, account, take);
        if (!turn || keyring_.locked()) return;
        const auto kept = file_.entry(service, account);
        if (!kept) return;
        const auto held = keyring_.read_copy(service, account);
        if (!kept->secret) {
            if (held && !(kept->written != 0 && held->written > kept->written)) keyring_.remove(service, account);
        } else if ((!held || held->secret != *kept->secret) &&
                   !join(service, account, {*kept->secret, kept->written}, held)) {
            return;
        }
        file_.remove_if(service, account, *kept);
    } catch (const VaultError&) {
        // it stays in the file for a later try
    }
}

void FallbackVault::move_all() noexcept {
    try {
        const auto entries = file_.entries();
        if (entries.empty() || keyring_.locked()) return;
        for (const auto& [name, kept] : entries) move(name.first, name.second);
    } catch (const VaultError&) {
        // a damaged or unreadable file is left as it is
    }
}

std::optional<VaultCopy> FallbackVault::read_copy(const std::string& service, const std::string& account) {
    auto kept = file_.entry(service, account);
    const Keyring state = keyring_state();
    if (kept && state == Keyring::usable) {
        // A move of the entry under way (the start's, in the background)
        // has not removed the file's copy yet: the copy it is joining in
        // the keyring is the one to answer, not the file's alone.
        move(service, account, EntryTurn::Take::after_moves);
        // Moved, the copy the keyring kept in use is the one read.
        kept = file_.entry(service, account);
    }
    if (kept) return kept->secret ? std::optional(VaultCopy{*kept->secret, kept->written}) : std::nullopt;
    if (state != Keyring::usable) unreachable(state);
    return keyring_.read_copy(service, account);
}

std::optional<std::string> FallbackVault::read(const std::string& service, const std::string& account) {
    if (auto copy = read_copy(service, account)) return std::move(copy->secret);
    return std::nullopt;
}

void FallbackVault::write(const std::string& service, const std::string& account, const std::string& secret) {
    write_copy(service, account, {secret, unix_time_ms()});
}

void FallbackVault::write_copy(const std::string& service, const std::string& account, const VaultCopy& copy) {
    const FileEntry as_kept{copy.secret, copy.written};
    const Keyring state = keyring_state();
    if (state == Keyring::away) return file_.put(service, account, as_kept);
    if (state == Keyring::silent) unreachable(state);
    {
        const EntryTurn turn(*this, service, account, EntryTurn::Take::waiting);
        // A copy the file keeps is replaced first: a program ended right
        // after the keyring took this one finds the same in both.
        if (file_.entry(service, account)) file_.put(service, account, as_kept);
        try {
            keyring_.write_copy(service, account, copy);
        } catch (const VaultOutOfReach&) {
            throw;  // locked by the user, or not answering: its secrets do not go elsewhere
        } catch (const VaultError&) {
            return file_.put(service, account, as_kept);
        }
        file_.remove_if(service, account, as_kept);
    }
    // A keyring that takes secrets again takes those it refused before.
    move_all();
}

bool FallbackVault::remove(const std::string& service, const std::string& account) {
    return remove_at(service, account, unix_time_ms());
}

bool FallbackVault::remove_at(const std::string& service, const std::string& account, std::uint64_t at) {
    const FileEntry removal{std::nullopt, at};
    const Keyring state = keyring_state();
    if (state == Keyring::away) {
        // A keyring out of reach may hold a copy: the removal waits for it.
        const auto kept = file_.entry(service, account);
        file_.put(service, account, removal);
        return kept && kept->secret;
    }
    if (state == Keyring::silent) unreachable(state);
    const EntryTurn turn(*this, service, account, EntryTurn::Take::waiting);
    // As for a write, the removal takes the place of a copy the file keeps first.
    const auto kept = file_.entry(service, account);
    if (kept) file_.put(service, account, removal);
    const bool removed = keyring_.remove(service, account);
    file_.remove_if(service, account, removal);
    return removed || (kept && kept->secret.has_value());
}

bool FallbackVault::create(const std::string& service, const std::string& account, const std::string& secret) {
    if (const auto kept = file_.entry(service, account); kept && kept->secret) return false;
    const Keyring state = keyring_state();
    if (state == Keyring::away) {
        file_.put(service, account, {secret, unix_time_ms()});
        return true;
    }
    if (state == Keyring::silent) unreachable(state);
    const bool made = keyring_.create(service, account, secret);
    // The keyring answered, so it is unlocked now (this very call may have
    // asked for that): what the file keeps moves to it.
    move_all();
    return made;
}

// A keyring reached here may have been unlocked by this very read, after the
// move at its first use passed the file by: what the file keeps moves now.
// Both copies are answered as they were found.
std::vector<std::string> FallbackVault::read_all(const std::string& service, const std::string& account) {
    std::vector<std::string> all;
    if (auto kept = file_.entry(service, account); kept && kept->secret) all.push_back(std::move(*kept->secret));
    const Keyring state = keyring_state();
    if (state == Keyring::away) return all;
    if (state == Keyring::silent) {
        if (all.empty()) unreachable(state);
        return all;
    }
    auto held = keyring_.read(service, account);
    if (held && (all.empty() || *held != all.front())) all.push_back(std::move(*held));
    move_all();
    return all;
}

bool FallbackVault::locked() {
    const Keyring state = keyring_state();
    if (state == Keyring::silent) unreachable(state);
    return state == Keyring::usable && keyring_.locked();
}

bool FallbackVault::keyring_out_of_reach() { return keyring_state() != Keyring::usable; }

Vault::Place FallbackVault::place() {
    const auto state = keyring_state_unless_asked();
    if (!state) return Place::unknown;
    switch (*state) {
        case Keyring::usable:
            return Place::keyring;
        case Keyring::away:
            return Place::file;
        case Keyring::silent:
            break;
    }
    return Place::unknown;
}

void FallbackVault::ask_again() {
    {
        std::lock_guard lock(probe_mutex_);
        asked_.reset();
    }
    keyring_.ask_again();
}

void FallbackVault::answers_again_watch(std::function<void()> answers) {
    keyring_.answers_again_watch([this, answers = std::move(answers)] {
        answered_again_ = true;
        if (answers) answers();
    });
}

void FallbackVault::keep_for_next_start(const std::string& service, const std::string& account,
                                        const std::optional<std::string>& secret, std::uint64_t written) {
    const auto kept = file_.entry(service, account);
    // Two copies a rule joins into one, nothing set aside, stay as that one.
    if (kept && kept->secret && secret) {
        const Join join = joined(service, account, {*secret, written}, VaultCopy{*kept->secret, kept->written});
        if (join.aside.empty()) return file_.put(service, account, {join.kept.secret, join.kept.written});
    }
    if (kept && kept->written > written) return;
    file_.put(service, account, {secret, written});
}

// A keyring that started (or was unlocked) since is asked here too, so that
// the file is not named while one could keep what it holds.
std::optional<std::filesystem::path> FallbackVault::private_file() {
    if (file_.private_file() && keyring_state_unless_asked() == Keyring::usable) move_all();
    return file_.private_file();
}

std::vector<std::string> FallbackVault::private_accounts(const std::string& service) {
    std::vector<std::string> accounts;
    try {
        for (auto& [name, kept] : file_.entries())
            if (name.first == service && kept.secret) accounts.push_back(name.second);
    } catch (const VaultError&) {
        // a damaged file names nothing
    }
    return accounts;
}

void FallbackVault::private_file_watch(PrivateFileWatch changed) { file_.private_file_watch(std::move(changed)); }

void FallbackVault::join_rule(JoinRule rule) {
    std::lock_guard lock(rule_mutex_);
    rules_.push_back(std::move(rule));
}

}  // namespace kestrova::platform
