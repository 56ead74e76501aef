/*
 * Runs one table of JSON inputs through the readers for card links, their lists and the small
 * types nested in them, then checks a few record fields directly. A row points at its reader and
 * gives either the compact text of the record or the reader's message. The test body keeps the two
 * results in separate strings, so a row also checks that the other outcome did not occur. The
 * closing tests skip the text form and look at the members the values landed in.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "base/record/record_io.hpp"
#include "records/card_links.hpp"

#include "tests/records/read_outcome.hpp"

// Reading the code, Docker, browser, folder and memory card records.
namespace kestrova::records {
namespace {

using Json = nlohmann::json;
// `id` is the one required field; the other texts default to empty. A key given twice keeps its
// last value, because that is what the JSON parser stores, and `ID` does not match `id`.
const TextReader code = &read_as_text<CodeLink>;
// The first bad element ends the whole list: [{"id":"a"},{},{"name":1}] reports the missing id of
// the second, not the wrong type in the third. Elements may mix the object and array forms.
const TextReader codes = &read_as_text<std::vector<CodeLink>>;
// Keys are looked at in byte order, so of two wrong types in `name` and `cwd` the one in `cwd` is
// reported. A wrong type in a field that is present also comes before a missing `id`, as
// {"write":1} shows.
const TextReader docker = &read_as_text<DockerLink>;
const TextReader dockers = &read_as_text<std::vector<DockerLink>>;
// The url is read as plain text: a list row accepts "u", while a number such as 80.0 fails by
// type.
const TextReader browser = &read_as_text<BrowserLink>;
const TextReader browsers = &read_as_text<std::vector<BrowserLink>>;
// A shorter record than BrowserLink, with `id` and `url` alone, so a `name` in the input is
// ignored and not written back.
const TextReader target = &read_as_text<BrowserTarget>;
// `path` is required, while `id`, though first in order, has a default. An empty array therefore
// fills `id`, stops at `path` and reports length 1, the same message that ["f"] gives.
const TextReader folder = &read_as_text<FolderLink>;
const TextReader folders = &read_as_text<std::vector<FolderLink>>;
// Read as an optional: JSON null gives no record and is written back as null. Other input has to
// be a complete memory record, and a wrong kind of value is reported against MemoryLink, with no
// mention of the optional.
const TextReader memory = &read_as_text<std::optional<MemoryLink>>;
// Accepts the bare text or an object with one key whose value is null, so {"write":null} is write
// but {"write":{}} is refused. An object with no key or with two is refused for its shape, even
// when the names in it are valid.
const TextReader access = &read_as_text<Access>;
// `tool` is required, while `model` and `effort` default to empty text. In a folder or memory
// record the whole sub-agent may be absent or null, but read on its own null is an error.
const TextReader sub_agent = &read_as_text<SubAgent>;

// Exactly one of record and error must be set, the other being nullptr, since the test chooses its
// checks by record alone. With both null the message would be compared with a null pointer, and
// with both set the error would not be looked at.
struct CardLinkRow {
    const char* name;
    // Points at one of the reader objects above, which have static lifetime and so outlast the
    // rows.
    const TextReader* read;
    const char* input;
    const char* record;  // compact text of the record read, or nullptr
    const char* error;   // the reader's message, or nullptr
};

void PrintTo(const CardLinkRow& row, std::ostream* os) { *os << row.name; }

class CardLinkRead : public testing::TestWithParam<CardLinkRow> {};

TEST_P(CardLinkRead, GivesRecordOrMessage) {
    const CardLinkRow& row = GetParam();
    // Two strings, so that the outcome not expected can be checked as empty. With a single string,
    // a message could not be told from a record's text.
    std::string got;
    std::string message;
    try {
        // Reads and writes back in one call, so the text shows the defaults filled in and the
        // declared field order. Input that is not valid JSON would escape the handler below, as
        // the parser throws its own type.
        got = (*row.read)(Json::parse(row.input));
    } catch (const ReadError& e) {
        message = e.what();
    }
    if (row.record) {
        // Checked first so that an unexpected refusal shows the reader's message, which says more
        // than an empty record text.
        EXPECT_EQ(message, "");
        EXPECT_EQ(got, row.record);
    } else {
        // Catches input that was read although the row expects a refusal; the failure then shows
        // the record that came out.
        EXPECT_EQ(got, "");
        EXPECT_EQ(message, row.error);
    }
}

constexpr const char* kNoSubAgent = R"(,"subAgent":null})";

// A default fills an absent field, not a null one: `name` left out becomes empty text, `name` null
// is a type error, and `subAgent` is the field that takes null as absent. Short arrays follow the
// same rule by position, so ["f","/p"] is a folder with an empty description and no sub-agent,
// while ["w","p"] fails at length 2 because `access` has no default. Surplus array elements are an
// error, whereas unknown object keys, such as a position, are ignored.
const CardLinkRow kLinkRows[] = {
    // CodeLink
    {"code_only_id", &code, R"({"id":"c1"})", R"({"id":"c1","name":"","path":"","description":""})", nullptr},
    {"code_full", &code, R"({"description":"d","path":"/src","name":"App","id":"c1"})",
     R"({"id":"c1","name":"App","path":"/src","description":"d"})", nullptr},
    {"code_empty_object", &code, "{}", nullptr, "missing field `id`"},
    {"code_array_one", &code, R"(["c1"])", R"({"id":"c1","name":"","path":"","description":""})", nullptr},
    {"code_array_full", &code, R"(["c1","n","p","d"])", R"({"id":"c1","name":"n","path":"p","description":"d"})",
     nullptr},
    {"code_array_empty", &code, "[]", nullptr, "invalid length 0, expected struct CodeLink with 4 elements"},
    {"code_array_five", &code, R"(["a","b","c","d","e"])", nullptr,
     "invalid length 5, expected fewer elements in array"},
    {"code_string", &code, R"("c1")", nullptr, R"(invalid type: string "c1", expected struct CodeLink)"},
    {"code_null", &code, "null", nullptr, "invalid type: null, expected struct CodeLink"},
    {"code_number_id", &code, R"({"id":7})", nullptr, "invalid type: integer `7`, expected a string"},
    {"code_empty_texts_kept", &code, R"({"id":"","name":" x "})",
     R"({"id":"","name":" x ","path":"","description":""})", nullptr},
    {"code_case_sensitive_key", &code, R"({"ID":"c1"})", nullptr, "missing field `id`"},
    {"code_repeated_key_last_wins", &code, R"({"id":"a","id":"b"})",
     R"({"id":"b","name":"","path":"","description":""})", nullptr},

    // DockerLink
    {"docker_only_id", &docker, R"({"id":"d"})",
     R"({"id":"d","name":"","cwd":"","compose":"","image":"","write":false,"description":""})", nullptr},
    {"docker_full", &docker,
     R"({"id":"d","name":"n","cwd":"/app","compose":"dc.yml","image":"img:1","write":true,"description":"x"})",
     R"({"id":"d","name":"n","cwd":"/app","compose":"dc.yml","image":"img:1","write":true,"description":"x"})",
     nullptr},
    {"docker_name_null", &docker, R"({"id":"d","name":null})", nullptr, "invalid type: null, expected a string"},
    {"docker_write_string", &docker, R"({"id":"d","write":"true"})", nullptr,
     R"(invalid type: string "true", expected a boolean)"},
    {"docker_write_null", &docker, R"({"id":"d","write":null})", nullptr, "invalid type: null, expected a boolean"},
    {"docker_canvas_keys_ignored", &docker,
     R"({"id":"d","position":{"x":1,"y":2},"size":null,"links":[[[[]]]],"kind":"docker"})",
     R"({"id":"d","name":"","cwd":"","compose":"","image":"","write":false,"description":""})", nullptr},
    {"docker_two_bad_fields_byte_order", &docker, R"({"name":1,"cwd":2,"id":"d"})", nullptr,
     "invalid type: integer `2`, expected a string"},
    {"docker_bad_field_before_missing_id", &docker, R"({"write":1})", nullptr,
     "invalid type: integer `1`, expected a boolean"},
    {"docker_array_full", &docker, R"(["d","n","c","f","i",true,"x"])",
     R"({"id":"d","name":"n","cwd":"c","compose":"f","image":"i","write":true,"description":"x"})", nullptr},
    {"docker_array_write_wrong", &docker, R"(["d","n","c","f","i","yes"])", nullptr,
     R"(invalid type: string "yes", expected a boolean)"},
    {"docker_array_empty", &docker, "[]", nullptr, "invalid length 0, expected struct DockerLink with 7 elements"},
    {"docker_array_eight", &docker, R"(["d","n","c","f","i",true,"x",1])", nullptr,
     "invalid length 8, expected fewer elements in array"},
    {"docker_number", &docker, "3", nullptr, "invalid type: integer `3`, expected struct DockerLink"},

    // BrowserLink
    {"browser_only_id", &browser, R"({"id":"b"})", R"({"id":"b","name":"","url":"","description":""})", nullptr},
    {"browser_full", &browser, R"({"id":"b","name":"n","url":"http://localhost:3000","description":"d"})",
     R"({"id":"b","name":"n","url":"http://localhost:3000","description":"d"})", nullptr},
    {"browser_empty_object", &browser, "{}", nullptr, "missing field `id`"},
    {"browser_array_empty", &browser, "[]", nullptr, "invalid length 0, expected struct BrowserLink with 4 elements"},
    {"browser_array_five", &browser, R"(["a","b","c","d","e"])", nullptr,
     "invalid length 5, expected fewer elements in array"},
    {"browser_bool", &browser, "true", nullptr, "invalid type: boolean `true`, expected struct BrowserLink"},
    {"browser_url_number", &browser, R"({"id":"b","url":80.0})", nullptr,
     "invalid type: floating point `80.0`, expected a string"},

    // BrowserTarget
    {"target_full", &target, R"({"id":"b","url":"http://x"})", R"({"id":"b","url":"http://x"})", nullptr},
    {"target_only_id", &target, R"({"id":"b","name":"ignored"})", R"({"id":"b","url":""})", nullptr},
    {"target_no_id", &target, R"({"url":"http://x"})", nullptr, "missing field `id`"},
    {"target_array_one", &target, R"(["b"])", R"({"id":"b","url":""})", nullptr},
    {"target_array_empty", &target, "[]", nullptr, "invalid length 0, expected struct BrowserTarget with 2 elements"},
    {"target_array_three", &target, R"(["a","b","c"])", nullptr, "invalid length 3, expected fewer elements in array"},
    {"target_null", &target, "null", nullptr, "invalid type: null, expected struct BrowserTarget"},

    // FolderLink
    {"folder_only_path", &folder, R"({"path":"/docs"})", R"({"id":"","path":"/docs","description":"","subAgent":null})",
     nullptr},
    {"folder_only_id", &folder, R"({"id":"f"})", nullptr, "missing field `path`"},
    {"folder_sub_agent_null", &folder, R"({"path":"/p","subAgent":null})",
     R"({"id":"","path":"/p","description":"","subAgent":null})", nullptr},
    {"folder_sub_agent_defaults", &folder, R"({"path":"/p","subAgent":{"tool":"claude"}})",
     R"({"id":"","path":"/p","description":"","subAgent":{"tool":"claude","model":"","effort":""}})", nullptr},
    {"folder_sub_agent_full", &folder,
     R"({"id":"f","path":"/p","description":"d","subAgent":{"tool":"codex","model":"gpt-5","effort":"high"}})",
     R"({"id":"f","path":"/p","description":"d","subAgent":{"tool":"codex","model":"gpt-5","effort":"high"}})",
     nullptr},
    {"folder_sub_agent_no_tool", &folder, R"({"path":"/p","subAgent":{}})", nullptr, "missing field `tool`"},
    {"folder_sub_agent_model_null", &folder, R"({"path":"/p","subAgent":{"tool":"t","model":null}})", nullptr,
     "invalid type: null, expected a string"},
    {"folder_sub_agent_string", &folder, R"({"path":"/p","subAgent":"claude"})", nullptr,
     R"(invalid type: string "claude", expected struct SubAgent)"},
    {"folder_sub_agent_false", &folder, R"({"path":"/p","subAgent":false})", nullptr,
     "invalid type: boolean `false`, expected struct SubAgent"},
    {"folder_id_null", &folder, R"({"id":null,"path":"/p"})", nullptr, "invalid type: null, expected a string"},
    {"folder_array_empty", &folder, "[]", nullptr, "invalid length 1, expected struct FolderLink with 4 elements"},
    {"folder_array_one", &folder, R"(["f"])", nullptr, "invalid length 1, expected struct FolderLink with 4 elements"},
    {"folder_array_two", &folder, R"(["f","/p"])", R"({"id":"f","path":"/p","description":"","subAgent":null})",
     nullptr},
    {"folder_array_full", &folder, R"(["f","/p","d",["t","m","e"]])",
     R"({"id":"f","path":"/p","description":"d","subAgent":{"tool":"t","model":"m","effort":"e"}})", nullptr},
    {"folder_array_sub_agent_null", &folder, R"(["f","/p","d",null])",
     R"({"id":"f","path":"/p","description":"d","subAgent":null})", nullptr},
    {"folder_array_five", &folder, R"(["f","/p","d",null,1])", nullptr,
     "invalid length 5, expected fewer elements in array"},

    // MemoryLink (optional: null is no memory card)
    {"memory_null", &memory, "null", "null", nullptr},
    {"memory_read", &memory, R"({"workspace":"w","project":"p","access":"read"})",
     R"({"workspace":"w","project":"p","access":"read","subAgent":null})", nullptr},
    {"memory_write_with_sub_agent", &memory,
     R"({"workspace":"w","project":"p","access":"write","subAgent":{"tool":"claude","effort":"low"}})",
     R"({"workspace":"w","project":"p","access":"write","subAgent":{"tool":"claude","model":"","effort":"low"}})",
     nullptr},
    {"memory_sub_agent_null", &memory, R"({"workspace":"w","project":"p","access":"read","subAgent":null})",
     R"({"workspace":"w","project":"p","access":"read","subAgent":null})", nullptr},
    {"memory_access_capitalised", &memory, R"({"workspace":"w","project":"p","access":"Read"})", nullptr,
     "unknown variant `Read`, expected `read` or `write`"},
    {"memory_access_object_write", &memory, R"({"workspace":"w","project":"p","access":{"write":null}})",
     R"({"workspace":"w","project":"p","access":"write","subAgent":null})", nullptr},
    {"memory_access_empty_object", &memory, R"({"workspace":"w","project":"p","access":{}})", nullptr,
     "invalid value: map, expected map with a single key"},
    {"memory_access_two_keys", &memory, R"({"workspace":"w","project":"p","access":{"read":null,"write":null}})",
     nullptr, "invalid value: map, expected map with a single key"},
    {"memory_access_object_with_data", &memory, R"({"workspace":"w","project":"p","access":{"write":{}}})", nullptr,
     "invalid type: map, expected unit"},
    {"memory_access_number", &memory, R"({"workspace":"w","project":"p","access":1})", nullptr,
     "invalid type: integer `1`, expected string or map"},
    {"memory_access_null", &memory, R"({"workspace":"w","project":"p","access":null})", nullptr,
     "invalid type: null, expected string or map"},
    {"memory_empty_object", &memory, "{}", nullptr, "missing field `workspace`"},
    {"memory_only_access", &memory, R"({"access":"read"})", nullptr, "missing field `workspace`"},
    {"memory_no_project", &memory, R"({"workspace":"w","access":"read"})", nullptr, "missing field `project`"},
    {"memory_no_access", &memory, R"({"workspace":"w","project":"p"})", nullptr, "missing field `access`"},
    {"memory_array_three", &memory, R"(["w","p","write"])",
     R"({"workspace":"w","project":"p","access":"write","subAgent":null})", nullptr},
    {"memory_array_four", &memory, R"(["w","p","read",{"tool":"t"}])",
     R"({"workspace":"w","project":"p","access":"read","subAgent":{"tool":"t","model":"","effort":""}})", nullptr},
    {"memory_array_empty", &memory, "[]", nullptr, "invalid length 0, expected struct MemoryLink with 4 elements"},
    {"memory_array_one", &memory, R"(["w"])", nullptr, "invalid length 1, expected struct MemoryLink with 4 elements"},
    {"memory_array_two", &memory, R"(["w","p"])", nullptr,
     "invalid length 2, expected struct MemoryLink with 4 elements"},
    {"memory_array_five", &memory, R"(["w","p","read",null,1])", nullptr,
     "invalid length 5, expected fewer elements in array"},
    {"memory_string", &memory, R"("w")", nullptr, R"(invalid type: string "w", expected struct MemoryLink)"},

    // Access on its own
    {"access_read", &access, R"("read")", R"("read")", nullptr},
    {"access_write_object", &access, R"({"write":null})", R"("write")", nullptr},
    {"access_unknown_object_key", &access, R"({"Write":null})", nullptr,
     "unknown variant `Write`, expected `read` or `write`"},
    {"access_empty_text", &access, R"("")", nullptr, "unknown variant ``, expected `read` or `write`"},
    {"access_array", &access, R"(["read"])", nullptr, "invalid type: sequence, expected string or map"},

    // SubAgent
    {"sub_agent_tool_only", &sub_agent, R"({"tool":"t"})", R"({"tool":"t","model":"","effort":""})", nullptr},
    {"sub_agent_no_tool", &sub_agent, R"({"model":"m"})", nullptr, "missing field `tool`"},
    {"sub_agent_effort_null", &sub_agent, R"({"tool":"t","effort":null})", nullptr,
     "invalid type: null, expected a string"},
    {"sub_agent_array_one", &sub_agent, R"(["t"])", R"({"tool":"t","model":"","effort":""})", nullptr},
    {"sub_agent_array_empty", &sub_agent, "[]", nullptr, "invalid length 0, expected struct SubAgent with 3 elements"},
    {"sub_agent_array_four", &sub_agent, R"(["t","m","e","x"])", nullptr,
     "invalid length 4, expected fewer elements in array"},
    {"sub_agent_null", &sub_agent, "null", nullptr, "invalid type: null, expected struct SubAgent"},

    // Lists
    {"codes_empty", &codes, "[]", "[]", nullptr},
    {"codes_two", &codes, R"([{"id":"a"},["b","n"]])",
     R"([{"id":"a","name":"","path":"","description":""},{"id":"b","name":"n","path":"","description":""}])", nullptr},
    {"codes_object", &codes, R"({"id":"a"})", nullptr, "invalid type: map, expected a sequence"},
    {"codes_null", &codes, "null", nullptr, "invalid type: null, expected a sequence"},
    {"codes_one_bad_element", &codes, R"([{"id":"a"},{},{"name":1}])", nullptr, "missing field `id`"},
    {"dockers_one_bad_element", &dockers, R"([{"id":"a","write":"no"},{"id":"b"}])", nullptr,
     R"(invalid type: string "no", expected a boolean)"},
    {"dockers_empty", &dockers, "[]", "[]", nullptr},
    {"dockers_object", &dockers, "{}", nullptr, "invalid type: map, expected a sequence"},
    {"browsers_one", &browsers, R"([{"id":"b","url":"u"}])", R"([{"id":"b","name":"","url":"u","description":""}])",
     nullptr},
    {"browsers_null", &browsers, "null", nullptr, "invalid type: null, expected a sequence"},
    {"browsers_bad_element", &browsers, R"([1])", nullptr, "invalid type: integer `1`, expected struct BrowserLink"},
    {"folders_one", &folders, R"([{"path":"/p"}])", R"([{"id":"","path":"/p","description":"","subAgent":null}])",
     nullptr},
    {"folders_bad_element", &folders, R"([{"path":"/p"},{"id":"x"}])", nullptr, "missing field `path`"},
    {"folders_string", &folders, R"("x")", nullptr, R"(invalid type: string "x", expected a sequence)"},
};

// ValuesIn copies the rows out of the array and makes one test for each. The names returned here
// must be unique and hold just letters, digits and underscores, or GoogleTest refuses them.
INSTANTIATE_TEST_SUITE_P(CardLinks, CardLinkRead, testing::ValuesIn(kLinkRows),
                         [](const testing::TestParamInfo<CardLinkRow>& info) { return std::string(info.param.name); });

// ---- the records' fields ------------------------------

TEST(CardLinks, FolderLinkFieldsAndSubAgent) {
    const FolderLink link =
        from_value_ref<FolderLink>(Json::parse(R"({"path":"/p","subAgent":{"tool":"claude","model":"opus"}})"));
    // An absent `id` reads as empty text here, whereas a code, Docker or browser link without one
    // is refused.
    EXPECT_EQ(link.id, "");
    EXPECT_EQ(link.path, "/p");
    // Fatal, because the lines below dereference the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(link.sub_agent.has_value());
    EXPECT_EQ(link.sub_agent->tool, "claude");
    EXPECT_EQ(link.sub_agent->model, "opus");
    // `effort` was not in the input, so the empty text is the default.
    EXPECT_EQ(link.sub_agent->effort, "");
}

// Separates two kinds of absence: a null in place of the whole record, and a record whose
// sub-agent was left out.
TEST(CardLinks, MemoryLinkNullAndAbsentSubAgent) {
    EXPECT_FALSE(from_value_ref<std::optional<MemoryLink>>(Json(nullptr)).has_value());
    // Three elements are enough, as the fourth, the sub-agent, may be left off the end.
    const auto link = from_value_ref<std::optional<MemoryLink>>(Json::parse(R"(["w","p","write"])"));
    ASSERT_TRUE(link.has_value());
    // Compares the enumerator itself, where the table compares the text it is written as.
    EXPECT_EQ(link->access, Access::write);
    EXPECT_FALSE(link->sub_agent.has_value());
}

TEST(CardLinks, DockerLinkWriteFlag) {
    EXPECT_TRUE(from_value_ref<DockerLink>(Json::parse(R"({"id":"d","write":true})")).write);
    // Without the key the flag must be false, so a reader that left it true or unset would be
    // caught here.
    EXPECT_FALSE(from_value_ref<DockerLink>(Json::parse(R"({"id":"d"})")).write);
}

}  // namespace
}  // namespace kestrova::records
