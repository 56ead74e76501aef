#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/bridges/card_tool_reply.hpp"

namespace kestrova::app {
class AppHandle;
}

// The agents' code tool, codigo_abrir: it opens the user's code viewer at a
// file and line through the "kestrova-code" event and never answers with the
// file's content.
namespace kestrova::project_cards {

// Stores the handle the event goes through; a second store is ignored.
void code_app_handle(const app::AppHandle& app);

app::CardToolReply code_card_tool(const app::AgentConfigLookup& configs, const std::string& instance,
                                  const std::string& card, const std::string& tool, const nlohmann::json& args);

}  // namespace kestrova::project_cards
