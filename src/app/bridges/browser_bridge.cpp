/*
 * Answers one request for a browser card's endpoint. The token selects a binding, and the
 * registered service receives that binding together with the id and address from the request. The
 * service sits in one static cell behind a mutex, and requests that arrive before it is registered
 * get an error answer.
 */
#include "app/bridges/browser_bridge.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "base/json_text.hpp"

namespace kestrova::app {

namespace {

using nlohmann::json;

struct ServiceCell {
    std::mutex mutex;
    BrowserEndpointService service;
};

ServiceCell& service_cell() {
    static ServiceCell cell;
    return cell;
}
}  // namespace

void browser_bridge_register(BrowserEndpointService service) {
    std::lock_guard lock(service_cell().mutex);
    service_cell().service = std::move(service);
}

void browser_bridge_connection(BridgeConnection connection, const ConsultBindings& bindings,
                               const BridgeLimits& limits) {
    std::optional<ConsultBinding> binding;
    const auto request = read_bridge_request(
        connection,
        [&](const std::string& token) {
            binding = bindings.find(token);
            return binding && binding->kind == kBrowserBindingKind;
        },
        limits);
    if (!request) return;
    const std::string id = json_text(*request, "id");
    BrowserEndpointService service;
    {
        std::lock_guard lock(service_cell().mutex);
        // A copy is taken so that the service runs without the lock.
        service = service_cell().service;
    }
    // The binding has a value here, because a request is returned only after the check above
    // accepted its token. The id is not compared with it here; the service gets both.
    write_bridge_answer(connection, service ? service(*binding, id, json_text(*request, "url"))
                                            : json{{"error", "Este recurso ainda não está disponível nesta versão."}});
}

}  // namespace kestrova::app
