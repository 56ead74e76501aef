#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// Finding an installed database client; nothing is remembered between calls.
namespace kestrova::data_cards {

inline constexpr std::string_view kRedisCliCandidates[] = {"/opt/homebrew/bin/redis-cli", "/usr/local/bin/redis-cli",
                                                           "/usr/bin/redis-cli"};

// The client on PATH, else the first candidate that is an existing file.
std::optional<std::string> find_db_client(std::string_view name, std::span<const std::string_view> candidates);

}  // namespace kestrova::data_cards
