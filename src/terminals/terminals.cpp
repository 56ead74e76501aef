#include "terminals/terminals.hpp"

#include <exception>
#include <thread>
#include <utility>

namespace kestrova::terminals {

Terminals::Locked::Locked(Terminals& table)
    : table_(&table), lock_(table.mutex_), exceptions_(std::uncaught_exceptions()) {}

Terminals::Locked::~Locked() {
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) table_->poisoned_ = true;
}

TerminalSession* Terminals::Locked::find(const std::string& id) {
    auto it = table_->entries_.find(id);
    return it == table_->entries_.end() ? nullptr : it->second.get();
}

std::optional<std::string> Terminals::Locked::refusal(const std::string& id) const {
    if (table_->entries_.contains(id)) return "Esta instância já possui um terminal ativo.";
    return std::nullopt;
}

void Terminals::Locked::insert(const std::string& id, std::unique_ptr<TerminalSession> session) {
    table_->entries_[id] = std::move(session);
}

std::unique_ptr<TerminalSession> Terminals::Locked::take_same(const std::string& id, const std::atomic<bool>* ended) {
    auto it = table_->entries_.find(id);
    if (it == table_->entries_.end() || it->second->ended.get() != ended) return nullptr;
    auto session = std::move(it->second);
    table_->entries_.erase(it);
    table_->removed_.notify_all();
    return session;
}

std::optional<Terminals::Locked> Terminals::lock() {
    Locked locked(*this);
    if (poisoned_) return std::nullopt;
    return locked;
}

std::size_t Terminals::size() {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::vector<std::unique_ptr<TerminalSession>> Terminals::take_all() {
    std::unordered_map<std::string, std::unique_ptr<TerminalSession>> taken;
    {
        std::lock_guard lock(mutex_);
        if (poisoned_) return {};
        taken.swap(entries_);
    }
    removed_.notify_all();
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

Terminals::~Terminals() { loop_->stop(); }

Terminals::ThreadMark::ThreadMark(Terminals& table) : count_(table.threads_) {
    std::lock_guard lock(count_->mutex);
    ++count_->running;
}

Terminals::ThreadMark::~ThreadMark() {
    if (!count_) return;
    std::lock_guard lock(count_->mutex);
    if (--count_->running == 0) count_->ended.notify_all();
}

bool Terminals::wait_threads_ended(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(threads_->mutex);
    return threads_->ended.wait_until(lock, deadline, [&] { return threads_->running == 0; });
}

Terminals::Wait Terminals::wait_gone(const std::string& id, const std::atomic<bool>* ended,
                                     std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    const bool gone = removed_.wait_until(lock, deadline, [&] {
        auto it = entries_.find(id);
        return poisoned_ || it == entries_.end() || it->second->ended.get() != ended;
    });
    if (poisoned_) return Wait::poisoned;
    return gone ? Wait::gone : Wait::timed_out;
}

void terminals_kill_all(Terminals& terminals, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (auto& session : terminals.take_all()) {
        session->killer.kill();
        // Releasing may block while the terminal closes: each on its own thread.
        std::thread([owned = std::move(session), mark = Terminals::ThreadMark(terminals)]() mutable {
            owned.reset();
        }).detach();
    }
    // The killed terminals' last messages go out while their page still exists.
    (void)terminals.wait_threads_ended(deadline);
}

}  // namespace kestrova::terminals
