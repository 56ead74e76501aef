#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// Each Cursor instance, its isolated variant and each of its background
// workers has generated folders under the local data folder's "cursor"
// folder: "kestrova" (the plug-in: .cursor-plugin/plugin.json, .mcp.json) and
// "config" (cli-config.json). Folders are the user's alone (0700), and so are
// the files (0600): .mcp.json carries the memory and tool-server tokens.
namespace kestrova::accounts {

struct CursorFolders {
    std::filesystem::path plugin_dir;
    std::filesystem::path config_dir;
};

// The id reduced to its ASCII letters, digits and '-'.
std::string cursor_folder_name(const std::string& id);

// <local data folder>/cursor/<folder name>. Throws DataFolderError.
std::filesystem::path cursor_instance_dir(const std::string& id);

// The user's own ~/.cursor/cli-config.json as JSON; null when it is missing,
// unreadable or not JSON.
nlohmann::json cursor_user_cli_config();

// Writes the value pretty-printed (two spaces, keys in byte order) to the
// ".json.tmp" sibling (0600) and renames it over the target. Throws
// std::system_error.
void cursor_json_write(const std::filesystem::path& target, const nlohmann::json& value);

// Creates the instance's folders and rewrites its three files from the init
// message built so far. Throws UserError "Não foi possível preparar a pasta do
// Cursor: ..." (an id that names no folder is refused).
CursorFolders cursor_instance_prepare(const std::string& id, const nlohmann::json& init);

// Removes, with their contents, the folders of these instances: for each id
// reduced to its folder name n (an id that reduces to nothing names none),
// the direct entries named n, n + "-isolada", or n + "bg" + 8 lower-case
// hexadecimal digits (a worker's). A link is removed itself, never followed.
// A missing folder and failures are ignored.
void cursor_folders_prune(const std::vector<std::string>& instance_ids);

}  // namespace kestrova::accounts
