/*
 * Works out where an instance's database client files live and removes the folders of instances no
 * longer listed. The path functions only compose paths and create nothing. Folder names and the
 * pruning list go through the same reduction of the instance id, which is what lets
 * database_dirs_prune match a folder to its instance.
 */
#include "data_cards/database_folders.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <set>
#include <system_error>

#include "app/scripts_dir.hpp"
#include "platform/build_tree.hpp"
#include "platform/data_folders.hpp"

namespace kestrova::data_cards {
namespace {

// Other characters are dropped, not replaced: "ab/1.2" becomes "ab12". With no separator or dot
// left, the result is at most one folder name under pg.
std::string reduced_instance_id(const std::string& instance_id) {
    std::string folder;
    std::ranges::copy_if(instance_id, std::back_inserter(folder),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
    return folder;
}

bool kept(const std::string& name, const std::set<std::string>& ids) {
    if (ids.contains(name)) return true;
    const auto sub = name.find("-sub-");
    return sub != std::string::npos && ids.contains(name.substr(0, sub));
}

}  // namespace

// An empty reduced id leaves a path ending in a separator, without a filename, which
// pty_database_dir tests for.
std::filesystem::path database_card_dir(const std::string& instance_id) {
    return platform::local_data_dir() / "pg" / reduced_instance_id(instance_id);
}

std::filesystem::path pty_database_dir(const std::string& instance_id) {
    const auto dir = database_card_dir(instance_id);
    // Without an instance name "pty" would land beside the instance folders.
    return dir.has_filename() ? dir / "pty" : dir;
}

std::filesystem::path pty_pg_service_path(const std::string& instance_id) {
    return pty_database_dir(instance_id) / "pg_service.conf";
}

// The alias is used as given, so databases_prompt can pass a placeholder to show the pattern.
std::filesystem::path mysql_option_file_path(const std::filesystem::path& folder, const std::string& alias) {
    return folder / "mysql" / (alias + ".cnf");
}

std::filesystem::path redis_settings_path(const std::filesystem::path& folder, const std::string& alias) {
    return folder / "redis" / (alias + ".json");
}

std::filesystem::path redis_script_path() { return app::scripts_dir() / "scripts" / "redis-db.mjs"; }

std::filesystem::path sqlite_reader_path() { return platform::helper_program("kestrova-sqlite-read"); }

// The list must be complete: an empty one removes every real folder under pg.
void database_dirs_prune(const std::vector<std::string>& instance_ids) {
    std::set<std::string> ids;
    for (const auto& id : instance_ids) {
        // An empty id would make kept() match a folder whose name starts with "-sub-".
        if (auto reduced = reduced_instance_id(id); !reduced.empty()) ids.insert(std::move(reduced));
    }
    std::filesystem::path pg;
    try {
        pg = platform::local_data_dir() / "pg";
        platform::private_dir_check(pg);
    } catch (const platform::DataFolderError&) {
        return;  // nothing is removed through what someone else left there
    }
    std::error_code ec;
    // If pg cannot be opened, ec is set and the loop does not start.
    std::filesystem::directory_iterator it(pg, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto& entry = *it;
        // Kept apart from ec, so that one failed removal does not end the loop.
        std::error_code entry_ec;
        // is_directory follows links, so a link to a folder needs its own test to be left in
        // place.
        if (kept(entry.path().filename().string(), ids) || !entry.is_directory(entry_ec) ||
            entry.is_symlink(entry_ec)) {
            continue;
        }
        std::filesystem::remove_all(entry.path(), entry_ec);
    }
}

}  // namespace kestrova::data_cards
