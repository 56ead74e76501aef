#include "accounts/cursor_terminal.hpp"

#include <cctype>
#include <filesystem>

#include "platform/data_folders.hpp"
#include "platform/exe_lookup.hpp"

namespace kestrova::accounts {

namespace {

// 8-4-4-4-12 hexadecimal digits.
bool is_uuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

}  // namespace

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
    if (resume && is_uuid(*resume)) args.insert(args.end(), {"--resume", *resume});
    if (!model.empty()) args.insert(args.end(), {"--model", model});
    return args;
}

}  // namespace kestrova::accounts
