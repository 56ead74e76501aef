#pragma once

#include <filesystem>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/log_database_links.hpp"

namespace kestrova::data_cards {

// The launch's card entries of the usable database cards that have an id:
// {id, services: [alias]} for PostgreSQL, else {id, path: [the file the
// client reads]}, the generated ones taken from `dir`.
nlohmann::json database_card_entries(const std::vector<records::DatabaseLink>& cards, const std::filesystem::path& dir);

}  // namespace kestrova::data_cards
