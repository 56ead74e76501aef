#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/app_handle.hpp"

// The assistant's way to the page: the application handle it keeps from the
// setup step. Until then it emits nothing and the bridge answers every
// request "Kestrova indisponível.".
namespace kestrova::assistant {

// Keeps the first handle given and hands the assistant bridge its relay.
void assistant_app_handle(const app::AppHandle& app);

// "kestrova-assistant" {workspace, kind, payload}; nothing before the handle
// is set, and a failed emit is ignored.
void assistant_emit(const std::string& workspace, const std::string& kind, const nlohmann::json& payload);

// "kestrova-assistant-request" with the payload; false, with nothing
// emitted, when no page is open to take it; throws when it cannot go out.
bool assistant_request_emit(const nlohmann::json& payload);

}  // namespace kestrova::assistant
