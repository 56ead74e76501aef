#pragma once

#include <memory>
#include <optional>
#include <string>

#include "records/graph.hpp"
#include "terminals/launch_services.hpp"

namespace kestrova::terminals {

// What terminal_create asks of the coordinated sessions' state. Each call
// takes that state's lock on its own and never while the terminals' lock is
// held: the coordinated state's lock always comes first.
class CoordinatorView {
public:
    virtual ~CoordinatorView() = default;
    // Whether a coordinated session of the id still holds its adapter process.
    virtual bool session_open(const std::string& id) = 0;
    // Holds the coordinated state's lock, so no session can open, until the
    // returned hold is released; nothing when a session of the id holds the
    // instance now. A terminal launch keeps it from this check to its insert
    // into the terminal table, so a terminal and a coordinated session of one
    // instance cannot both start.
    virtual std::optional<std::shared_ptr<void>> hold_closed(const std::string& id) {
        if (session_open(id)) return std::nullopt;
        return std::shared_ptr<void>();
    }
    // A copy of the id's configured agent; nothing when it is not configured.
    virtual std::optional<records::AgentConfig> configured_agent(const std::string& id) = 0;
    // The Cursor folders the agent's coordinated launch prepares; nothing when
    // they cannot be prepared.
    virtual std::optional<CursorDirs> cursor_dirs(const records::AgentConfig& agent) = 0;
};

}  // namespace kestrova::terminals
