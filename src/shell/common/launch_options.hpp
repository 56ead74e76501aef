#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrova::shell {

// `kestrova` opens the window; `kestrova --serve [--port N]` serves the page on
// 127.0.0.1 instead (port 0: the system picks one). `--help` (`-h`) and
// `--version` ask only for a text, and start nothing.
struct LaunchOptions {
    enum class Ask { run, help, version };
    Ask ask = Ask::run;
    bool serve = false;
    std::uint16_t port = 0;
};

// nullopt, with `error` set, for arguments it does not know. `--help` and
// `--version` answer as soon as they are met, whatever follows them.
std::optional<LaunchOptions> parse_launch_options(std::span<char* const> args, std::string& error);

// What `--help` prints.
std::string_view launch_help();

// What follows a refused command line.
inline constexpr std::string_view kLaunchUsage =
    "Uso: kestrova [--serve [--port N]]\nVeja kestrova --help ou man kestrova.\n";

}  // namespace kestrova::shell
