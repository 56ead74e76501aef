#pragma once

#include <memory>
#include <optional>
#include <string>

#include "records/graph.hpp"
#include "terminals/launch_services.hpp"

namespace kestrova::terminals {

// What a terminal launch needs of the coordinated sessions, read in one hold
// of their lock.
struct LaunchFacts {
    // A coordinated session of the id holds its adapter process, or is being
    // opened.
    bool session_open = false;
    // A copy of the id's configured agent; nothing when it is not configured.
    std::optional<records::AgentConfig> agent;
};

// What terminal_create asks of the coordinated sessions' state. Each call
// takes that state's lock on its own and releases it before it returns,
// never while the terminals' lock is held.
class CoordinatorView {
public:
    virtual ~CoordinatorView() = default;
    virtual LaunchFacts launch_facts(const std::string& id) = 0;
    // The Cursor folders the agent's coordinated launch prepares; nothing when
    // they cannot be prepared.
    virtual std::optional<CursorDirs> cursor_dirs(const records::AgentConfig& agent) = 0;
};

}  // namespace kestrova::terminals
