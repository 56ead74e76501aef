/*
 * Makes the serve token from OpenSSL's random bytes and tests a request's Host, Origin and target
 * as plain text, keeping no state. The token is only extracted from the target here; comparing it
 * is left to the caller.
 */
#include "shell/serve/serve_checks.hpp"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>
#include <openssl/rand.h>

#include "app/updater/program_relaunch.hpp"

namespace kestrova::shell {

std::string make_serve_token() {
    unsigned char bytes[app::kServeTokenDigits / 2];
    // Anything but 1 means the bytes were not filled, so no token is made from them.
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random source for the serve token");
    std::string token;
    for (unsigned char b : bytes) token += fmt::format("{:02x}", b);
    return token;
}

bool host_allowed(std::string_view host) {
    for (const std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (!host.starts_with(name)) continue;
        const std::string_view port = host.substr(name.size());
        if (port.empty()) return true;
        // A colon and one to five digits, with no check of the port's range: ":8080" passes, while
        // ":" and ".example.com" fail.
        return port.size() >= 2 && port.size() <= 6 && port.front() == ':' &&
               std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

bool origin_allowed(std::string_view origin, std::string_view host) {
    return origin.starts_with("http://") && origin.substr(7) == host;
}

// The result is a view into `target`, not percent-decoded, and is valid only as long as that text.
// The first "token=" pair wins: "/ws?a=1&token=ab" gives "ab".
std::optional<std::string_view> query_token(std::string_view target) {
    const auto question = target.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (pair.starts_with("token=")) return pair.substr(6);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

}  // namespace kestrova::shell
