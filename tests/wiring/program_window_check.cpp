// The real program's window under Xvfb with no session bus before it: GTK's
// accessibility then has D-Bus start a session bus, an accessibility bus and
// their helpers from the program, beside WebKit's helpers. While the window
// runs, none of the processes started from it holds back or ignores SIGINT or
// SIGTERM; once a SIGTERM ended it (with 0), WebKit's helpers are gone and
// the buses end on a SIGTERM of their own.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "tests/support/ended_cleanly.hpp"
#include "tests/support/proc_table.hpp"
#include "tests/support/served_program.hpp"
#include "tests/support/wait_until.hpp"

namespace kestrova::wiring {
namespace {

// The ending signals the process holds back or ignores; 0 once it is gone.
unsigned long long ending_signals_left(pid_t pid) {
    const std::string status = platform::read_proc_file("/proc/" + std::to_string(pid) + "/status");
    unsigned long long left = 0;
    for (const char* field : {"SigBlk", "SigIgn"}) left |= kestrova::testing::status_signals(status, field).value_or(0);
    return left & kestrova::testing::kEndingSignals;
}

std::string command_name(pid_t pid) {
    std::string comm;
    std::ifstream("/proc/" + std::to_string(pid) + "/comm") >> comm;
    return comm;
}

// Whether `fd` printed `marker` within the bound.
bool printed(int fd, const std::string& marker) {
    std::string seen;
    return test_support::wait_until([&] {
        pollfd readable{fd, POLLIN, 0};
        char buffer[4096];
        while (::poll(&readable, 1, 0) > 0) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) return false;
            seen.append(buffer, static_cast<std::size_t>(got));
        }
        return seen.find(marker) != std::string::npos;
    });
}

TEST(ProgramWindow, StartsNoProcessHoldingTheEndingSignalsAndLeavesNone) {
    ASSERT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run without a session bus";
    // A home of the program's own: whatever carries it came from the program.
    std::string made = (std::filesystem::temp_directory_path() / "kestrova-window-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(made.data()));
    const std::filesystem::path home = made;
    platform::ProcessSpec launch;
    launch.argv = {test_support::built_program()};
    launch.env_set = {{"HOME", home.string()},
                      {"XDG_RUNTIME_DIR", home.string()},
                      {"XDG_DATA_HOME", (home / "data").string()},
                      {"XDG_CONFIG_HOME", (home / "config").string()},
                      {"G_MESSAGES_DEBUG", "kestrova"}};
    launch.stdout_mode = platform::Stdio::pipe;
    platform::ChildProcess program = platform::spawn_process(launch);
    ASSERT_TRUE(printed(program.stdout_fd().get(), "page ready"));

    const std::string ours = "HOME=" + home.string();
    std::vector<std::string> holding;
    for (const pid_t pid : kestrova::testing::processes_with_env(ours))
        if (pid != program.pid() && ending_signals_left(pid))
            holding.push_back(kestrova::testing::command_line_text([&] {
                std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
                return std::string(std::istreambuf_iterator<char>(cmdline), {});
            }()));
    EXPECT_TRUE(holding.empty()) << "holding back or ignoring SIGINT or SIGTERM: " << ::testing::PrintToString(holding);

    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    EXPECT_TRUE(test_support::ended_cleanly(program));
    // WebKit's helpers go with the window.
    const auto helpers = [&] {
        std::vector<pid_t> left;
        for (const pid_t pid : kestrova::testing::processes_with_env(ours))
            if (command_name(pid).starts_with("WebKit")) left.push_back(pid);
        return left;
    };
    EXPECT_TRUE(test_support::wait_until([&] { return helpers().empty(); }))
        << "left running: " << ::testing::PrintToString(helpers());
    // The buses D-Bus started belong to the X display and stay while it does;
    // a SIGTERM ends them, as it would have without the program.
    for (const pid_t pid : kestrova::testing::processes_with_env(ours)) ::kill(pid, SIGTERM);
    EXPECT_TRUE(test_support::wait_until([&] { return kestrova::testing::processes_with_env(ours).empty(); }))
        << "left running after a SIGTERM: " << ::testing::PrintToString(kestrova::testing::processes_with_env(ours));
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace kestrova::wiring
