#include "accounts/account_env.hpp"

#include <system_error>

#include "platform/data_folders.hpp"

namespace kestrova::accounts {

std::optional<AccountEnv> account_env_apply(std::string_view tool, const std::string& dir) {
    if (dir.empty()) return std::nullopt;
    AccountEnv env;
    if (tool == "claude")
        env = {"CLAUDE_CONFIG_DIR", {"ANTHROPIC_API_KEY", "CLAUDE_CODE_OAUTH_TOKEN", "ANTHROPIC_AUTH_TOKEN"}};
    else if (tool == "codex")
        env = {"CODEX_HOME", {"OPENAI_API_KEY", "CODEX_API_KEY"}};
    else
        return std::nullopt;
    try {
        // The folder holds the tool's login.
        platform::create_private_dir(dir);
    } catch (const std::system_error& e) {
        throw AccountFolderError("Não foi possível criar a pasta da conta: " + e.code().message());
    }
    return env;
}

}  // namespace kestrova::accounts
