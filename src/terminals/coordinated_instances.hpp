#pragma once

#include <optional>
#include <string>

#include "records/graph.hpp"
#include "terminals/terminal_request.hpp"

namespace kestrova::terminals {

// What terminal_create asks of the coordinated sessions' state. Each call
// takes that state's lock on its own and never while the terminals' lock is
// held.
class CoordinatedInstances {
public:
    virtual ~CoordinatedInstances() = default;
    // Whether a coordinated session of the id still holds its adapter process.
    virtual bool session_open(const std::string& id) = 0;
    // A copy of the id's configured agent; nothing when it is not configured.
    virtual std::optional<records::AgentConfig> configured_agent(const std::string& id) = 0;
    // The Cursor folders of the agent's launch setup; nothing when the setup
    // yields none.
    virtual std::optional<CursorDirs> cursor_dirs(const records::AgentConfig& agent) = 0;
};

}  // namespace kestrova::terminals
