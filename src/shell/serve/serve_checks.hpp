#pragma once

#include <optional>
#include <string>
#include <string_view>

// The checks every serve-mode request passes: a loopback Host (no DNS
// rebinding), the page's own Origin and the start-up token.
namespace kestrova::shell {

// 128 random bits as 32 lower-case hexadecimal digits.
std::string make_serve_token();

// A loopback name ("127.0.0.1", "localhost" or "[::1]") with any port or
// none, so the page also loads through an SSH forward to another local port.
bool host_allowed(std::string_view host);
// The page's own origin: "http://" and the Host the request came with.
bool origin_allowed(std::string_view origin, std::string_view host);
// The value of "token" in the target's query, if any.
std::optional<std::string_view> query_token(std::string_view target);

}  // namespace kestrova::shell
