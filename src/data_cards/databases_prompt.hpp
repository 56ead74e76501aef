#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "records/log_database_links.hpp"

// The block of an agent's instructions that lists its databases and how to
// query each engine through the client files of a folder.
namespace kestrova::data_cards {

// The usable cards, in order.
std::vector<records::DatabaseLink> usable_database_links(const std::vector<records::DatabaseLink>& cards);

// The whole block, also without a usable card; writes nothing.
std::string databases_prompt(const std::vector<records::DatabaseLink>& cards, const std::filesystem::path& dir);

}  // namespace kestrova::data_cards
