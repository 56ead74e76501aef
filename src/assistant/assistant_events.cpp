/*
 * Connects the assistant to the page through one application handle kept in a process-wide slot.
 * Bridge requests pass through the relay registered here into assistant_requests(), which comes
 * back to assistant_request_emit to reach the page.
 */
#include "assistant/assistant_events.hpp"

#include <nlohmann/json.hpp>

#include "app/app_handle_slot.hpp"
#include "app/bridges/assistant_bridge.hpp"
#include "assistant/assistant_requests.hpp"
#include "base/user_error.hpp"

namespace kestrova::assistant {

namespace {

app::AppHandleSlot& slot() {
    static app::AppHandleSlot instance;
    return instance;
}

}  // namespace

void assistant_app_handle(const app::AppHandle& app) {
    // A later call stops here, so the relay is registered only once.
    if (!slot().keep_first(app)) return;
    app::assistant_bridge_register(
        [](const std::string& workspace, const std::string& action, const nlohmann::json& args) {
            return assistant_requests().relay(workspace, action, args);
        });
}

void assistant_emit(const std::string& workspace, const std::string& kind, const nlohmann::json& payload) {
    const auto app = slot().get();
    if (!app) return;
    try {
        app->emit("kestrova-assistant", {{"workspace", workspace}, {"kind", kind}, {"payload", payload}});
    } catch (const std::exception&) {
    }
}

bool assistant_request_emit(const nlohmann::json& payload) {
    const auto app = slot().get();
    if (!app) throw UserError("Kestrova indisponível.");
    // False lets relay() fail the request at once instead of waiting out its claim limit.
    if (!app->page_open()) return false;
    app->emit("kestrova-assistant-request", payload);
    return true;
}

}  // namespace kestrova::assistant
