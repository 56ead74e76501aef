#include "data_cards/database_folders.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "platform/data_folders.hpp"

namespace kestrova::data_cards {

std::filesystem::path database_card_dir(const std::string& instance_id) {
    std::string folder;
    std::ranges::copy_if(instance_id, std::back_inserter(folder),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
    return platform::local_data_dir() / "pg" / folder;
}

}  // namespace kestrova::data_cards
