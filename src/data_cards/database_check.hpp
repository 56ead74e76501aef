#pragma once

#include <chrono>

#include "data_cards/database_client_run.hpp"
#include "records/log_database_links.hpp"

// The interface's connection test of a database card: one version query
// through the engine's own client, reported as one short line.
namespace kestrova::data_cards {

// A version query answers at once; past this the server is silent (psql and
// mysql give up on their own sooner, redis-cli never does).
inline constexpr std::chrono::milliseconds kCheckLimit{20'000};

records::DatabaseCheck database_check_run(const records::DatabaseLink& card,
                                          std::chrono::milliseconds limit = kCheckLimit);

}  // namespace kestrova::data_cards
