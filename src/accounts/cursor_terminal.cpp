/*
 * Builds the argument list of an interactive cursor-agent one option at a time, in a fixed order,
 * leaving out what the caller did not give.
 */
#include "accounts/cursor_terminal.hpp"

#include "accounts/claude_sessions.hpp"

namespace kestrova::accounts {

std::vector<std::string> cursor_terminal_args(const std::optional<std::string>& plugin_dir, bool force,
                                              const std::optional<std::string>& resume, const std::string& model) {
    std::vector<std::string> args{"--trust"};
    if (plugin_dir) args.insert(args.end(), {"--approve-mcps", "--plugin-dir", *plugin_dir});
    if (force) args.push_back("--force");
    // A resume id that is no UUID is dropped without an error.
    if (resume && uuid_text(*resume)) args.insert(args.end(), {"--resume", *resume});
    if (!model.empty()) args.insert(args.end(), {"--model", model});
    return args;
}

}  // namespace kestrova::accounts
