#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// The models the Cursor CLI offers, from the lines `cursor-agent models`
// prints ("gpt-5 - GPT-5 (current)").
namespace kestrova::accounts {

// CursorModelEntry {displayName, isDefault, model, supportedReasoningEfforts: []}
// of one line; nothing when it is not a model line.
std::optional<nlohmann::json> cursor_models_parse(std::string_view line);

// The entries in printed order, duplicates kept. Blocking. Throws UserError:
// "O Cursor CLI não está instalado.", "Não foi possível executar o Cursor CLI: ...".
nlohmann::json cursor_models();

}  // namespace kestrova::accounts
