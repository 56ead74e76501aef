#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/record/field.hpp"

// The API card, the call the user runs from it, and what the call gave back.
// Cards and calls are only read; responses and history entries only written.
namespace kestrova::records {

// One HTTP header. A header given without `enabled` is sent.
struct Header {
    std::string key;
    std::string value;
    bool enabled = true;

    bool operator==(const Header&) const = default;
};

template <>
struct RecordInfo<Header> {
    static constexpr std::string_view name = "Header";
    static constexpr auto fields = std::make_tuple(required("key", &Header::key), field("value", &Header::value),
                                                   field("enabled", &Header::enabled));
};

// How the program authenticates a card's calls. `kind` stays plain text
// ("bearer", "basic", "header", "none" from the interface): the API card code
// decides what any other kind means.
struct Auth {
    std::string kind;
    std::string token;  // bearer token, or the value of `header`
    std::string user;
    std::string password;
    std::string header;

    bool operator==(const Auth&) const = default;
};

template <>
struct RecordInfo<Auth> {
    static constexpr std::string_view name = "Auth";
    static constexpr auto fields =
        std::make_tuple(field("kind", &Auth::kind), field("token", &Auth::token), field("user", &Auth::user),
                        field("password", &Auth::password), field("header", &Auth::header));
};

struct SavedRequest {
    std::string id;
    std::string name;
    std::string method;
    std::string path;  // below the card's baseUrl
    std::vector<Header> headers;
    std::string body;
    std::string description;

    bool operator==(const SavedRequest&) const = default;
};

template <>
struct RecordInfo<SavedRequest> {
    static constexpr std::string_view name = "SavedRequest";
    static constexpr auto fields = std::make_tuple(
        field("id", &SavedRequest::id), field("name", &SavedRequest::name), field("method", &SavedRequest::method),
        field("path", &SavedRequest::path), field("headers", &SavedRequest::headers),
        field("body", &SavedRequest::body), field("description", &SavedRequest::description));
};

// An API card. Agents may only call addresses of `baseUrl`'s origin, and only
// read unless `write` is on.
struct ApiLink {
    std::string id;
    std::string name;
    std::string base_url;
    std::string description;
    std::vector<Header> headers;
    Auth auth;
    bool write = false;
    bool production = false;
    std::vector<SavedRequest> requests;

    bool operator==(const ApiLink&) const = default;
};

template <>
struct RecordInfo<ApiLink> {
    static constexpr std::string_view name = "ApiLink";
    static constexpr auto fields = std::make_tuple(
        required("id", &ApiLink::id), required("name", &ApiLink::name), field("baseUrl", &ApiLink::base_url),
        field("description", &ApiLink::description), field("headers", &ApiLink::headers), field("auth", &ApiLink::auth),
        field("write", &ApiLink::write), field("production", &ApiLink::production),
        field("requests", &ApiLink::requests));
};

// The request api_send runs now; its headers go out with the card's.
struct ApiCall {
    std::string method;
    std::string path;
    std::vector<Header> headers;
    std::string body;
};

template <>
struct RecordInfo<ApiCall> {
    static constexpr std::string_view name = "ApiCall";
    static constexpr auto fields = std::make_tuple(required("method", &ApiCall::method), field("path", &ApiCall::path),
                                                   field("headers", &ApiCall::headers), field("body", &ApiCall::body));
};

struct ApiResponse {
    std::uint16_t status = 0;
    std::string status_text;
    std::vector<Header> headers;
    std::string body;  // possibly cut, see `truncated`
    bool truncated = false;
    std::uint64_t ms = 0;
    std::uint64_t size = 0;  // of the whole body, in bytes
    std::string url;
};

template <>
struct RecordInfo<ApiResponse> {
    static constexpr std::string_view name = "ApiResponse";
    static constexpr auto fields =
        std::make_tuple(field("status", &ApiResponse::status), field("statusText", &ApiResponse::status_text),
                        field("headers", &ApiResponse::headers), field("body", &ApiResponse::body),
                        field("truncated", &ApiResponse::truncated), field("ms", &ApiResponse::ms),
                        field("size", &ApiResponse::size), field("url", &ApiResponse::url));
};

// One call of a card's history. `status` is 0 and `response` none when the
// call got no response.
struct ApiCallEntry {
    std::string id;
    std::uint64_t time = 0;
    std::string source;
    bool agent = false;
    std::string method;
    std::string path;
    std::string request_body;
    std::uint16_t status = 0;
    std::uint64_t ms = 0;
    std::optional<std::string> error;
    std::optional<ApiResponse> response;
};

template <>
struct RecordInfo<ApiCallEntry> {
    static constexpr std::string_view name = "ApiCallEntry";
    static constexpr auto fields = std::make_tuple(
        field("id", &ApiCallEntry::id), field("time", &ApiCallEntry::time), field("source", &ApiCallEntry::source),
        field("agent", &ApiCallEntry::agent), field("method", &ApiCallEntry::method),
        field("path", &ApiCallEntry::path), field("requestBody", &ApiCallEntry::request_body),
        field("status", &ApiCallEntry::status), field("ms", &ApiCallEntry::ms), field("error", &ApiCallEntry::error),
        field("response", &ApiCallEntry::response));
};

// The result text of api_send.
std::string api_response_to_json_string(const ApiResponse& response);

// The `response` of a history entry in an event: null for none.
nlohmann::json api_response_to_value(const std::optional<ApiResponse>& response);

}  // namespace kestrova::records
