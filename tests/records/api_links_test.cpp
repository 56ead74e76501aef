/*
 * Checks how records for API links, their headers, credentials, saved requests and calls are read
 * from JSON, and how responses and call history are written. Two tables cover reading: one pins
 * the message for each refused input, the other compares an accepted record, turned back into
 * JSON, with the full set of fields it should hold. The writing tests compare exact text in two
 * forms, a string with keys in declared order and a JSON value whose keys are sorted. The same
 * sample response passes through both forms, alone and inside a history entry.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "base/record/record_io.hpp"
#include "records/api_links.hpp"

#include "tests/records/read_outcome.hpp"

namespace kestrova::records {
namespace {

using nlohmann::json;

class ApiRecordFailures : public ::testing::TestWithParam<FailureRow> {};

// The input is parsed before the record reader sees it, so a row must hold valid JSON, and the
// messages carry no line or column.
TEST_P(ApiRecordFailures, GiveTheReadersMessage) {
    const auto& row = GetParam();
    EXPECT_EQ(row.read(json::parse(row.input)), row.message);
}

// One reader per record type. Headers appear twice, alone and as a list, because a list has its
// own refusals for null and for an object.
constexpr auto api_link = &message_of<ApiLink>;
constexpr auto header = &message_of<Header>;
constexpr auto headers = &message_of<std::vector<Header>>;
constexpr auto auth = &message_of<Auth>;
constexpr auto saved_request = &message_of<SavedRequest>;
constexpr auto api_call = &message_of<ApiCall>;

// Null is not the same as missing: a link without auth is accepted, but "auth":null is refused,
// and so are null headers. A fault deep inside is reported in its own words without saying where,
// as in LinkHeaderWithoutKey, where the second header lacks its key. For arrays the length names
// the first required element not found: ["a"] has an id but no name, hence length 1. An array
// longer than the record is refused too, so ten elements fail against a link's nine. Texts are not
// converted, so "true" is no boolean.
INSTANTIATE_TEST_SUITE_P(
    Rows, ApiRecordFailures,
    ::testing::Values(
        FailureRow{"LinkEmptyObject", api_link, "{}", "missing field `id`"},
        FailureRow{"LinkWithoutName", api_link, R"({"id":"a"})", "missing field `name`"},
        FailureRow{"LinkAuthNull", api_link, R"({"id":"a","name":"b","auth":null})",
                   "invalid type: null, expected struct Auth"},
        FailureRow{"LinkAuthText", api_link, R"({"id":"a","name":"b","auth":"bearer"})",
                   R"(invalid type: string "bearer", expected struct Auth)"},
        FailureRow{"LinkHeadersNull", api_link, R"({"id":"a","name":"b","headers":null})",
                   "invalid type: null, expected a sequence"},
        FailureRow{"LinkHeaderWithoutKey", api_link, R"({"id":"a","name":"b","headers":[{"key":"k"},{"value":"v"}]})",
                   "missing field `key`"},
        FailureRow{"LinkSavedRequestIdNull", api_link, R"({"id":"a","name":"b","requests":[{"id":null}]})",
                   "invalid type: null, expected a string"},
        FailureRow{"LinkWriteText", api_link, R"({"id":"a","name":"b","write":"true"})",
                   R"(invalid type: string "true", expected a boolean)"},
        FailureRow{"LinkOneElement", api_link, R"(["a"])", "invalid length 1, expected struct ApiLink with 9 elements"},
        FailureRow{"LinkEmptyArray", api_link, "[]", "invalid length 0, expected struct ApiLink with 9 elements"},
        FailureRow{"LinkTenElements", api_link, R"(["a","b","","",[],{},false,false,[],0])",
                   "invalid length 10, expected fewer elements in array"},
        FailureRow{"LinkNumber", api_link, "42", "invalid type: integer `42`, expected struct ApiLink"},
        FailureRow{"HeaderEmptyObject", header, "{}", "missing field `key`"},
        FailureRow{"HeaderEmptyArray", header, "[]", "invalid length 0, expected struct Header with 3 elements"},
        FailureRow{"HeaderFourElements", header, R"(["k","v",true,1])",
                   "invalid length 4, expected fewer elements in array"},
        FailureRow{"HeaderEnabledNull", header, R"({"key":"k","enabled":null})",
                   "invalid type: null, expected a boolean"},
        FailureRow{"HeaderListNull", headers, "null", "invalid type: null, expected a sequence"},
        FailureRow{"HeaderListObject", headers, R"({"key":"k"})", "invalid type: map, expected a sequence"},
        FailureRow{"AuthSixElements", auth, R"(["","","","","",""])",
                   "invalid length 6, expected fewer elements in array"},
        FailureRow{"AuthTokenNumber", auth, R"({"token":123})", "invalid type: integer `123`, expected a string"},
        FailureRow{"SavedRequestIdNull", saved_request, R"({"id":null})", "invalid type: null, expected a string"},
        FailureRow{"SavedRequestEightElements", saved_request, R"(["","","","",[],"","",""])",
                   "invalid length 8, expected fewer elements in array"},
        FailureRow{"CallEmptyObject", api_call, "{}", "missing field `method`"},
        FailureRow{"CallMethodNumber", api_call, R"({"method":1})", "invalid type: integer `1`, expected a string"},
        FailureRow{"CallEmptyArray", api_call, "[]", "invalid length 0, expected struct ApiCall with 4 elements"},
        FailureRow{"CallBool", api_call, "true", "invalid type: boolean `true`, expected struct ApiCall"}),
    [](const auto& info) { return std::string(info.param.name); });

// A read record is compared through its value form, which holds every field.
class ApiRecordReads : public ::testing::TestWithParam<ValueReadRow> {};

// Both sides are compared as JSON values, so key order and white space in the expected text do not
// matter. That is what lets the long literals below span several lines.
TEST_P(ApiRecordReads, FillEveryField) {
    const auto& row = GetParam();
    EXPECT_EQ(row.read(json::parse(row.input)), json::parse(row.expected));
}

constexpr auto read_link = &read_as_value<ApiLink>;
constexpr auto read_header = &read_as_value<Header>;
constexpr auto read_auth = &read_as_value<Auth>;
constexpr auto read_saved_request = &read_as_value<SavedRequest>;
constexpr auto read_call = &read_as_value<ApiCall>;
// What a link becomes when just its id and name are given. Three rows share it: the object, the
// two-element array, and the object with extra keys, which must leave no trace in the record.
constexpr const char* bare_link =
    R"({"id":"a","name":"b","baseUrl":"","description":"","headers":[],
        "auth":{"kind":"","token":"","user":"","password":"","header":""},
        "write":false,"production":false,"requests":[]})";
// The two empty forms, {} and [], must both read as this, since no field of the credentials is
// required.
constexpr const char* empty_auth = R"({"kind":"","token":"","user":"","password":"","header":""})";
constexpr const char* empty_saved_request =
    R"({"id":"","name":"","method":"","path":"","headers":[],"body":"","description":""})";

// Missing fields take defaults: empty texts and lists, and false for write and production, but
// true for a header's enabled. Arrays fill fields in order and may stop early:
// ["basic","","ana","segredo"] gives kind, token, user and password, and leaves header empty.
// LinkEveryKey mixes both forms in one list, and its last request, [], becomes a request with
// empty fields. In LinkCanvasKeysIgnored a null size does no harm because the key is unknown. An
// unfamiliar kind such as oauth2 is kept as it came, not refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, ApiRecordReads,
    ::testing::Values(
        ValueReadRow{"LinkIdAndNameOnly", read_link, R"({"id":"a","name":"b"})", bare_link},
        ValueReadRow{"LinkTwoElementArray", read_link, R"(["a","b"])", bare_link},
        ValueReadRow{
            "LinkCanvasKeysIgnored", read_link,
            R"({"id":"a","name":"b","position":{"x":1,"y":2},"size":null,"links":[[1]],"anchors":{},"kind":"api"})",
            bare_link},
        ValueReadRow{"LinkEveryKey", read_link,
                     R"({"id":"a","name":"b","baseUrl":"https://api.example.com","description":"d",
                    "headers":[{"key":"Accept","value":"application/json"},["X-Off","1",false]],
                    "auth":["basic","","ana","segredo"],"write":true,"production":true,
                    "requests":[{"name":"Listar","method":"GET","path":"/users"},[]]})",
                     R"({"id":"a","name":"b","baseUrl":"https://api.example.com","description":"d",
                    "headers":[{"key":"Accept","value":"application/json","enabled":true},
                               {"key":"X-Off","value":"1","enabled":false}],
                    "auth":{"kind":"basic","token":"","user":"ana","password":"segredo","header":""},
                    "write":true,"production":true,
                    "requests":[{"id":"","name":"Listar","method":"GET","path":"/users","headers":[],"body":"",
                                 "description":""},
                                {"id":"","name":"","method":"","path":"","headers":[],"body":"",
                                 "description":""}]})"},
        ValueReadRow{"HeaderKeyOnly", read_header, R"({"key":"k"})", R"({"key":"k","value":"","enabled":true})"},
        ValueReadRow{"HeaderDisabled", read_header, R"({"key":"k","value":"v","enabled":false})",
                     R"({"key":"k","value":"v","enabled":false})"},
        ValueReadRow{"HeaderTwoTexts", read_header, R"(["k","v"])", R"({"key":"k","value":"v","enabled":true})"},
        ValueReadRow{"HeaderOneText", read_header, R"(["k"])", R"({"key":"k","value":"","enabled":true})"},
        ValueReadRow{"AuthEmptyObject", read_auth, "{}", empty_auth},
        ValueReadRow{"AuthEmptyArray", read_auth, "[]", empty_auth},
        ValueReadRow{"AuthUnknownKind", read_auth, R"({"kind":"oauth2","token":"t"})",
                     R"({"kind":"oauth2","token":"t","user":"","password":"","header":""})"},
        ValueReadRow{"SavedRequestEmptyObject", read_saved_request, "{}", empty_saved_request},
        ValueReadRow{"SavedRequestEmptyArray", read_saved_request, "[]", empty_saved_request},
        ValueReadRow{"CallMethodOnly", read_call, R"({"method":"GET"})",
                     R"({"method":"GET","path":"","headers":[],"body":""})"},
        ValueReadRow{"CallArray", read_call, R"(["POST","/x",[["Content-Type","text/plain"]],"oi"])",
                     R"({"method":"POST","path":"/x","headers":[{"key":"Content-Type","value":"text/plain",
                    "enabled":true}],"body":"oi"})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The body holds quotes, so writing it shows the escaping. Its 11 characters do not agree with the
// size of 4096, which shows that the size is written as given and not measured from the body.
ApiResponse sample_response() {
    return {201,
            "Created",
            {{"Content-Type", "application/json", true}},
            R"({"ok":true})",
            true,
            12,
            4096,
            "https://api.example.com/users"};
}

TEST(ApiRecordWriting, ResponseKeepsEveryKeyInDeclaredOrder) {
    // An untouched response still writes all eight keys, with zeros, empty texts, false and an
    // empty list.
    EXPECT_EQ(api_response_to_json_string(ApiResponse{}),
              R"({"status":0,"statusText":"","headers":[],"body":"","truncated":false,"ms":0,"size":0,"url":""})");
    // The body stays a quoted string even though it is itself JSON. It must not appear as a nested
    // object.
    EXPECT_EQ(api_response_to_json_string(sample_response()),
              R"({"status":201,"statusText":"Created","headers":[{"key":"Content-Type","value":"application/json",)"
              R"("enabled":true}],"body":"{\"ok\":true}","truncated":true,"ms":12,"size":4096,)"
              R"("url":"https://api.example.com/users"})");
}

TEST(ApiRecordWriting, HistoryEntries) {
    // A call that got no answer has status 0, an error text and no response. The missing response
    // is written as null, so the key is always there.
    const ApiCallEntry failed{"e1", 1700000000000,     "Agente 1",  true, "GET", "/x", "", 0,
                              5,    "Tempo esgotado.", std::nullopt};
    EXPECT_EQ(compact(failed),
              R"({"id":"e1","time":1700000000000,"source":"Agente 1","agent":true,"method":"GET","path":"/x",)"
              R"("requestBody":"","status":0,"ms":5,"error":"Tempo esgotado.","response":null})");

    // The opposite case: error is null and the response is nested with the same keys and order as
    // when it is written alone. Status and ms appear twice, once for the entry and once inside the
    // response.
    const ApiCallEntry answered{"e2", 1,   "Você", false,        "POST",           "/users",
                                "{}", 201, 12,     std::nullopt, sample_response()};
    EXPECT_EQ(compact(answered),
              R"({"id":"e2","time":1,"source":"Você","agent":false,"method":"POST","path":"/users",)"
              R"("requestBody":"{}","status":201,"ms":12,"error":null,"response":{"status":201,)"
              R"("statusText":"Created","headers":[{"key":"Content-Type","value":"application/json",)"
              R"("enabled":true}],"body":"{\"ok\":true}","truncated":true,"ms":12,"size":4096,)"
              R"("url":"https://api.example.com/users"}})");

    // A history without calls is an empty list, not null.
    EXPECT_EQ(compact(std::vector<ApiCallEntry>{}), "[]");
}

TEST(ApiRecordWriting, ValueFormsListKeysInByteOrder) {
    // A missing response is accepted here and becomes JSON null, the same value an entry holds
    // when its call got no answer.
    EXPECT_EQ(api_response_to_value(std::nullopt).dump(), "null");
    // This is the response from the declared-order test, now as a JSON value. Its object sorts
    // keys, so body comes first and status fifth, and the header's enabled moves ahead of key.
    EXPECT_EQ(api_response_to_value(sample_response()).dump(),
              R"({"body":"{\"ok\":true}","headers":[{"enabled":true,"key":"Content-Type",)"
              R"("value":"application/json"}],"ms":12,"size":4096,"status":201,"statusText":"Created",)"
              R"("truncated":true,"url":"https://api.example.com/users"})");
    // Both optional fields are empty, and both keys must still be in the value, each holding null.
    const ApiCallEntry entry{"e", 2, "s", false, "GET", "/", "", 0, 1, std::nullopt, std::nullopt};
    EXPECT_EQ(to_value(entry).dump(),
              R"({"agent":false,"error":null,"id":"e","method":"GET","ms":1,"path":"/","requestBody":"",)"
              R"("response":null,"source":"s","status":0,"time":2})");
}

}  // namespace
}  // namespace kestrova::records
