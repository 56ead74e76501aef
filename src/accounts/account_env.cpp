/*
 * Knows which environment variable and which home subfolder belong to the tools "claude" and
 * "codex". One function prepares a given account folder for a launch and creates it; the other
 * only works out which folder applies.
 */
#include "accounts/account_env.hpp"

#include <cstdlib>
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
    // Reached only for a known tool, so an unknown one never leaves a folder behind.
    try {
        // The folder holds the tool's login.
        platform::create_private_dir(dir);
    } catch (const std::system_error& e) {
        throw AccountFolderError("Não foi possível criar a pasta da conta: " + e.code().message());
    }
    return env;
}

std::optional<std::filesystem::path> account_default_folder(std::string_view tool, const std::string& dir) {
    // This precedes the tool check, so a given folder comes back even for an unknown tool.
    if (!dir.empty()) return std::filesystem::path(dir);
    const bool claude = tool == "claude";
    if (!claude && tool != "codex") return std::nullopt;
    if (const char* set = std::getenv(claude ? "CLAUDE_CONFIG_DIR" : "CODEX_HOME"); set && *set)
        return std::filesystem::path(set);
    // Both tools take the home folder from HOME on Linux.
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    // With HOME=/home/u and no CODEX_HOME, "codex" gives /home/u/.codex.
    return std::filesystem::path(home) / (claude ? ".claude" : ".codex");
}

}  // namespace kestrova::accounts
