#include "shell/serve/serve_address.hpp"

#include <string>
#include <system_error>

#include "platform/data_folders.hpp"
#include "platform/private_file.hpp"
#include "platform/single_instance.hpp"

namespace kestrova::shell {

namespace {

// A port and a token: a few dozen bytes.
constexpr std::size_t kAddressMaxBytes = 4096;

// Beside the single-instance socket: the runtime folder, cleared at logout,
// where there is one only this user may write in; else the data folder.
std::filesystem::path serve_address_file() {
    return platform::single_instance_dir() / (std::string(platform::kAppIdentifier) + ".serve");
}

}  // namespace

std::optional<app::ServeAddress> serve_address_read() {
    try {
        // A token others could have read or written is no secret: a new one is made.
        const auto file = serve_address_file();
        if (!platform::private_file_is_own(file)) return std::nullopt;
        const auto text = platform::private_file_read(file, kAddressMaxBytes);
        return text ? app::serve_address_parse(*text) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void serve_address_keep(const app::ServeAddress& address) {
    try {
        platform::private_file_write(serve_address_file(), app::serve_address_text(address));
    } catch (const std::exception&) {
        // The next run makes a new token; pages left open then say so.
    }
}

}  // namespace kestrova::shell
