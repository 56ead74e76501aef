#pragma once

#include <chrono>

#include "data_cards/database_client_run.hpp"
#include "records/log_database_links.hpp"

// The interface's connection test of a database card: one version query
// through the engine's own client, reported as one short line.
namespace kestrova::data_cards {

records::DatabaseCheck database_check_run(const records::DatabaseLink& card,
                                          std::chrono::milliseconds limit = kClientRunLimit);

}  // namespace kestrova::data_cards
