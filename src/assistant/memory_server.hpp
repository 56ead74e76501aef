#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

// Where the ai-memory server and its data are, and how to reach it. Plain
// reads of the environment and of files, repeated on every call; a missing or
// malformed source is skipped and the next one tried.
namespace kestrova::assistant {

inline constexpr std::string_view kMemoryDefaultUrl = "http://127.0.0.1:49374";

// AI_MEMORY_DATA_DIR when set and not empty, else "ai-memory" in the data home.
std::optional<std::filesystem::path> memory_data_dir();

// The executable ai-memory and the data folder it goes with: a hook of Claude
// Code's user settings whose command names ai-memory and exists (with its
// --data-dir), else "ai-memory" in the data folder, else the installer's
// ~/.local/bin/ai-memory, else PATH. The data folder is memory_data_dir(), or
// the relative "ai-memory", unless the hook named one.
struct MemoryExe {
    std::optional<std::filesystem::path> exe;
    std::filesystem::path data_dir;
};
MemoryExe memory_find_exe();

// Where the installer puts the executable: ~/.local/bin/ai-memory; none without a home.
std::optional<std::filesystem::path> memory_install_path();

// AI_MEMORY_SERVER_URL, else the --server-url of a hook in Claude Code's user
// settings, else the bind line of the data folder's config.toml, else the
// default address. No trailing "/" when it came from a setting.
std::string memory_server_url();

// The address after "--server-url" in one hook group of Claude Code's settings.
std::optional<std::string> memory_hook_server_url(const nlohmann::json& group);

// AI_MEMORY_AUTH_TOKEN, else the data folder's token file.
std::optional<std::string> memory_auth_token();

}  // namespace kestrova::assistant
