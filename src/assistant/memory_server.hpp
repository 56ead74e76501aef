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

// AI_MEMORY_SERVER_URL, else the --server-url of a hook in Claude Code's user
// settings, else the bind line of the data folder's config.toml, else the
// default address. No trailing "/" when it came from a setting.
std::string memory_server_url();

// The address after "--server-url" in one hook group of Claude Code's settings.
std::optional<std::string> memory_hook_server_url(const nlohmann::json& group);

// AI_MEMORY_AUTH_TOKEN, else the data folder's token file.
std::optional<std::string> memory_auth_token();

}  // namespace kestrova::assistant
