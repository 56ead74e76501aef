#pragma once

#include <filesystem>
#include <string>

// Where the generated database client files of an instance live.
namespace kestrova::data_cards {

// <local data folder>/pg/<instance id reduced to ASCII letters, digits and
// "-">: the files of the instance's coordinated session. Throws
// DataFolderError without a data folder.
std::filesystem::path database_card_dir(const std::string& instance_id);

}  // namespace kestrova::data_cards
