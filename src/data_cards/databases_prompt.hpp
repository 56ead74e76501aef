#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "data_cards/database_client_texts.hpp"
#include "records/log_database_links.hpp"

// The block of an agent's instructions that lists its databases and how to
// query each engine through the client files of a folder.
namespace kestrova::data_cards {

// The usable cards, in order.
std::vector<records::DatabaseLink> usable_database_links(const std::vector<records::DatabaseLink>& cards);

// The whole block, also without a usable card; writes nothing. A consulting
// sub-agent's (use with a statement limit) names the clients as its policy
// lets them run: psql with -1, the program's SQLite reader, Redis reads only.
std::string databases_prompt(const std::vector<records::DatabaseLink>& cards, const std::filesystem::path& dir,
                             ClientFilesUse use = ClientFilesUse::agent());

}  // namespace kestrova::data_cards
