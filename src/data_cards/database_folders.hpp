#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Where the generated database client files of an instance live.
namespace kestrova::data_cards {

// <local data folder>/pg/<instance id reduced to ASCII letters, digits and
// "-">: the files of the instance's coordinated session. An id that reduces
// to nothing gives the pg folder itself, which the writers refuse. Throws
// DataFolderError without a data folder.
std::filesystem::path database_card_dir(const std::string& instance_id);

// The "pty" folder inside database_card_dir: the interactive terminal's files.
std::filesystem::path pty_database_dir(const std::string& instance_id);
std::filesystem::path pty_pg_service_path(const std::string& instance_id);

// <folder>/mysql/<alias>.cnf and <folder>/redis/<alias>.json.
std::filesystem::path mysql_option_file_path(const std::filesystem::path& folder, const std::string& alias);
std::filesystem::path redis_settings_path(const std::filesystem::path& folder, const std::string& alias);

// The Node script that runs one Redis command through a Redis settings file.
std::filesystem::path redis_script_path();

// The program's SQLite reader (kestrova-sqlite-read), through which a
// consulting sub-agent reads its SQLite cards.
std::filesystem::path sqlite_reader_path();

// Removes every folder under pg that belongs to no listed instance; plain
// files stay, and so do "<kept id>-sub-<…>" folders, which a running
// consultation's sub-agent uses. Failures are ignored, and a pg folder that
// create_private_dir would refuse is left as it is.
void database_dirs_prune(const std::vector<std::string>& instance_ids);

}  // namespace kestrova::data_cards
