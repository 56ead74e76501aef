/*
 * Replaces the running process with another program, passing on its arguments, its environment
 * and, if one was kept, the address it serves on. The address travels as "PORT TOKEN" in an
 * environment variable, which the new process reads and removes at its start. The relaunch
 * prepares the argument and environment arrays first, marks the other descriptors to close on
 * exec, and then calls execve.
 */
#include "app/updater/program_relaunch.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "app/updater/update_error.hpp"

namespace kestrova::app {

namespace {

constexpr const char* kServeAddressVariable = "KESTROVA_SERVE_ADDRESS";

// Guards `kept_address`, which one thread may set while another relaunches.
std::mutex kept_mutex;
std::optional<ServeAddress> kept_address;

// This process's environment, with the kept serve address.
std::vector<std::string> relaunch_environment() {
    std::vector<std::string> entries;
    const std::string prefix = std::string(kServeAddressVariable) + "=";
    // An inherited entry for the variable is left out, so the new program sees the address kept
    // here or none at all.
    for (char** entry = environ; *entry; ++entry)
        if (!std::string_view(*entry).starts_with(prefix)) entries.emplace_back(*entry);
    std::lock_guard lock(kept_mutex);
    if (kept_address) entries.push_back(prefix + serve_address_text(*kept_address));
    return entries;
}

// The pointers lead into `texts`, which must stay alive and unchanged until execve; the closing
// null is the end mark that execve requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// This process's arguments after the program name.
std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> args;
    // Each argument ends in a null byte, so an empty argument in the middle is kept as an empty
    // string.
    for (std::size_t start = 0; start < all.size();) {
        const auto end = all.find('\0', start);
        args.push_back(all.substr(start, end - start));
        start = end == std::string::npos ? all.size() : end + 1;
    }
    // The old program name goes; relaunch_program puts the new path in its place.
    if (!args.empty()) args.erase(args.begin());
    return args;
}

// The descriptors are marked, not closed, so they stay usable here if execve fails.
void close_beyond_stdio_on_exec() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // Kernels before 5.11: mark each open descriptor.
    for (int fd = 3, top = static_cast<int>(::sysconf(_SC_OPEN_MAX)); fd < top; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

void relaunch_keep_serve_address(ServeAddress address) {
    std::lock_guard lock(kept_mutex);
    kept_address = std::move(address);
}

std::optional<ServeAddress> serve_address_parse(std::string_view text) {
    ServeAddress address;
    const auto space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const auto port = text.substr(0, space);
    address.token = std::string(text.substr(space + 1));
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), address.port);
    const bool hex = address.token.size() == kServeTokenDigits &&
                     address.token.find_first_not_of("0123456789abcdef") == std::string::npos;
    // The port must fill all the text before the space: "80x" stops early and "70000" overflows 16
    // bits, so both give nullopt.
    if (error != std::errc() || end != port.data() + port.size() || address.port == 0 || !hex) return std::nullopt;
    return address;
}

std::string serve_address_text(const ServeAddress& address) {
    return fmt::format("{} {}", address.port, address.token);
}

std::optional<ServeAddress> serve_address_kept() {
    const char* value = std::getenv(kServeAddressVariable);
    if (!value) return std::nullopt;
    // Copied first, because `value` points into the environment entry that is about to be removed.
    const std::string text = value;
    ::unsetenv(kServeAddressVariable);
    return serve_address_parse(text);
}

void relaunch_program(const std::filesystem::path& program) {
    std::vector<std::string> args = own_arguments();
    args.insert(args.begin(), program.string());
    std::vector<std::string> environment = relaunch_environment();
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(environment);
    close_beyond_stdio_on_exec();
    ::execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails, since on success it does not return.
    throw UpdateError(
        fmt::format("Não foi possível iniciar a nova versão ({}): {}", program.string(), std::strerror(errno)));
}

}  // namespace kestrova::app
