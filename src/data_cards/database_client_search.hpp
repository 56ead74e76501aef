#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Finding an installed database client; nothing is remembered between calls.
namespace kestrova::data_cards {

inline constexpr std::string_view kSqliteCandidates[] = {"/opt/homebrew/opt/sqlite/bin/sqlite3",
                                                         "/usr/local/opt/sqlite/bin/sqlite3", "/usr/bin/sqlite3"};
inline constexpr std::string_view kRedisCliCandidates[] = {"/opt/homebrew/bin/redis-cli", "/usr/local/bin/redis-cli",
                                                           "/usr/bin/redis-cli"};
inline constexpr std::string_view kMysqlCandidates[] = {"/opt/homebrew/bin/mysql",
                                                        "/opt/homebrew/opt/mysql-client/bin/mysql",
                                                        "/opt/homebrew/opt/mariadb/bin/mysql",
                                                        "/usr/local/opt/mysql-client/bin/mysql",
                                                        "/usr/local/bin/mysql",
                                                        "/usr/local/mysql/bin/mysql",
                                                        "/usr/bin/mysql"};

// Where Debian installs each PostgreSQL major version's programs.
inline constexpr std::string_view kPostgresqlVersionsRoot = "/usr/lib/postgresql";

// The client on PATH, else the first candidate that is an existing file.
std::optional<std::string> find_db_client(std::string_view name, std::span<const std::string_view> candidates);

std::optional<std::string> find_mysql();

// psql on PATH, else the one of the highest major version under
// kPostgresqlVersionsRoot.
std::optional<std::string> find_psql();

// <root>/<N>/bin/psql of the highest N among the folders named by an unsigned
// 32-bit decimal number (an optional leading "+") that hold one.
std::optional<std::string> psql_of_highest_version(const std::filesystem::path& root);

}  // namespace kestrova::data_cards
