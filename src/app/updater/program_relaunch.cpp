#include "app/updater/program_relaunch.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/updater/update_error.hpp"

namespace kestrova::app {

namespace {

// This process's arguments after the program name.
std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> args;
    for (std::size_t start = 0; start < all.size();) {
        const auto end = all.find('\0', start);
        args.push_back(all.substr(start, end - start));
        start = end == std::string::npos ? all.size() : end + 1;
    }
    if (!args.empty()) args.erase(args.begin());
    return args;
}

void close_beyond_stdio_on_exec() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // Kernels before 5.11: mark each open descriptor.
    for (int fd = 3, top = static_cast<int>(::sysconf(_SC_OPEN_MAX)); fd < top; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

void relaunch_program(const std::filesystem::path& program) {
    std::vector<std::string> args = own_arguments();
    args.insert(args.begin(), program.string());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    close_beyond_stdio_on_exec();
    ::execv(program.c_str(), argv.data());
    throw UpdateError(
        fmt::format("Não foi possível iniciar a nova versão ({}): {}", program.string(), std::strerror(errno)));
}

}  // namespace kestrova::app
