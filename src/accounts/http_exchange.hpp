#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "accounts/provider_url.hpp"

// One HTTP exchange with a checked address: http and https only, no proxy and
// no redirects, so the headers (keys, tokens) reach only the address given.
namespace kestrova::accounts {

// A model list or a chat reply is far smaller; a body past this is not one.
inline constexpr std::size_t kHttpBodyLimit = 16u << 20;

struct HttpRequest {
    std::vector<std::string> headers;   // "Name: value"
    const std::string* body = nullptr;  // sent as a POST when given
    std::chrono::milliseconds limit{20000};
    std::optional<std::filesystem::path> ca_file;  // trust only this file (tests)
    std::size_t body_limit = kHttpBodyLimit;       // the most of the answer's body kept
};

struct HttpAnswer {
    long status = 0;  // 0: no response
    std::string body;
    // Sentences that say why (curl's own words after them): the body could not
    // be read whole or passed the limit; no response came.
    std::optional<std::string> body_failure;
    std::string failure;
};

// Throws ProviderError when the HTTP library cannot start.
HttpAnswer http_exchange(const ProviderUrl& url, const HttpRequest& request);

}  // namespace kestrova::accounts
