// `kestrova --serve` started as a child on a free loopback port, for the tests
// and benchmarks that speak to it as a page does.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "tests/support/wait_until.hpp"

namespace kestrova::test_support {

// The program under test: KESTROVA_BIN, else the one built beside this
// program's folder.
inline std::string built_program() {
    if (const char* bin = std::getenv("KESTROVA_BIN"); bin && *bin) return bin;
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "kestrova").string();
}

// The first line `fd` gives, or as much of it as came before it closed or
// `bound` passed.
inline std::string first_line(int fd, std::chrono::milliseconds bound = kWaitBound) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + bound;
    std::string line;
    for (char c = 0;;) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) return line;
        pollfd readable{fd, POLLIN, 0};
        const int polled = ::poll(&readable, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0 || ::read(fd, &c, 1) != 1 || c == '\n') return line;
        line += c;
    }
}

struct Served {
    platform::ChildProcess process;
    std::uint16_t port = 0;  // 0 when the program printed no address
    std::string token;
};

// Starts `program --serve --port 0` (with `env` set in its environment), after
// the words of `wrapper` (a program that runs it), without waiting for it.
inline platform::ChildProcess serve_start(const std::string& program = built_program(),
                                          std::map<std::string, std::string> env = {},
                                          const std::vector<std::string>& wrapper = {},
                                          platform::Stdio stderr_mode = platform::Stdio::null) {
    platform::ProcessSpec launch;
    launch.argv = wrapper;
    launch.argv.insert(launch.argv.end(), {program, "--serve", "--port", "0"});
    launch.env_set = std::move(env);
    launch.stdout_mode = platform::Stdio::pipe;
    launch.stderr_mode = stderr_mode;
    return platform::spawn_process(launch);
}

// Reads the address a started program prints first.
inline Served served_at(platform::ChildProcess process) {
    Served served{std::move(process)};
    const std::string line = first_line(served.process.stdout_fd().get());
    std::smatch match;
    if (std::regex_search(line, match, std::regex(R"(127\.0\.0\.1:([0-9]+)/#token=([0-9a-f]+))"))) {
        served.port = static_cast<std::uint16_t>(std::stoi(match[1]));
        served.token = match[2];
    }
    return served;
}

// serve_start, then the address it prints first.
inline Served serve(const std::string& program = built_program(), std::map<std::string, std::string> env = {},
                    const std::vector<std::string>& wrapper = {}) {
    return served_at(serve_start(program, std::move(env), wrapper));
}

// A copy of `program` in `folder`, with the launch reaper it finds beside it,
// whose scripts folder (found beside it) holds `adapter` under every tool's name.
inline std::filesystem::path program_with_adapter(const std::string& program, const std::filesystem::path& folder,
                                                  const std::filesystem::path& adapter) {
    std::filesystem::create_directories(folder / "scripts");
    std::filesystem::copy_file(program, folder / "kestrova");
    std::filesystem::copy_file(std::filesystem::path(program).parent_path() / "kestrova-reaper",
                               folder / "kestrova-reaper");
    for (const char* tool : {"claude", "codex", "cursor", "opencode"})
        std::filesystem::create_symlink(std::filesystem::absolute(adapter),
                                        folder / "scripts" / (std::string(tool) + "-adapter.mjs"));
    return folder / "kestrova";
}

}  // namespace kestrova::test_support
