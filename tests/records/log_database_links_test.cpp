/*
 * Checks reading LogLink and DatabaseLink from JSON, and writing log and database results back
 * out. Two tables drive the reads: one pairs bad input with the reader's message, the other pairs
 * good input with the full record expected. Each row carries a pointer to the reader it needs, an
 * instance of a template from read_outcome.hpp, so both record types share one table and one test
 * body. The remaining tests cover lists, the exact compact text of results, and the value form of
 * log lines.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "base/record/record_io.hpp"
#include "records/log_database_links.hpp"

#include "tests/records/read_outcome.hpp"

namespace kestrova::records {
namespace {

using nlohmann::json;

class LogDatabaseLinkFailures : public ::testing::TestWithParam<FailureRow> {};

// The reader returns "(read)" when nothing is thrown, so a row whose input is wrongly accepted
// shows up as a mismatch. Parsing happens before the reader is called, so a row with malformed
// JSON fails with nlohmann's exception instead of a message.
TEST_P(LogDatabaseLinkFailures, GiveTheReadersMessage) {
    const auto& row = GetParam();
    EXPECT_EQ(row.read(json::parse(row.input)), row.message);
}

// Naming the template argument here fixes the record type, and both constants end up with the one
// pointer type that FailureRow::read holds.
constexpr auto log_link = &message_of<LogLink>;
constexpr auto database_link = &message_of<DatabaseLink>;

// In the array form the length reported for DatabaseLink is not that of the input: [] gives 2, as
// does ["db1","mysql"]. Id and engine have defaults, so the read gets as far as index 2, the
// alias, before something needed is missing. LogLink needs its first two elements and so reports 0
// and 1. Port limits hold in both forms: 65536 is one past a u16, and 70000 fails in fifth place.
// The row names become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, LogDatabaseLinkFailures,
    ::testing::Values(
        FailureRow{"LogWithoutName", log_link, R"({"id":"a"})", "missing field `name`"},
        FailureRow{"LogWithoutId", log_link, R"({"name":"a"})", "missing field `id`"},
        FailureRow{"LogNotifyNull", log_link, R"({"id":"a","name":"b","notify":null})",
                   "invalid type: null, expected a boolean"},
        FailureRow{"LogNotifyText", log_link, R"({"id":"a","name":"b","notify":"true"})",
                   R"(invalid type: string "true", expected a boolean)"},
        FailureRow{"LogTextNull", log_link, R"({"id":"a","name":"b","cwd":null})",
                   "invalid type: null, expected a string"},
        FailureRow{"LogTextNumber", log_link, R"({"id":"a","name":"b","path":5})",
                   "invalid type: integer `5`, expected a string"},
        FailureRow{"LogEmptyArray", log_link, "[]", "invalid length 0, expected struct LogLink with 9 elements"},
        FailureRow{"LogOneElement", log_link, R"(["a"])", "invalid length 1, expected struct LogLink with 9 elements"},
        FailureRow{"LogTenElements", log_link, R"(["a","b","","","","","",false,"",""])",
                   "invalid length 10, expected fewer elements in array"},
        FailureRow{"LogText", log_link, R"("a")", R"(invalid type: string "a", expected struct LogLink)"},
        FailureRow{"DatabaseWithoutAlias", database_link, R"({"id":"a"})", "missing field `alias`"},
        FailureRow{"EngineCase", database_link, R"({"alias":"a","engine":"Postgres"})",
                   "unknown variant `Postgres`, expected one of `postgres`, `mysql`, `sqlite`, `redis`"},
        FailureRow{"EngineObjectWithData", database_link, R"({"alias":"a","engine":{"redis":1}})",
                   "invalid type: integer `1`, expected unit"},
        FailureRow{"EngineEmptyObject", database_link, R"({"alias":"a","engine":{}})",
                   "invalid value: map, expected map with a single key"},
        FailureRow{"EngineNull", database_link, R"({"alias":"a","engine":null})",
                   "invalid type: null, expected string or map"},
        FailureRow{"PortFloat", database_link, R"({"alias":"a","port":5432.0})",
                   "invalid type: floating point `5432.0`, expected u16"},
        FailureRow{"PortNegative", database_link, R"({"alias":"a","port":-1})",
                   "invalid value: integer `-1`, expected u16"},
        FailureRow{"PortTooLarge", database_link, R"({"alias":"a","port":65536})",
                   "invalid value: integer `65536`, expected u16"},
        FailureRow{"PortText", database_link, R"({"alias":"a","port":"5432"})",
                   R"(invalid type: string "5432", expected u16)"},
        FailureRow{"PortNull", database_link, R"({"alias":"a","port":null})", "invalid type: null, expected u16"},
        FailureRow{"PortInArrayForm", database_link, R"(["","postgres","a","h",70000])",
                   "invalid value: integer `70000`, expected u16"},
        FailureRow{"PasswordNull", database_link, R"({"alias":"a","password":null})",
                   "invalid type: null, expected a string"},
        FailureRow{"SubAgentWithoutTool", database_link, R"({"alias":"a","subAgent":{}})", "missing field `tool`"},
        FailureRow{"DatabaseEmptyArray", database_link, "[]",
                   "invalid length 2, expected struct DatabaseLink with 12 elements"},
        FailureRow{"DatabaseIdAndEngineOnly", database_link, R"(["db1","mysql"])",
                   "invalid length 2, expected struct DatabaseLink with 12 elements"},
        FailureRow{"DatabaseThirteenElements", database_link,
                   R"(["","postgres","a","",0,"","","",false,false,"",null,1])",
                   "invalid length 13, expected fewer elements in array"},
        FailureRow{"DatabaseNull", database_link, "null", "invalid type: null, expected struct DatabaseLink"}),
    [](const auto& info) { return std::string(info.param.name); });

// A read record is compared through its value form, which holds every field.
class LogDatabaseLinkReads : public ::testing::TestWithParam<ValueReadRow> {};

// Both sides are parsed values, so key order and spacing do not matter, but a missing or
// additional key does. A failed read is not caught here; the ReadError ends the test as a failure.
TEST_P(LogDatabaseLinkReads, FillEveryField) {
    const auto& row = GetParam();
    EXPECT_EQ(row.read(json::parse(row.input)), json::parse(row.expected));
}

constexpr auto read_log = &read_as_value<LogLink>;
constexpr auto read_database = &read_as_value<DatabaseLink>;
// What three of the rows below must give: a log with just id and name, the same as a two-element
// array, and one with unknown keys. The optional fields come back as empty texts and false, not as
// absent keys.
constexpr const char* bare_log =
    R"({"id":"a","name":"b","source":"","path":"","command":"","cwd":"","errors":"","notify":false,"description":""})";
// The record for a database given by its alias alone. Its id may be empty, unlike a log's, the
// engine falls back to postgres, and an absent subAgent is written as null, so an input with
// "subAgent":null must give the same record.
constexpr const char* bare_database =
    R"({"id":"","engine":"postgres","alias":"x","host":"","port":0,"database":"","user":"","password":"",
        "write":false,"production":false,"description":"","subAgent":null})";

// Three elements are the shortest array a database reads from, as the alias comes third. An engine
// given as {"redis":null} comes back as the plain text "redis". In the last row the port is 65535,
// the largest a u16 holds, and the subAgent leaves out its effort, which the expected value shows
// as an empty text.
INSTANTIATE_TEST_SUITE_P(
    Rows, LogDatabaseLinkReads,
    ::testing::Values(
        ValueReadRow{"LogIdAndNameOnly", read_log, R"({"id":"a","name":"b"})", bare_log},
        ValueReadRow{"LogTwoElementArray", read_log, R"(["a","b"])", bare_log},
        ValueReadRow{"LogUnknownKeysSkipped", read_log, R"({"id":"a","name":"b","position":{"x":1},"extra":null})",
                     bare_log},
        ValueReadRow{"LogEveryKey", read_log,
                     R"({"id":"a","name":"b","source":"command","path":"/p","command":"npm run dev","cwd":"/w",
                    "errors":"error|fatal","notify":true,"description":"d"})",
                     R"({"id":"a","name":"b","source":"command","path":"/p","command":"npm run dev","cwd":"/w",
                    "errors":"error|fatal","notify":true,"description":"d"})"},
        ValueReadRow{"DatabaseAliasOnly", read_database, R"({"alias":"x"})", bare_database},
        ValueReadRow{"DatabaseSubAgentNull", read_database, R"({"alias":"x","subAgent":null})", bare_database},
        ValueReadRow{"DatabaseThreeElementArray", read_database, R"(["db1","mysql","x"])",
                     R"({"id":"db1","engine":"mysql","alias":"x","host":"","port":0,"database":"","user":"",
                    "password":"","write":false,"production":false,"description":"","subAgent":null})"},
        ValueReadRow{"DatabaseEngineAsObject", read_database, R"({"alias":"x","engine":{"redis":null},"port":6379})",
                     R"({"id":"","engine":"redis","alias":"x","host":"","port":6379,"database":"","user":"",
                    "password":"","write":false,"production":false,"description":"","subAgent":null})"},
        ValueReadRow{"DatabaseEveryKey", read_database,
                     R"({"id":"d","engine":"sqlite","alias":"x","host":"h","port":65535,"database":"/data/app.db",
                    "user":"u","password":"p","write":true,"production":true,"description":"d",
                    "subAgent":{"tool":"claude","model":"m"}})",
                     R"({"id":"d","engine":"sqlite","alias":"x","host":"h","port":65535,"database":"/data/app.db",
                    "user":"u","password":"p","write":true,"production":true,"description":"d",
                    "subAgent":{"tool":"claude","model":"m","effort":""}})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogDatabaseLinkLists, FirstFailingElementFailsTheList) {
    EXPECT_EQ(from_value_ref<std::vector<DatabaseLink>>(json::parse(R"([{"alias":"a"},{"alias":"b"}])")).size(), 2U);
    try {
        // The second element lacks a name and the third is bad in another way, with no id and a
        // number for its name. Getting the message about the missing name shows that reading stops
        // at the first bad element.
        from_value_ref<std::vector<LogLink>>(json::parse(R"([{"id":"a","name":"b"},{"id":"c"},{"name":1}])"));
        // Reached only when the read throws nothing; without it, a list wrongly accepted would
        // pass the test.
        FAIL() << "read";
    } catch (const ReadError& e) {
        // what() returns a C string, so the texts have to be compared with STREQ; EXPECT_EQ would
        // compare the two pointers.
        EXPECT_STREQ(e.what(), "missing field `name`");
    }
}

// These compare the written text itself, so key order, spacing and escapes all count, which the
// parsed comparison above cannot check.
TEST(LogDatabaseResults, WriteCompactInDeclaredOrder) {
    // The tab and the quotes in the second line are real characters in the record. The expected
    // text is a raw string, so its backslashes are the escapes the writer has to produce.
    EXPECT_EQ(compact(LogSnapshot{{{1, "a"}, {2, "b\t\"c\""}}, true}),
              R"({"lines":[{"seq":1,"text":"a"},{"seq":2,"text":"b\t\"c\""}],"running":true})");
    // An empty snapshot still writes both keys, with lines as [] and not null.
    EXPECT_EQ(compact(LogSnapshot{}), R"({"lines":[],"running":false})");
    EXPECT_EQ(compact(DatabaseCheck{true, "PostgreSQL 15.4"}), R"({"ok":true,"message":"PostgreSQL 15.4"})");
    // A negative ttl is written as it stands, and an empty value keeps its key.
    EXPECT_EQ(compact(RedisKeyValue{"string", -1, "v"}), R"({"kind":"string","ttl":-1,"value":"v"})");
    EXPECT_EQ(compact(RedisKeyValue{"hash", -2, ""}), R"({"kind":"hash","ttl":-2,"value":""})");
}

TEST(LogDatabaseResults, LogLinesAsValue) {
    const std::vector<LogLine> lines{{18446744073709551615ULL, "último"}, {0, ""}};
    EXPECT_EQ(to_value(lines).dump(), R"([{"seq":18446744073709551615,"text":"último"},{"seq":0,"text":""}])");
}

}  // namespace
}  // namespace kestrova::records
