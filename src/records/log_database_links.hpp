#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record/field.hpp"
#include "records/card_links.hpp"

// The log and database cards as the interface sends them, and the small results
// of their commands. The cards are only read; the results are only written.
namespace kestrova::records {

// A log card: follows the output of `command` when `source` is "command",
// else the file at `path`.
struct LogLink {
    std::string id;
    std::string name;
    std::string source;
    std::string path;
    std::string command;
    std::string cwd;
    std::string errors;  // "|"-separated words; empty selects the log cards' default list
    bool notify = false;
    std::string description;
};

template <>
struct RecordInfo<LogLink> {
    static constexpr std::string_view name = "LogLink";
    static constexpr auto fields = std::make_tuple(required("id", &LogLink::id), required("name", &LogLink::name),
                                                   field("source", &LogLink::source), field("path", &LogLink::path),
                                                   field("command", &LogLink::command), field("cwd", &LogLink::cwd),
                                                   field("errors", &LogLink::errors), field("notify", &LogLink::notify),
                                                   field("description", &LogLink::description));
};

struct LogLine {
    std::uint64_t seq = 0;
    std::string text;
};

template <>
struct RecordInfo<LogLine> {
    static constexpr std::string_view name = "LogLine";
    static constexpr auto fields = std::make_tuple(field("seq", &LogLine::seq), field("text", &LogLine::text));
};

// The result of log_snapshot: the kept lines, oldest first.
struct LogSnapshot {
    std::vector<LogLine> lines;
    bool running = false;
};

template <>
struct RecordInfo<LogSnapshot> {
    static constexpr std::string_view name = "LogSnapshot";
    static constexpr auto fields =
        std::make_tuple(field("lines", &LogSnapshot::lines), field("running", &LogSnapshot::running));
};

enum class Engine { postgres, mysql, sqlite, redis };

template <>
struct EnumInfo<Engine> {
    static constexpr std::array<std::string_view, 4> names{"postgres", "mysql", "sqlite", "redis"};
};

// A database card. Only `alias` is required: the interface leaves `engine` out
// until the user picks another one than postgres.
struct DatabaseLink {
    std::string id;
    Engine engine = Engine::postgres;
    std::string alias;
    std::string host;
    std::uint16_t port = 0;
    std::string database;  // sqlite: the file's path; redis: the database number
    std::string user;
    std::string password;
    bool write = false;  // false: agents get read-only access
    bool production = false;
    std::string description;
    std::optional<SubAgent> sub_agent;
};

template <>
struct RecordInfo<DatabaseLink> {
    static constexpr std::string_view name = "DatabaseLink";
    static constexpr auto fields =
        std::make_tuple(field("id", &DatabaseLink::id), field("engine", &DatabaseLink::engine),
                        required("alias", &DatabaseLink::alias), field("host", &DatabaseLink::host),
                        field("port", &DatabaseLink::port), field("database", &DatabaseLink::database),
                        field("user", &DatabaseLink::user), field("password", &DatabaseLink::password),
                        field("write", &DatabaseLink::write), field("production", &DatabaseLink::production),
                        field("description", &DatabaseLink::description), field("subAgent", &DatabaseLink::sub_agent));
};

// The result of database_check: the version text on success, else the error.
struct DatabaseCheck {
    bool ok = false;
    std::string message;
};

template <>
struct RecordInfo<DatabaseCheck> {
    static constexpr std::string_view name = "DatabaseCheck";
    static constexpr auto fields =
        std::make_tuple(field("ok", &DatabaseCheck::ok), field("message", &DatabaseCheck::message));
};

// The result of database_redis_key. `ttl` is Redis's own: -1 without expiry,
// other negatives for a key that is gone.
struct RedisKeyValue {
    std::string kind;
    std::int64_t ttl = 0;
    std::string value;
};

template <>
struct RecordInfo<RedisKeyValue> {
    static constexpr std::string_view name = "RedisKeyValue";
    static constexpr auto fields = std::make_tuple(
        field("kind", &RedisKeyValue::kind), field("ttl", &RedisKeyValue::ttl), field("value", &RedisKeyValue::value));
};

}  // namespace kestrova::records
