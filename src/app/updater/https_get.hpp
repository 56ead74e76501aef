#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// HTTPS GET through libcurl, with the system's proxy settings. Plain HTTP is
// refused, redirects included.
namespace kestrova::app {

struct HttpsGet {
    std::string url;
    std::string accept;  // the Accept header
    std::size_t max_bytes = 0;
    std::optional<std::filesystem::path> ca_file;  // trust only this file
};

struct HttpsResponse {
    long status = 0;
    std::vector<std::uint8_t> body;  // kept only for a 2xx status
};

// Called after each chunk of a 2xx body: its length and the announced total,
// if the server gave one.
using ChunkProgress = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;

// Throws UpdateError when no response arrives or the body passes max_bytes.
// An exception thrown by `progress` ends the transfer and passes through.
HttpsResponse https_get(const HttpsGet& request, const ChunkProgress& progress = {});

// "404 Not Found": the code and its standard reason phrase.
std::string http_status_text(long status);

}  // namespace kestrova::app
