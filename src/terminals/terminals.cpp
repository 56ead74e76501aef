#include "terminals/terminals.hpp"

#include <thread>
#include <utility>

namespace kestrova::terminals {

void Terminals::insert(const std::string& id, std::unique_ptr<TerminalEntry> entry) {
    std::unique_ptr<TerminalEntry> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(entries_[id], std::move(entry));
    }
}

std::size_t Terminals::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::vector<std::unique_ptr<TerminalEntry>> Terminals::take_all() {
    std::map<std::string, std::unique_ptr<TerminalEntry>> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(entries_);
    }
    std::vector<std::unique_ptr<TerminalEntry>> entries;
    for (auto& [id, entry] : taken) entries.push_back(std::move(entry));
    return entries;
}

void terminals_kill_all(Terminals& terminals) {
    for (auto& entry : terminals.take_all()) {
        try {
            entry->kill();
        } catch (...) {
            // the process may be gone already
        }
        std::thread([owned = std::move(entry)]() mutable { owned.reset(); }).detach();
    }
}

}  // namespace kestrova::terminals
