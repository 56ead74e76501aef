/*
 * Checks how JSON becomes agent, link, schedule and graph records, and the exact error text when
 * it does not. A case parses its text with nlohmann and hands the result to from_value_ref; good
 * reads are checked field by field, and failing ones go through error_of, which turns the thrown
 * ReadError into its message. agent_with builds agent texts around a fixed set of members, so a
 * case spells out just the keys it is about. The last test leaves JSON aside and compares lists of
 * ApiLink.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/record/record_io.hpp"
#include "records/graph.hpp"

namespace kestrova::records {
namespace {

using nlohmann::json;

// Bare members with no braces, so that agent_with can add others behind them. Extra text should
// not repeat one of these keys, because nlohmann keeps the last of two equal keys.
constexpr const char* kRequired = R"("id":"a","workspaceId":"w","name":"n","tool":"claude","cwd":"/p")";

// The comma goes in only when there is extra text, since a trailing comma would not parse. With
// "role":null as the extra, the text ends in "cwd":"/p","role":null}.
std::string agent_with(const std::string& extra) {
    return std::string("{") + kRequired + (extra.empty() ? "" : "," + extra) + "}";
}

// Gives an empty text when the read succeeds, so a row that expects a message fails on an
// unexpected success. Only ReadError is caught: input that is not valid JSON throws nlohmann's
// parse error out of here. T cannot be deduced, so the caller names it.
template <class T>
std::string error_of(const std::string& text) {
    try {
        from_value_ref<T>(json::parse(text));
    } catch (const ReadError& e) {
        return e.what();
    }
    return "";
}

TEST(AgentConfigReading, RequiredKeysAloneGiveTheDefaults) {
    auto agent = from_value_ref<AgentConfig>(json::parse(agent_with("")));
    EXPECT_EQ(agent.role, Role::Livre);
    EXPECT_EQ(agent.instructions, "");
    EXPECT_FALSE(agent.bypass_permissions || agent.lean_reads || agent.board || agent.board_record || agent.worktree);
    EXPECT_TRUE(agent.account_pool.empty() && agent.folders.empty() && agent.apis.empty() && agent.codes.empty());
    EXPECT_FALSE(agent.memory.has_value());
    EXPECT_FALSE(agent.fresh_per_task.has_value());
    // The array form goes by position: these five elements fill id, workspaceId, name, tool and
    // cwd, and the rest take their defaults. Four elements are too few, as a row of
    // AgentConfigErrors shows.
    auto from_array = from_value_ref<AgentConfig>(json::parse(R"(["a","w","n","claude","/p"])"));
    EXPECT_EQ(from_array.cwd, "/p");
    EXPECT_EQ(from_array.role, Role::Livre);
}

// The value is JSON text, quotes included, because it is pasted behind the role key. That lets a
// row hold an object as well as a string.
struct RoleRow {
    const char* value;
    Role expected;
};

class RoleReading : public ::testing::TestWithParam<RoleRow> {};

TEST_P(RoleReading, UnknownTextsReadAsLivre) {
    auto agent = from_value_ref<AgentConfig>(json::parse(agent_with(std::string("\"role\":") + GetParam().value)));
    EXPECT_EQ(agent.role, GetParam().expected) << GetParam().value;
}

// Case counts, so "revisor" falls back to Livre just as "Chefe" does. A role may also come as an
// object with one key and a null: {"Revisor":null} gives Revisor, and an unknown key in that form
// gives Livre too.
INSTANTIATE_TEST_SUITE_P(Graph, RoleReading,
                         ::testing::Values(RoleRow{R"("Desenvolvedor")", Role::Desenvolvedor},
                                           RoleRow{R"("Revisor")", Role::Revisor},
                                           RoleRow{R"("Testador")", Role::Testador},
                                           RoleRow{R"("revisor")", Role::Livre}, RoleRow{R"("Livre")", Role::Livre},
                                           RoleRow{R"("")", Role::Livre}, RoleRow{R"("Chefe")", Role::Livre},
                                           RoleRow{R"({"Revisor":null})", Role::Revisor},
                                           RoleRow{R"({"Chefe":null})", Role::Livre}));

struct ErrorRow {
    std::string input;
    const char* message;
};

class AgentConfigErrors : public ::testing::TestWithParam<ErrorRow> {};

TEST_P(AgentConfigErrors, NameTheFailure) { EXPECT_EQ(error_of<AgentConfig>(GetParam().input), GetParam().message); }

// A role forgives unknown names but not wrong shapes: null, {} and {"Revisor":1} fail. With
// workspaceId, tool and cwd all missing, the message names workspaceId. The long array holds the
// five leading elements, 21 that complete the 26 fields, and a final 1 as the 27th;
// std::string(",null", 0) takes zero characters and so adds no element.
INSTANTIATE_TEST_SUITE_P(
    Graph, AgentConfigErrors,
    ::testing::Values(
        ErrorRow{agent_with(R"("role":{"Revisor":1})"), "invalid type: integer `1`, expected unit"},
        ErrorRow{agent_with(R"("role":null)"), "invalid type: null, expected string or map"},
        ErrorRow{agent_with(R"("role":{})"), "invalid value: map, expected map with a single key"},
        ErrorRow{agent_with(R"("bypassPermissions":null)"), "invalid type: null, expected a boolean"},
        ErrorRow{agent_with(R"("freshPerTask":"sim")"), "invalid type: string \"sim\", expected a boolean"},
        ErrorRow{agent_with(R"("folders":{})"), "invalid type: map, expected a sequence"},
        ErrorRow{R"({"id":"a","name":"n"})", "missing field `workspaceId`"},
        ErrorRow{R"(["a","w","n","claude"])", "invalid length 4, expected struct AgentConfig with 26 elements"},
        ErrorRow{"[\"a\",\"w\",\"n\",\"claude\",\"/p\"" + std::string(",null", 0) +
                     R"(,"Livre","",false,"","","",[],[],false,null,[],[],[],[],[],[],[],false,false,null,false,1])",
                 "invalid length 27, expected fewer elements in array"},
        ErrorRow{"7", "invalid type: integer `7`, expected struct AgentConfig"}));

TEST(AgentConfigReading, NullOptionalsAndUnknownKeys) {
    auto agent = from_value_ref<AgentConfig>(
        json::parse(agent_with(R"("memory":null,"freshPerTask":null,"extra":{"x":[null]})")));
    EXPECT_FALSE(agent.memory.has_value());
    EXPECT_FALSE(agent.fresh_per_task.has_value());
    // A given false has to stay distinct from an absent or null value, which leaves the optional
    // empty.
    agent = from_value_ref<AgentConfig>(json::parse(agent_with(R"("freshPerTask":false,"role":"Testador")")));
    EXPECT_EQ(agent.fresh_per_task, std::optional<bool>(false));
}

class LinkConfigErrors : public ::testing::TestWithParam<ErrorRow> {};

TEST_P(LinkConfigErrors, NameTheFailure) { EXPECT_EQ(error_of<LinkConfig>(GetParam().input), GetParam().message); }

// Unlike an agent's role, an unknown mode is an error, and "Review" does not pass for "review".
// 256 is one past what a u8 holds and gives a value error, as -1 does, while 3.0 is a type error
// although it is a whole number.
INSTANTIATE_TEST_SUITE_P(
    Graph, LinkConfigErrors,
    ::testing::Values(
        ErrorRow{R"({"id":"l","source":"a","target":"b","mode":"Review"})",
                 "unknown variant `Review`, expected one of `manual`, `forward`, `review`, `audit`"},
        ErrorRow{R"({"id":"l","source":"a","target":"b","maxRounds":256})",
                 "invalid value: integer `256`, expected u8"},
        ErrorRow{R"({"id":"l","source":"a","target":"b","maxRounds":-1})", "invalid value: integer `-1`, expected u8"},
        ErrorRow{R"({"id":"l","source":"a","target":"b","maxRounds":3.0})",
                 "invalid type: floating point `3.0`, expected u8"},
        ErrorRow{R"({"id":"l","source":"a","target":"b","enabled":null})", "invalid type: null, expected a boolean"},
        ErrorRow{R"(["l","a"])", "invalid length 2, expected struct LinkConfig with 8 elements"}));

TEST(LinkConfigReading, DefaultsAndBounds) {
    auto link = from_value_ref<LinkConfig>(json::parse(R"({"id":"l","source":"a","target":"b","x":[1,{}]})"));
    EXPECT_EQ(link.mode, LinkMode::manual);
    EXPECT_EQ(link.max_rounds, 3);
    EXPECT_FALSE(link.enabled);
    // 255 stands in the eighth and last position and is the largest value a u8 holds. The 0 in the
    // next check is kept, not taken as a sign to use the default of 3.
    EXPECT_EQ(from_value_ref<LinkConfig>(json::parse(R"(["l","a","b","audit",true,"i","c",255])")).max_rounds, 255);
    EXPECT_EQ(
        from_value_ref<LinkConfig>(json::parse(R"({"id":"l","source":"a","target":"b","maxRounds":0})")).max_rounds, 0);
}

TEST(ScheduleLinkReading, NextIsASigned64BitInteger) {
    EXPECT_EQ(from_value_ref<ScheduleLink>(json::parse(R"({"id":"s","next":-1})")).next, -1);
    EXPECT_EQ(from_value_ref<ScheduleLink>(json::parse(R"({"id":"s"})")).next, 0);
    EXPECT_EQ(error_of<ScheduleLink>(R"({"id":"s","next":1.5})"), "invalid type: floating point `1.5`, expected i64");
    // 2^63 is one past the largest signed value. nlohmann still holds it as an unsigned integer,
    // so the reader reports a bad value and not a bad type.
    EXPECT_EQ(error_of<ScheduleLink>(R"({"id":"s","next":9223372036854775808})"),
              "invalid value: integer `9223372036854775808`, expected i64");
    // 2^64 fits no 64-bit integer, so nlohmann parses it as a double and the message speaks of a
    // floating point.
    EXPECT_EQ(error_of<ScheduleLink>(R"({"id":"s","next":18446744073709551616})"),
              "invalid type: floating point `1.8446744073709552e+19`, expected i64");
}

// Schedules may be left out in both forms, but agents and links may not: an array of two reads,
// one element is too few, and four exceed the three fields.
TEST(GraphReading, ListsDefaultsAndLengths) {
    auto graph = from_value_ref<Graph>(json::parse(R"({"agents":[],"links":[]})"));
    EXPECT_TRUE(graph.schedules.empty());
    EXPECT_NO_THROW(from_value_ref<Graph>(json::parse("[[],[]]")));
    EXPECT_EQ(error_of<Graph>("{}"), "missing field `agents`");
    EXPECT_EQ(error_of<Graph>(R"({"agents":null,"links":[]})"), "invalid type: null, expected a sequence");
    EXPECT_EQ(error_of<Graph>("[[]]"), "invalid length 1, expected struct Graph with 3 elements");
    EXPECT_EQ(error_of<Graph>("[[],[],[],[]]"), "invalid length 4, expected fewer elements in array");
    // The first failing element of a list fails the whole graph.
    EXPECT_EQ(error_of<Graph>(R"({"agents":[)" + agent_with("") + R"(,{"id":"b"}],"links":[]})"),
              "missing field `workspaceId`");
}

TEST(ApiLinkListEquality, OrderAndEveryFieldCount) {
    // Fields other than id and write keep their defaults, so two lists differ just where a case
    // means them to.
    auto api = [](const std::string& id, bool write) {
        ApiLink link;
        link.id = id;
        link.write = write;
        return link;
    };
    EXPECT_TRUE(api_link_lists_equal({api("a", false), api("b", false)}, {api("a", false), api("b", false)}));
    EXPECT_FALSE(api_link_lists_equal({api("a", false), api("b", false)}, {api("b", false), api("a", false)}));
    EXPECT_FALSE(api_link_lists_equal({api("a", false)}, {api("a", true)}));
    EXPECT_FALSE(api_link_lists_equal({api("a", false)}, {}));
}

}  // namespace
}  // namespace kestrova::records
