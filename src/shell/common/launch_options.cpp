#include "shell/common/launch_options.hpp"

#include <charconv>
#include <string_view>

namespace kestrova::shell {

std::optional<LaunchOptions> parse_launch_options(std::span<char* const> args, std::string& error) {
    LaunchOptions options;
    bool port_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--serve") {
            options.serve = true;
        } else if (arg == "--port" && i + 1 < args.size()) {
            const std::string_view value = args[++i];
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options.port);
            if (ec != std::errc() || end != value.data() + value.size() || value.empty()) {
                error = "Porta inválida: " + std::string(value);
                return std::nullopt;
            }
            port_given = true;
        } else {
            error = "Argumento desconhecido: " + std::string(arg);
            return std::nullopt;
        }
    }
    if (port_given && !options.serve) {
        error = "--port só vale com --serve.";
        return std::nullopt;
    }
    return options;
}

}  // namespace kestrova::shell
