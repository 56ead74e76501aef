/*
 * Answers one request of a workspace's tool server. The token is looked up first, then the
 * workspace named in the request is compared with the one the token is bound to, and only then
 * does the registered relay receive the action. The relay cell and the token table are each a
 * single static shared by the whole program.
 */
#include "app/bridges/assistant_bridge.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "base/json_text.hpp"

namespace kestrova::app {

namespace {

using nlohmann::json;

struct RelayCell {
    std::mutex mutex;
    AssistantRelay relay;
};

RelayCell& relay_cell() {
    static RelayCell cell;
    return cell;
}
}  // namespace

void assistant_bridge_register(AssistantRelay relay) {
    std::lock_guard lock(relay_cell().mutex);
    relay_cell().relay = std::move(relay);
}

ConsultBindings& assistant_bindings() {
    static ConsultBindings bindings;
    return bindings;
}

std::string assistant_workspace_token(const std::string& workspace) {
    // The first field stays empty, so a workspace always forms the same key and gets the same
    // token back.
    return assistant_bindings().token_for({"", kWorkspaceBindingKind, workspace});
}

void assistant_bridge_serve(BridgeConnection connection, const ConsultBindings& bindings, const BridgeLimits& limits) {
    std::optional<ConsultBinding> binding;
    const auto request = read_bridge_request(
        connection,
        [&](const std::string& token) {
            binding = bindings.find(token);
            // The binding is kept for the workspace check below; a token of another kind is
            // refused like an unknown one.
            return binding && binding->kind == kWorkspaceBindingKind;
        },
        limits);
    if (!request) return;
    const std::string workspace = json_text(*request, "workspace");
    if (workspace != binding->card) {
        write_bridge_answer(connection, {{"error", kBridgeRefused}});
        return;
    }
    AssistantRelay relay;
    {
        std::lock_guard lock(relay_cell().mutex);
        // Copied under the lock but called after it, so a slow relay holds up neither a
        // registration nor other requests.
        relay = relay_cell().relay;
    }
    if (!relay) {
        write_bridge_answer(connection, {{"error", "Kestrova indisponível."}});
        return;
    }
    const auto args = request->find("args");
    // A request without "args" reaches the relay as JSON null.
    write_bridge_answer(connection,
                        relay(workspace, json_text(*request, "action"), args == request->end() ? json() : *args));
}

}  // namespace kestrova::app
