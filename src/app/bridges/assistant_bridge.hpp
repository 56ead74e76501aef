#pragma once

#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/bridges/bridge_connection.hpp"
#include "app/bridges/bridge_request.hpp"
#include "app/bridges/consult_bindings.hpp"

// The assistant bridge's requests: the workspace tool server of one
// workspace's assistant asks the page to carry out a workspace operation.
// Its token is bound to that workspace (kind "workspace", card = the
// workspace id), so a server cannot speak for another workspace's assistant.
namespace kestrova::app {

inline constexpr const char* kWorkspaceBindingKind = "workspace";

// Answers (workspace, action, args) with {"result"} or {"error"}; it may
// wait as long as the page takes, within its own limits.
using AssistantRelay =
    std::function<nlohmann::json(const std::string& workspace, const std::string& action, const nlohmann::json& args)>;

// Set by the assistant once the application handle is there; until then
// every request is answered "Kestrova indisponível.". A later one replaces it.
void assistant_bridge_register(AssistantRelay relay);

// The token of a workspace's tool server, made on first use and kept.
std::string assistant_workspace_token(const std::string& workspace);

// The program's one table of workspace tokens.
ConsultBindings& assistant_bindings();

// Reads one request line, checks its token and workspace, answers one line
// and closes.
void assistant_bridge_serve(BridgeConnection connection, const ConsultBindings& bindings, const BridgeLimits& limits);

}  // namespace kestrova::app
