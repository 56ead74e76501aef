#include "accounts/cursor_terminal.hpp"

#include <filesystem>

#include "base/uuid.hpp"
#include "platform/data_folders.hpp"
#include "platform/exe_lookup.hpp"

namespace kestrova::accounts {

std::string cursor_agent_program() {
    try {
        const auto installed = platform::local_app_data_join("cursor-agent") / "cursor-agent";
        std::error_code ec;
        if (std::filesystem::is_regular_file(installed, ec)) return installed.string();
    } catch (const platform::DataFolderError&) {
        // no data folder: PATH decides
    }
    if (auto found = platform::find_exe_in_path("cursor-agent")) return found->string();
    return "cursor-agent";
}

std::vector<std::string> cursor_terminal_args(const std::string& plugin_dir, bool bypass_permissions,
                                              const std::optional<std::string>& resume, const std::string& model) {
    std::vector<std::string> args{"--trust", "--approve-mcps", "--plugin-dir", plugin_dir};
    if (bypass_permissions) args.push_back("--force");
    if (resume && uuid_shaped(*resume)) args.insert(args.end(), {"--resume", *resume});
    if (!model.empty()) args.insert(args.end(), {"--model", model});
    return args;
}

}  // namespace kestrova::accounts
