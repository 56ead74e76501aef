#include "accounts/cursor_cli.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/data_folders.hpp"

namespace kestrova::accounts {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgram = "cursor-agent";

bool is_executable_file(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<fs::path> installed_program();

}  // namespace

std::vector<fs::path> cursor_agent_candidates() {
    std::vector<fs::path> candidates;
    try {
        candidates.push_back(platform::local_app_data_join(kProgram) / kProgram);
    } catch (const platform::DataFolderError&) {
        // no data home: the other places decide
    }
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        candidates.push_back(fs::path(home) / ".local/bin" / kProgram);
    if (const char* path = std::getenv("PATH")) {
        std::string_view list = path;
        while (true) {
            const auto colon = list.find(':');
            // A relative folder would depend on the current folder.
            if (const auto entry = list.substr(0, colon); !entry.empty() && entry.front() == '/')
                candidates.push_back(fs::path(entry) / kProgram);
            if (colon == std::string_view::npos) break;
            list.remove_prefix(colon + 1);
        }
    }
    return candidates;
}

namespace {

std::optional<fs::path> installed_program() {
    for (auto& candidate : cursor_agent_candidates())
        if (is_executable_file(candidate)) return candidate;
    return std::nullopt;
}

}  // namespace

std::string cursor_agent_program() {
    const auto found = installed_program();
    return found ? found->string() : std::string(kProgram);
}

bool cursor_cli_installed() { return installed_program().has_value(); }

ToolRun cursor_cli_run(const std::vector<std::string>& args) {
    platform::ProcessSpec launch;
    launch.argv = {cursor_agent_program()};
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
