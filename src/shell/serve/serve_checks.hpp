#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The checks every serve-mode request passes: a loopback Host (no DNS
// rebinding), the page's own Origin and the start-up token.
namespace kestrova::shell {

// 128 random bits as 32 lower-case hexadecimal digits.
std::string make_serve_token();

// "127.0.0.1:PORT" or "localhost:PORT".
bool host_allowed(std::string_view host, std::uint16_t port);
// "http://127.0.0.1:PORT" or "http://localhost:PORT".
bool origin_allowed(std::string_view origin, std::uint16_t port);
// The value of "token" in the target's query, if any.
std::optional<std::string_view> query_token(std::string_view target);

}  // namespace kestrova::shell
