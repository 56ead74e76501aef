/*
 * Builds an instance's plug-in and config folders and later removes them, both by the same reduced
 * folder name. Preparing turns the init message into servers and permission rules, then writes
 * them into the plug-in files and into a merged copy of the user's own CLI configuration, which is
 * itself only read. Pruning matches an instance's folder together with its isolated and worker
 * variants. An id that reduces to nothing is turned away in both, since it would name the shared
 * root.
 */
#include "accounts/cursor_folders.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "accounts/cursor_plugin_setup.hpp"
#include "platform/data_folders.hpp"
#include "platform/private_file.hpp"

namespace kestrova::accounts {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kIsolated = "-isolada";
constexpr std::string_view kWorker = "bg";
constexpr std::size_t kWorkerDigits = 8;
constexpr std::string_view kPrepareFailed = "Não foi possível preparar a pasta do Cursor: ";

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// What follows the name decides, not the prefix alone: for a1, the entries a1, a1-isolada and
// a1bg0f3c9d2e match, while a1b and a12 do not.
bool names_instance(std::string_view entry, std::string_view name) {
    if (!entry.starts_with(name)) return false;
    const std::string_view rest = entry.substr(name.size());
    if (rest.empty() || rest == kIsolated) return true;
    return rest.starts_with(kWorker) && rest.size() == kWorker.size() + kWorkerDigits &&
           std::ranges::all_of(rest.substr(kWorker.size()), lower_hex);
}

fs::path cursor_root() { return platform::local_data_dir() / "cursor"; }

}  // namespace

std::string cursor_folder_name(const std::string& id) {
    std::string name;
    // Dropping slashes and dots keeps the result a single path component: ../a-1 becomes a-1.
    std::ranges::copy_if(id, std::back_inserter(name), [](char c) { return ascii_alnum(c) || c == '-'; });
    return name;
}

fs::path cursor_instance_dir(const std::string& id) { return cursor_root() / cursor_folder_name(id); }

json cursor_user_cli_config() {
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return nullptr;
    try {
        const auto text = platform::private_file_read(fs::path(home) / ".cursor" / "cli-config.json",
                                                      platform::kSettingsFileMaxBytes);
        if (!text) return nullptr;
        json value = json::parse(*text, nullptr, false);
        return value.is_discarded() ? json() : value;
    } catch (const std::system_error&) {
        return nullptr;
    }
}

void cursor_json_write(const fs::path& target, const json& value) {
    // The replace handler turns invalid UTF-8 into U+FFFD; the default one would make dump throw a
    // JSON error, which the catch blocks of cursor_instance_prepare do not handle.
    platform::private_file_write(target, value.dump(2, ' ', false, json::error_handler_t::replace));
}

CursorFolders cursor_instance_prepare(const std::string& id, const json& init) {
    if (cursor_folder_name(id).empty())
        throw UserError(std::string(kPrepareFailed) + "identificador de instância inválido.");
    try {
        const fs::path instance = cursor_instance_dir(id);
        const CursorFolders folders{instance / "kestrova", instance / "config"};
        // Folders an earlier build made wider become the user's alone again.
        for (const auto& dir : {instance.parent_path(), instance, folders.plugin_dir,
                                folders.plugin_dir / ".cursor-plugin", folders.config_dir}) {
            // Parents come before children in the list, so each folder is made inside one already
            // narrowed to its owner.
            platform::create_private_dir(dir);
            fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
        }
        const CursorPluginSetup setup = cursor_plugin_setup(init);
        cursor_json_write(folders.plugin_dir / ".cursor-plugin" / "plugin.json",
                          {{"name", "kestrova"}, {"version", "1.0.0"}, {"description", "Cards ligados pelo Kestrova"}});
        cursor_json_write(folders.plugin_dir / ".mcp.json", {{"mcpServers", setup.servers}});
        // The user's file is read afresh at each preparation, so later edits there reach the
        // instance, while edits made in the generated copy are overwritten.
        cursor_json_write(folders.config_dir / "cli-config.json",
                          cursor_cli_config_merge(cursor_user_cli_config(), setup.allow, setup.deny));
        return folders;
    } catch (const platform::DataFolderError& e) {
        throw UserError(std::string(kPrepareFailed) + e.what());
    } catch (const std::system_error& e) {
        throw UserError(std::string(kPrepareFailed) + e.code().message());
    }
}

void cursor_folders_prune(const std::vector<std::string>& instance_ids) {
    std::set<std::string> names;
    for (const auto& id : instance_ids)
        if (std::string name = cursor_folder_name(id); !name.empty()) names.insert(std::move(name));
    if (names.empty()) return;
    fs::path base;
    try {
        base = cursor_root();
        platform::private_dir_check(base);
    } catch (const platform::DataFolderError&) {
        return;  // nothing is removed where someone else left a folder
    }
    std::error_code ec;
    // symlink_status makes a link in place of the root count as no folder, so nothing behind it is
    // listed.
    if (!fs::is_directory(fs::symlink_status(base, ec))) return;
    // Gathered first and removed afterwards, as it is unspecified whether a running listing
    // notices entries that are removed meanwhile.
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (std::ranges::any_of(names, [&](const std::string& name) { return names_instance(entry, name); }))
            doomed.push_back(it->path());
    }
    // remove_all removes a link itself and never descends through one.
    for (const auto& path : doomed) fs::remove_all(path, ec);
}

}  // namespace kestrova::accounts
