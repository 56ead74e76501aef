/*
 * Keeps one mutex-guarded table of running sessions and of launches still under way, and lets
 * other threads wait for it to change. A launch claims its id, inserts a session, then releases
 * the claim; removal goes through take_same or take_all. Removals and released claims notify one
 * condition variable, on which holds_once_launched and wait_gone sleep. A separate shared counter
 * tracks terminal threads, so the exit can empty the table first and then wait for them.
 */
#include "terminals/terminals.hpp"

#include <thread>
#include <utility>

#include "base/user_error.hpp"

namespace kestrova::terminals {

namespace {

constexpr const char* kTerminalRunning = "Esta instância já possui um terminal ativo.";

}  // namespace

TerminalSession* Terminals::Locked::find(const std::string& id) {
    auto it = held_->entries.find(id);
    return it == held_->entries.end() ? nullptr : it->second.get();
}

std::vector<std::string> Terminals::Locked::ids() const {
    std::vector<std::string> ids;
    for (const auto& [id, session] : held_->entries) ids.push_back(id);
    return ids;
}

// Looks at entries only, not at launch claims: terminal_spawn asks this while its own launch may
// still hold the claim, which must not refuse it.
std::optional<std::string> Terminals::Locked::refusal(const std::string& id) const {
    if (held_->closed) return std::string(kProgramEnding);
    if (held_->entries.contains(id)) return kTerminalRunning;
    return std::nullopt;
}

bool Terminals::Locked::holds(const std::string& id) const {
    return held_->entries.contains(id) || held_->launching.contains(id);
}

std::optional<std::string> Terminals::Locked::claim(const std::string& id) {
    if (held_->closed) return std::string(kProgramEnding);
    if (holds(id)) return kTerminalRunning;
    held_->launching.insert(id);
    return std::nullopt;
}

// Release after the insert, not before: a waiter in holds_once_launched that wakes between the two
// would find no entry and answer false.
void Terminals::Locked::release_claim(const std::string& id) {
    held_->launching.erase(id);
    terminals_->changed_.notify_all();
}

void Terminals::Locked::insert(const std::string& id, std::unique_ptr<TerminalSession> session) {
    held_->entries[id] = std::move(session);
}

// Compares the address of the flag, not its value, so a late call from a replaced session gets
// null and leaves the successor in place.
std::unique_ptr<TerminalSession> Terminals::Locked::take_same(const std::string& id, const std::atomic<bool>* ended) {
    auto& entries = held_->entries;
    auto it = entries.find(id);
    if (it == entries.end() || it->second->ended.get() != ended) return nullptr;
    auto session = std::move(it->second);
    entries.erase(it);
    terminals_->changed_.notify_all();
    return session;
}

std::optional<Terminals::Locked> Terminals::lock() {
    auto held = table_.lock();
    if (!held) return std::nullopt;
    return Locked(*this, std::move(*held));
}

std::size_t Terminals::size() { return table_.lock_ignoring_poison()->entries.size(); }

std::vector<std::unique_ptr<TerminalSession>> Terminals::take_all() {
    std::unordered_map<std::string, std::unique_ptr<TerminalSession>> taken;
    {
        auto table = table_.lock_ignoring_poison();
        table->closed = true;
        // Closing and emptying under one lock means a spawn, which holds that lock from its check
        // to its insert, either lands in this batch or is refused.
        taken.swap(table->entries);
    }
    changed_.notify_all();
    std::vector<std::unique_ptr<TerminalSession>> sessions;
    for (auto& [id, session] : taken) sessions.push_back(std::move(session));
    return sessions;
}

struct Terminals::ThreadCount {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;
};

Terminals::Terminals() : threads_(std::make_shared<ThreadCount>()), loop_(std::make_shared<platform::EventLoop>()) {}

void Terminals::on_change(ChangeListener listener) {
    std::lock_guard lock(listener_mutex_);
    listener_ = std::move(listener);
}

void Terminals::changed(const std::string& id, bool running) const {
    ChangeListener listener;
    {
        std::lock_guard lock(listener_mutex_);
        // Copied so the call runs without the mutex; a listener may then call on_change itself
        // without deadlock.
        listener = listener_;
    }
    if (listener) listener(id, running);
}

Terminals::~Terminals() { loop_->stop(); }

Terminals::ThreadMark::ThreadMark(Terminals& table) : count_(table.threads_) {
    std::lock_guard lock(count_->mutex);
    ++count_->running;
}

Terminals::ThreadMark::~ThreadMark() {
    // A moved-from mark has a null pointer and must not count down a second time.
    if (!count_) return;
    std::lock_guard lock(count_->mutex);
    if (--count_->running == 0) count_->ended.notify_all();
}

bool Terminals::wait_threads_ended(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(threads_->mutex);
    return threads_->ended.wait_until(lock, deadline, [&] { return threads_->running == 0; });
}

std::optional<bool> Terminals::holds_once_launched(const std::string& id, std::chrono::milliseconds bound) {
    auto held = table_.lock();
    if (!held) return std::nullopt;
    const bool settled = held->wait_until(changed_, std::chrono::steady_clock::now() + bound,
                                          [&](const Table& table) { return !table.launching.contains(id); });
    if (held->poisoned()) return std::nullopt;
    // A launch still claimed at the bound gives true; one that failed and released its claim
    // without an entry gives false.
    return !settled || (*held)->entries.contains(id);
}

Terminals::Wait Terminals::wait_gone(const std::string& id, const std::atomic<bool>* ended,
                                     std::chrono::steady_clock::time_point deadline) {
    auto held = table_.lock();
    if (!held) return Wait::poisoned;
    const bool gone = held->wait_until(changed_, deadline, [&](const Table& table) {
        auto it = table.entries.find(id);
        return it == table.entries.end() || it->second->ended.get() != ended;
    });
    if (held->poisoned()) return Wait::poisoned;
    return gone ? Wait::gone : Wait::timed_out;
}

void terminals_kill_all(Terminals& terminals, std::chrono::milliseconds wait) {
    // Fixed before the kills, so the time they take counts against the wait: with 5 s allowed and
    // 1 s spent killing, 4 s remain.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (auto& session : terminals.take_all()) {
        session->killer.kill();
        // Releasing may block while the terminal closes: each on its own thread.
        std::thread([owned = std::move(session), mark = Terminals::ThreadMark(terminals)]() mutable {
            // Destroys the session while the captured mark still counts this thread, so the wait
            // below covers the release too.
            owned.reset();
        }).detach();
    }
    // The killed terminals' last messages go out while their page still exists.
    (void)terminals.wait_threads_ended(deadline);
}

}  // namespace kestrova::terminals
