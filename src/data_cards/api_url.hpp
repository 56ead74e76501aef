#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The addresses an API card may call: its base URL, normalised, and the
// origin that every absolute address must share with it.
namespace kestrova::data_cards {

struct ApiError {
    std::string text;
};

// The base URL trimmed, with "http://" put before local hosts and "https://"
// before any other scheme-less one, and without trailing "/"; or the form's
// message.
std::variant<std::string, ApiError> api_base_url_normalize(std::string_view base_url);

// "scheme://authority" with the authority lower-cased and the scheme's default
// port dropped; nothing for other schemes, an empty authority or user
// information.
std::optional<std::string> url_origin(std::string_view url);

// The URL a call requests: the base with the trimmed path below it, a query
// on it, or an absolute URL of the same origin; or the message.
std::variant<std::string, ApiError> api_call_url(const std::string& base, std::string_view path);

}  // namespace kestrova::data_cards
