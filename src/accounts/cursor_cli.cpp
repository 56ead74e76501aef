/*
 * Finds the Cursor CLI through the shared tool lookup and runs it with both outputs piped, turning
 * a system error at the run into a UserError that carries the reason.
 */
#include "accounts/cursor_cli.hpp"

#include <system_error>

#include "app/tool_programs.hpp"

namespace kestrova::accounts {

bool cursor_cli_installed() { return app::tool_program_find("cursor").has_value(); }

ToolRun cursor_cli_run(const std::vector<std::string>& args) {
    platform::ProcessSpec launch;
    launch.argv = app::tool_command("cursor");
    // The arguments follow whatever command words the lookup gave.
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.stdin_mode = platform::Stdio::null;
    launch.stdout_mode = platform::Stdio::pipe;
    launch.stderr_mode = platform::Stdio::pipe;
    try {
        return account_tool_run(launch);
    } catch (const std::system_error& e) {
        throw UserError("Não foi possível executar o Cursor CLI: " + e.code().message());
    }
}

}  // namespace kestrova::accounts
