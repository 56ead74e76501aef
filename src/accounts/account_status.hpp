#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// Whether an account folder holds a working login, as its tool says.
namespace kestrova::accounts {

// What an account that works with an API key shows in place of an e-mail and plan.
inline constexpr std::string_view kApiKeyDetail = "Conectada por chave de API";

// AccountStatus {"detail": text, "loggedIn": boolean} from what
// `claude auth status --json` printed.
nlohmann::json claude_status_from_output(std::string_view out);

// The same from `codex login status`: its exit status and both streams.
nlohmann::json codex_status_from_output(int status, std::string_view out, std::string_view err);

// Asks the tool (any tool but "codex" is Claude Code) and records the answer
// in the account state table. Throws UserError when the tool cannot be run or
// the folder cannot be created; the table is then left as it was.
nlohmann::json account_status_read(const std::string& tool, const std::string& dir);

}  // namespace kestrova::accounts
