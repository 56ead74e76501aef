#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/log_database_links.hpp"

// Running the engines' own clients for the connection check and the Redis
// browsing: argv only, stdin null, in their own process group, both outputs
// held whole, the whole group killed past a time limit.
namespace kestrova::data_cards {

// How long one client run may take before it is stopped.
inline constexpr std::chrono::milliseconds kClientRunLimit{60'000};

struct ClientRunError {
    std::string text;
};

struct ClientOutput {
    int status = 0;  // wait status
    std::string out;
    std::string err;
};

struct ClientRun {
    std::string client;  // "psql", "mysql", "sqlite3" or "redis-cli", for the messages
    std::vector<std::string> argv;
    std::map<std::string, std::string> env_set;
    std::vector<std::string> env_remove;
};

// The run's outputs, or "Não foi possível executar o <client>: <reason>." /
// "O <client> não respondeu em <n> s." when it cannot start or is stopped.
std::variant<ClientOutput, ClientRunError> client_run(const ClientRun& run, std::chrono::milliseconds limit);

bool client_exited_zero(const ClientOutput& output);

// The error output as one line of at most 400 characters: "[Warning]" and
// empty lines dropped, the rest joined by spaces, leading repetitions of the
// prefixes removed.
std::string client_error_text(std::string_view err, const std::vector<std::string_view>& prefixes);

inline std::string database_status_connected() { return "Conectado"; }

// redis-cli with the card's connection (password only in REDISCLI_AUTH) and
// the words; its whole output, or the error it reported.
std::variant<std::string, ClientRunError> redis_cli_run(const records::DatabaseLink& card,
                                                        const std::vector<std::string>& words,
                                                        std::chrono::milliseconds limit = kClientRunLimit);

}  // namespace kestrova::data_cards
