#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::app {

// The address a served page reaches the program at: the program an update
// starts in this one's place serves on it too, so the open page reconnects.
struct ServeAddress {
    std::uint16_t port = 0;
    std::string token;
};

// A serve token: 16 random bytes in lower-case hex.
inline constexpr std::size_t kServeTokenDigits = 32;

// "PORT TOKEN", as an address is handed over; nullopt for a text that is no
// such address (a port of 0, a token of another form than the program makes).
std::optional<ServeAddress> serve_address_parse(std::string_view text);
std::string serve_address_text(const ServeAddress& address);

// Hands `address` to the program a relaunch starts (in its environment,
// never on its command line). Thread-safe.
void relaunch_keep_serve_address(ServeAddress address);

// The address an earlier program handed over, taken out of the environment so
// that no child inherits the token. Call first in main, before any thread.
std::optional<ServeAddress> serve_address_kept();

// Replaces this process by `program`, started with this process's arguments
// and environment (with the kept serve address). Every descriptor beyond the standard three is closed, so
// the single-instance lock and the listeners pass to the new program free.
// Returns only by throwing UpdateError.
void relaunch_program(const std::filesystem::path& program);

}  // namespace kestrova::app
