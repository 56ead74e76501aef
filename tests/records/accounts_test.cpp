/*
 * Checks how account records are read from JSON and how account and memory records are written
 * back as text. The reading half is a table: each row sends one input through a reader, and the
 * outcome is a single string, either the record written out again or the message that refused it.
 * The writing half compares exact text, in the indented form used for lists of providers and in
 * the compact form. Key order, defaults, nulls and the wording of messages are therefore all fixed
 * by these tests, and changing one of them in the records breaks a row here.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record/record_io.hpp"
#include "records/accounts.hpp"

#include "tests/records/read_outcome.hpp"

namespace kestrova::records {
namespace {

// A row carries its own reader, so one test body serves five record types. The input is printed on
// failure because the row's name alone does not show what was read.
class AccountReads : public ::testing::TestWithParam<TextReadRow> {};

TEST_P(AccountReads, GiveRecordOrMessage) {
    EXPECT_EQ(GetParam().read(GetParam().input), GetParam().expected) << GetParam().input;
}

// These three readers give messages without a position. ProviderInput accepts a missing id and
// gives it back as an empty string, while Provider below refuses one.
constexpr auto pool = &read_value<std::vector<PoolAccount>>;
constexpr auto input = &read_value<ProviderInput>;
constexpr auto llm = &read_value<LlmSettings>;
// These two readers work on the file's text and end their messages with a line and column. They
// also word an array that is too long differently: trailing characters, where the readers above
// say invalid length.
constexpr auto providers_file = &read_text<std::vector<Provider>>;
constexpr auto keys_file = &read_text<std::vector<KeyedProvider>>;

// A record may come as an object or as an array in field order, and unknown keys such as hasKey
// are dropped. A missing field is noticed when the object closes: in FileWithoutId column 39 is
// the closing brace. A repeated one is noticed at its key: in FileRepeatedModel column 55 is the
// closing quote of the second "model". FileArrayOfFiveBadField shows that a wrong type inside the
// array is reported before the surplus element. InputEmptyArray says length 1, not 0, because id
// may be absent and name, at index 1, is the first element that may not.
INSTANTIATE_TEST_SUITE_P(
    Rows, AccountReads,
    ::testing::Values(
        TextReadRow{"PoolOnlyDir", pool, R"([{"dir":"/a"}])", R"([{"dir":"/a","name":""}])"},
        TextReadRow{"PoolOnlyName", pool, R"([{"dir":"/a"},{"name":"x"}])", "missing field `dir`"},
        TextReadRow{"PoolArrayOfOne", pool, R"([["/a"]])", R"([{"dir":"/a","name":""}])"},
        TextReadRow{"PoolEmptyArray", pool, R"([[]])", "invalid length 0, expected struct PoolAccount with 2 elements"},
        TextReadRow{"PoolArrayTooLong", pool, R"([["a","b","c"]])",
                    "invalid length 3, expected fewer elements in array"},
        TextReadRow{"PoolNullDir", pool, R"([{"dir":null}])", "invalid type: null, expected a string"},
        TextReadRow{"PoolListNull", pool, "null", "invalid type: null, expected a sequence"},
        TextReadRow{"PoolElementText", pool, R"(["a"])", "invalid type: string \"a\", expected struct PoolAccount"},

        TextReadRow{"InputWithoutId", input, R"({"name":"N","baseUrl":"u","model":"m"})",
                    R"({"id":"","name":"N","baseUrl":"u","model":"m"})"},
        TextReadRow{"InputEmptyIdAndHasKey", input, R"({"id":"","name":"N","baseUrl":"u","model":"m","hasKey":true})",
                    R"({"id":"","name":"N","baseUrl":"u","model":"m"})"},
        TextReadRow{"InputWithoutModel", input, R"({"id":"p","name":"N","baseUrl":"u"})", "missing field `model`"},
        TextReadRow{"InputMissingNameFirst", input, R"({"id":"p"})", "missing field `name`"},
        TextReadRow{"InputNullId", input, R"({"id":null,"name":"N","baseUrl":"u","model":"m"})",
                    "invalid type: null, expected a string"},
        TextReadRow{"InputArrayOfFour", input, R"(["p","N","u","m"])",
                    R"({"id":"p","name":"N","baseUrl":"u","model":"m"})"},
        TextReadRow{"InputArrayOfThree", input, R"(["p","N","u"])",
                    "invalid length 3, expected struct ProviderInput with 4 elements"},
        TextReadRow{"InputEmptyArray", input, "[]", "invalid length 1, expected struct ProviderInput with 4 elements"},
        TextReadRow{"InputNumber", input, "7", "invalid type: integer `7`, expected struct ProviderInput"},

        TextReadRow{"LlmWithoutEffort", llm, R"({"provider":"p","model":"m","baseUrl":""})", "missing field `effort`"},
        TextReadRow{"LlmEmptyEffort", llm, R"({"provider":"","model":"m","baseUrl":"","effort":""})",
                    R"({"provider":"","model":"m","baseUrl":"","effort":""})"},
        TextReadRow{"LlmEmptyObject", llm, "{}", "missing field `provider`"},
        TextReadRow{"LlmArrayOfTwo", llm, R"(["p","m"])",
                    "invalid length 2, expected struct LlmSettings with 4 elements"},
        TextReadRow{"LlmBoolean", llm, "true", "invalid type: boolean `true`, expected struct LlmSettings"},

        TextReadRow{"FileEmpty", providers_file, " \n[ ]\r\n\t", "[]"},
        TextReadRow{
            "FileTwoProviders", providers_file,
            R"([{"model":"m","baseUrl":"u","name":"N","id":"a"},["b","M","v","n"]])",
            R"([{"id":"a","name":"N","baseUrl":"u","model":"m"},{"id":"b","name":"M","baseUrl":"v","model":"n"}])"},
        TextReadRow{"FileObject", providers_file, "{}", "invalid type: map, expected a sequence at line 1 column 2"},
        TextReadRow{"FileRepeatedModel", providers_file,
                    R"([{"id":"a","name":"N","baseUrl":"u","model":"m","model":"n"}])",
                    "duplicate field `model` at line 1 column 55"},
        TextReadRow{"FileTextAfter", providers_file, "[]\nx", "trailing characters at line 2 column 1"},
        TextReadRow{"FileWithoutId", providers_file, R"([{"name":"N","baseUrl":"u","model":"m"}])",
                    "missing field `id` at line 1 column 39"},
        TextReadRow{"FileArrayOfThree", providers_file, R"([["a","N","u"]])",
                    "invalid length 3, expected struct Provider with 4 elements at line 1 column 14"},
        TextReadRow{"FileArrayOfFive", providers_file, R"([["a","N","u","m","x"]])",
                    "trailing characters at line 1 column 21"},
        TextReadRow{"FileArrayOfFiveBadField", providers_file, R"([["a",1,"u","m","x"]])",
                    "invalid type: integer `1`, expected a string at line 1 column 7"},
        TextReadRow{"FileElementNull", providers_file, "[null]",
                    "invalid type: null, expected struct Provider at line 1 column 5"},
        TextReadRow{"FileComment", providers_file, "[] // none", "trailing characters at line 1 column 4"},

        TextReadRow{"KeysOne", keys_file, R"([{"id":"a","name":"A","key":"ignored"}])", R"([{"id":"a","name":"A"}])"},
        TextReadRow{"KeysWithoutName", keys_file, R"([{"id":"a"}])", "missing field `name` at line 1 column 11"},
        TextReadRow{"KeysArrayOfOne", keys_file, R"([["a"]])",
                    "invalid length 1, expected struct KeyedProvider with 2 elements at line 1 column 6"},
        TextReadRow{"KeysArrayOfThree", keys_file, R"([["a","A","x"]])", "trailing characters at line 1 column 13"},
        TextReadRow{"KeysText", keys_file, R"(["a"])",
                    "invalid type: string \"a\", expected struct KeyedProvider at line 1 column 4"}),
    [](const auto& info) { return std::string(info.param.name); });

// The two files are written element by element in the pretty form.
TEST(ProviderFiles, PrettyTextListsKeysInOrderAndReadsBack) {
    // The second provider carries quotes in its name and a slash in its model: the quotes must
    // come out escaped and the slash as it is.
    const std::vector<Provider> providers{{"a", "Alfa", "https://a.example/v1", "m1"},
                                          {"b", "Beta \"b\"", "http://localhost:1234", "m/2"}};
    std::string text;
    write_json_pretty(text, providers);
    EXPECT_EQ(text,
              "[\n"
              "  {\n"
              "    \"id\": \"a\",\n"
              "    \"name\": \"Alfa\",\n"
              "    \"baseUrl\": \"https://a.example/v1\",\n"
              "    \"model\": \"m1\"\n"
              "  },\n"
              "  {\n"
              "    \"id\": \"b\",\n"
              "    \"name\": \"Beta \\\"b\\\"\",\n"
              "    \"baseUrl\": \"http://localhost:1234\",\n"
              "    \"model\": \"m/2\"\n"
              "  }\n"
              "]");
    std::string again;
    // Reading the text and writing it again must give the same bytes, so neither direction loses a
    // field or changes an escape.
    write_json_pretty(again, from_json_text<std::vector<Provider>>(text));
    EXPECT_EQ(again, text);

    std::string keyed;
    // A lone record starts at the margin, and the text ends at the closing brace with no line
    // break after it.
    write_json_pretty(keyed, KeyedProvider{"openrouter", "OpenRouter"});
    EXPECT_EQ(keyed, "{\n  \"id\": \"openrouter\",\n  \"name\": \"OpenRouter\"\n}");
    std::string empty;
    // An empty list stays on one line instead of opening an indented block.
    write_json_pretty(empty, std::vector<KeyedProvider>{});
    EXPECT_EQ(empty, "[]");
}

TEST(AccountWrites, CompactTextHasEveryKeyInDeclaredOrder) {
    EXPECT_EQ(compact(KeyedProvider{"a", "A"}), R"({"id":"a","name":"A"})");
    EXPECT_EQ(compact(ProviderListing{"p", "N", "u", "m", true}),
              R"({"id":"p","name":"N","baseUrl":"u","model":"m","hasKey":true})");

    // Only four fields are set, so the rest show their defaults: false for the flags, null for
    // exe, version and keyVariable, and an llm object with four empty strings. Unset fields are
    // written, not left out.
    MemorySetup setup;
    setup.supported = true;
    setup.data_dir = "/d";
    // The first entry has an empty id and no key variable. It must still be listed, with
    // keyVariable as null.
    setup.providers = {{"", "Nenhum", "Sem LLM", std::nullopt}, {"openai", "OpenAI", "GPT", "OPENAI_API_KEY"}};
    setup.key_hint = "x9Qz";
    EXPECT_EQ(compact(setup),
              R"({"supported":true,"llmSupported":false,"installed":false,"exe":null,"dataDir":"/d",)"
              R"("version":null,"task":false,"llm":{"provider":"","model":"","baseUrl":"","effort":""},)"
              R"("keyVariable":null,"keyHint":"x9Qz","providers":[{"id":"","label":"Nenhum",)"
              R"("description":"Sem LLM","keyVariable":null},{"id":"openai","label":"OpenAI",)"
              R"("description":"GPT","keyVariable":"OPENAI_API_KEY"}]})");

    EXPECT_EQ(compact(MemoryOverview{"http://127.0.0.1:8888", false, {}, std::nullopt}),
              R"({"serverUrl":"http://127.0.0.1:8888","online":false,"projects":[],"error":null})");
    // 18446744073709551615 is the largest unsigned 64-bit number. A page count that passed through
    // a signed integer or a double on its way out would not print these digits.
    EXPECT_EQ(compact(MemoryOverview{"u", true, {{"w", "p", 18446744073709551615ULL, std::nullopt}}, "auth: negado"}),
              R"({"serverUrl":"u","online":true,"projects":[{"workspace":"w","project":"p",)"
              R"("pages":18446744073709551615,"lastUpdated":null}],"error":"auth: negado"})");
}

}  // namespace
}  // namespace kestrova::records
