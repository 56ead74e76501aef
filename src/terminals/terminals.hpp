#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The managed state of the running terminal sessions, keyed by instance id.
namespace kestrova::terminals {

// One running terminal. kill() ends its process (and may throw what it met);
// destroying the entry releases its pseudo-terminal, channels and reader, and
// may block while they close.
class TerminalEntry {
public:
    virtual ~TerminalEntry() = default;
    virtual void kill() = 0;
};

class Terminals {
public:
    // Replaces (and releases) an entry of the same id.
    void insert(const std::string& id, std::unique_ptr<TerminalEntry> entry);
    std::size_t size() const;
    // Empties the table; the lock is held only for the move.
    std::vector<std::unique_ptr<TerminalEntry>> take_all();

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<TerminalEntry>> entries_;
};

// Exit clean-up: takes every entry out, kills each process (failures ignored)
// and releases each entry on a detached thread of its own, so a slow release
// holds nobody up. Throws std::system_error when a thread cannot be started.
void terminals_kill_all(Terminals& terminals);

}  // namespace kestrova::terminals
