#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How the server reads the words of each Redis command a consulting sub-agent
// may run: the arguments by their place, then the options, each keyword with
// the words it takes, so that a key or member named like an option is never
// taken for one. The description is the one the Redis script reads too
// (scripts/lib/redis-grammar.json).
namespace kestrova::data_cards {

// Words of the line under the name the description gives them ("key",
// "count", "stream"...).
struct RedisWords {
    std::string name;
    std::span<const std::string> words;
};

struct RedisOption {
    std::string keyword;  // upper case
    std::vector<RedisWords> values;
};

struct RedisRead {
    std::string command;  // upper case, with its subcommand ("OBJECT ENCODING")
    std::vector<RedisWords> args;
    std::vector<RedisOption> options;
    // Whether the words fit the command's form; when they do not, the first
    // word that does not fit, or nullopt when words are missing, and what its
    // place takes when that is more than a word ("offset vai de 0 em diante").
    bool fits = true;
    std::optional<std::string> misfit;
    std::string need;

    // The words of an argument; empty when it was left out.
    std::span<const std::string> arg(std::string_view name) const;
    // The occurrences of an option, in order.
    std::vector<const RedisOption*> given(std::string_view keyword) const;
};

// An integer as the server reads one: "0", or an optional "-" and digits
// without a leading zero; anything else the server refuses anyway.
std::optional<std::int64_t> redis_integer(std::string_view text);

// Redis reads command names and keywords in any ASCII letter case.
std::string redis_upper(std::string_view word);

// The command's name with its subcommand, for the commands that have one.
std::string redis_command_name(std::span<const std::string> words);

// The read `words` make, or nullopt when their command is none of the reads.
std::optional<RedisRead> redis_read_parse(std::span<const std::string> words);

// The command's whole form: "SORT_RO key [LIMIT offset count] [ASC] [DESC] [ALPHA]".
std::string redis_read_syntax(std::string_view command);

// Whether the description could be read; without it no command is a read.
bool redis_grammar_found();

}  // namespace kestrova::data_cards
