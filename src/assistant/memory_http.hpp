#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "accounts/provider_url.hpp"

// One GET for the memory server's features (the server's project list, a provider's model
// list): no proxy, no redirects, so the headers reach only the address given.
namespace kestrova::assistant {

struct MemoryGet {
    std::vector<std::string> headers;  // "Name: value"
    std::chrono::milliseconds limit{20000};
    std::optional<std::filesystem::path> ca_file;  // trust only this file (tests)
};

struct MemoryAnswer {
    long status = 0;      // 0: no response
    std::string body;     // the body, or what arrived of it
    std::string failure;  // the client's description when no response came
};

MemoryAnswer memory_http_get(const accounts::ProviderUrl& url, const MemoryGet& request);

// Whether a secret may travel to `url`: https, or http to localhost or 127.0.0.1.
bool memory_secret_allowed(const std::string& url);

}  // namespace kestrova::assistant
