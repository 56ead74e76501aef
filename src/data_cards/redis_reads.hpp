#pragma once

#include <cstdint>
#include <span>
#include <string>

// The Redis commands a consulting sub-agent may run. A command runs to its end
// in the server whatever happens to the client that sent it, so what the
// server cannot bound is refused here by its words alone: counts past a step
// of a scan, commands that combine whole keys, blocking reads, sections of
// INFO that run modules' code. The Redis script asks a key's size first for
// the reads whose cost is the key's (scripts/redis-db.mjs).
namespace kestrova::data_cards {

// The most elements a scan step or an XREAD may ask for.
inline constexpr std::int64_t kRedisCountLimit = 1000;
// The most elements a random sample may draw: each costs the server a walk of
// a random stretch of a big key's table.
inline constexpr std::int64_t kRedisSampleLimit = 100;

struct RedisReadVerdict {
    bool allowed = false;
    // The command as the server names it, upper case, with its subcommand.
    std::string command;
    // Why the command's arguments are refused, a sentence for the sub-agent;
    // empty when the command itself is not among the reads.
    std::string reason;
};

// `words` is the command and its arguments, as the server receives them.
RedisReadVerdict redis_read_verdict(std::span<const std::string> words);

}  // namespace kestrova::data_cards
