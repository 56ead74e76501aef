#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The Redis commands a consulting sub-agent may run (those of the shared
// description, redis_reads_grammar.hpp). A command runs to its end in the
// server whatever happens to the client that sent it, so what the server
// cannot bound is refused here by its words alone: counts past a step of a
// scan, commands that combine whole keys or name too many, blocking reads,
// sections of INFO that run modules' code. The Redis script weighs the rest
// on the server before it reads them (scripts/lib/redis-bounds.mjs).
namespace kestrova::data_cards {

// The most elements, and bytes of keys, fields and values, one read may bring:
// the Redis script's limits (scripts/lib/redis-bounds.mjs), told to the
// consultant.
inline constexpr std::int64_t kRedisElementLimit = 10000;
inline constexpr std::int64_t kRedisByteLimit = 1048576;
// The most elements a scan step or an XREAD may ask for.
inline constexpr std::int64_t kRedisCountLimit = 1000;
// The most elements a random sample may draw: each costs the server a walk of
// a random stretch of a big key's table.
inline constexpr std::int64_t kRedisSampleLimit = 100;
// The most keys, fields, members or streams one command may name: each costs
// the server a lookup, and PFCOUNT a merge of a whole HyperLogLog.
inline constexpr std::size_t kRedisNamesLimit = 100;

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
