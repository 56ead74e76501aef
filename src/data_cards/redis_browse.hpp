#pragma once

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "data_cards/database_client_run.hpp"
#include "records/log_database_links.hpp"

// Looking into a Redis card's server from the interface: keys by pattern,
// then one key's type, time to live and a bounded preview.
namespace kestrova::data_cards {

inline constexpr std::string_view kRedisNotConfigured = "Configure a conexão do Redis antes.";

// A Redis card that passes database_link_validate.
bool redis_card_usable(const records::DatabaseLink& card);

// At most 200 matching keys in byte order, from at most 50 SCAN calls.
std::variant<std::vector<std::string>, ClientRunError> redis_keys_scan(
    const records::DatabaseLink& card, const std::string& pattern, std::chrono::milliseconds limit = kClientRunLimit);

std::variant<records::RedisKeyValue, ClientRunError> redis_key_read(const records::DatabaseLink& card,
                                                                    const std::string& key,
                                                                    std::chrono::milliseconds limit = kClientRunLimit);

}  // namespace kestrova::data_cards
