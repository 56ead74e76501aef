/*
 * Logs an account folder out through the tool's own command, "logout" for codex and "auth logout"
 * otherwise, and then updates the account state.
 */
#include "accounts/account_logout.hpp"

#include <system_error>

#include "accounts/account_state.hpp"
#include "accounts/account_tool.hpp"

namespace kestrova::accounts {

void account_logout(const std::string& tool, const std::string& dir) {
    auto launch = account_cli_command(
        tool, dir, tool == "codex" ? std::vector<std::string>{"logout"} : std::vector<std::string>{"auth", "logout"});
    launch.stdout_mode = platform::Stdio::pipe;
    launch.stderr_mode = platform::Stdio::pipe;
    try {
        // The outcome is dropped, so a logout that ran and failed still reaches the marking below.
        account_tool_run(launch);
    } catch (const std::system_error& e) {
        throw UserError("Não foi possível sair da conta: " + e.code().message());
    }
    account_mark_logged_out(dir);
}

}  // namespace kestrova::accounts
