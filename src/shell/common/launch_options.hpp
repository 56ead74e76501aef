#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrova::shell {

// `kestrova` opens the window; `kestrova --serve [--port N]` serves the page on
// 127.0.0.1 instead (port 0: the system picks one).
struct LaunchOptions {
    bool serve = false;
    std::uint16_t port = 0;
};

// nullopt, with `error` set, for arguments it does not know.
std::optional<LaunchOptions> parse_launch_options(std::span<char* const> args, std::string& error);

}  // namespace kestrova::shell
