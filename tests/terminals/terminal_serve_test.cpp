#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "../platform/temp_home.hpp"
#include "platform/process.hpp"
#include "terminal_test_support.hpp"
#include "tests/support/page_client.hpp"
#include "tests/support/proc_table.hpp"
#include "tests/support/served_program.hpp"

namespace kestrova::terminals {
namespace {

using nlohmann::json;
using test_support::PageClient;
using test_support::PageMessage;
using test_support::serve;
using test_support::Served;

// The page's view of one terminal channel.
struct PageTerminal {
    PageClient& page;
    std::uint64_t channel;
    std::string output;
    std::optional<json> end;
    // As the page's terminal widget does once it took the bytes in.
    bool acknowledges = false;

    void take(const PageMessage& message) {
        if (message.header.value("channel", 0u) != channel) return;
        if (message.binary) {
            output.append(message.bytes.begin(), message.bytes.end());
            if (acknowledges) page.send_ack(channel, message.bytes.size());
        } else {
            end = message.header.at("value");
        }
    }
    json call(std::string_view cmd, const json& args) {
        return page.await_reply(page.send_call(cmd, args), [this](const PageMessage& m) { take(m); });
    }
    void read_until(const std::function<bool()>& done) {
        while (!done()) take(page.read());
    }
};

json create_args(const std::string& id, const std::string& cwd, std::uint64_t channel, int cols = 80, int rows = 24) {
    return {{"id", id},
            {"tool", "shell"},
            {"shell", "bash"},
            {"cwd", cwd},
            {"startupCommand", ""},
            {"bypassPermissions", false},
            {"model", ""},
            {"effort", ""},
            {"cols", cols},
            {"rows", rows},
            {"onEvent", PageClient::channel_arg(channel)}};
}

// A page opens a bash terminal, types into it, resizes, pastes and closes
// it; a second terminal is still running when the program is stopped, and
// nothing it started outlives the program.
TEST(ServeTerminal, PageDrivesABashTerminalAndNothingOutlivesTheProgram) {
    TempHome home;
    Served served = serve();
    ASSERT_NE(served.port, 0) << "no address from " << test_support::built_program();
    PageClient page(served.port, served.token);

    EXPECT_EQ(page.call("default_directory").at("value"), home.home().string());

    PageTerminal first{page, 1};
    ASSERT_EQ(first.call("terminal_create", create_args("t1", home.home().string(), 1)).at("ok"), true);
    EXPECT_EQ(first.call("terminal_write", {{"id", "t1"}, {"data", "echo \"ser\"\"ve $(pwd)\"\r"}}).at("ok"), true);
    first.read_until([&] { return first.output.find("serve " + home.home().string()) != std::string::npos; });
    EXPECT_EQ(first.call("terminal_resize", {{"id", "t1"}, {"cols", 132}, {"rows", 43}}).at("ok"), true);
    EXPECT_EQ(first.call("terminal_paste", {{"id", "t1"}, {"text", "echo \"$(stty size)\"\n"}}).at("ok"), true);
    EXPECT_EQ(first.call("terminal_write", {{"id", "t1"}, {"data", "\r"}}).at("ok"), true);
    first.read_until([&] { return first.output.find("43 132") != std::string::npos; });
    EXPECT_EQ(first.call("terminal_close", {{"id", "t1"}}).at("ok"), true);
    first.read_until([&] { return first.end.has_value(); });
    EXPECT_EQ(*first.end, (json{{"type", "exit"}, {"code", 1}}));

    PageTerminal second{page, 2};
    ASSERT_EQ(second.call("terminal_create", create_args("t2", "", 2)).at("ok"), true);
    second.call("terminal_write", {{"id", "t2"}, {"data", "sleep 1000 & echo \"bg=$!\"\r"}});
    std::smatch match;
    second.read_until([&] { return std::regex_search(second.output, match, std::regex("bg=([0-9]+)")); });
    const pid_t background = static_cast<pid_t>(std::stol(match[1]));
    platform::Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, background, 0)));
    ASSERT_TRUE(pidfd);

    served.process.signal(SIGTERM);
    const int status = served.process.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    pollfd p{pidfd.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(testing::kHangGuard).count())), 1);
}

// A page that goes away (a reload) leaves its terminal running; the next page
// takes it up, is shown what it printed, at the new page's size, and types
// into it, while another live page asking for it is refused. Output far past
// the high mark reaches a page that acknowledges what it takes in.
TEST(ServeTerminal, ANewPageTakesUpTheTerminalOfAPageThatWent) {
    TempHome home;
    Served served = serve();
    ASSERT_NE(served.port, 0) << "no address from " << test_support::built_program();
    {
        PageClient page(served.port, served.token);
        PageTerminal before{page, 1};
        ASSERT_EQ(before.call("terminal_create", create_args("t1", "", 1)).at("ok"), true);
        before.call("terminal_write", {{"id", "t1"}, {"data", "echo \"an\"\"tes-$((6*7))\"\r"}});
        before.read_until([&] { return before.output.find("antes-42") != std::string::npos; });
    }

    PageClient page(served.port, served.token);
    PageTerminal after{page, 1, {}, {}, true};
    // The loading page asks what still runs. The old connection's end may
    // reach the back end after this page's first calls: until then the old
    // page still counts as showing the terminal.
    const auto running = [](bool shown) { return json::array({json{{"id", "t1"}, {"shown", shown}}}); };
    json still;
    for (int attempt = 0; attempt < 10'000; ++attempt) {
        still = after.call("terminal_running", json::object()).at("value");
        if (still != running(true)) break;
    }
    EXPECT_EQ(still, running(false));
    json created;
    for (int attempt = 0; attempt < 10'000; ++attempt) {
        created = after.call("terminal_create", create_args("t1", "", 1, 100, 30));
        if (created.at("ok") == true || created.at("error") != "Esta instância já possui um terminal ativo.") break;
    }
    ASSERT_EQ(created.at("ok"), true) << created;
    after.read_until([&] { return after.output.find("antes-42") != std::string::npos; });
    after.call("terminal_write",
               {{"id", "t1"}, {"data", "head -c 3000000 /dev/zero | tr '\\0' z; echo \"size=$(stty size)\"\r"}});
    after.read_until([&] { return after.output.find("size=30 100") != std::string::npos; });
    EXPECT_GE(std::count(after.output.begin(), after.output.end(), 'z'), 3'000'000);

    PageClient other(served.port, served.token);
    EXPECT_EQ(other.call("terminal_running").at("value"), running(true));
    EXPECT_EQ(other.call("terminal_create", create_args("t1", "", 1)).at("error"),
              "Esta instância já possui um terminal ativo.");
}

// What a terminal or a log card starts in a session of its own, through a
// subshell that ends at once, ends with the terminal or card: at its close,
// stop or removal, and at the program's exit.
TEST(ServeTerminal, WhatATerminalOrALogCardLeftInASessionOfItsOwnEndsWithIt) {
    TempHome home;
    Served served = serve();
    ASSERT_NE(served.port, 0) << "no address from " << test_support::built_program();
    PageClient page(served.port, served.token);
    // Sleeps of lengths no other test runs, found by their command lines.
    const auto left = [](int which) { return "sleep " + std::to_string(900'000 + (::getpid() % 10'000) * 10 + which); };
    const auto escape = [&](int which) { return "(setsid " + left(which) + " &)"; };
    std::uint64_t channel = 0;
    const auto open_terminal = [&](const std::string& id, int which) {
        PageTerminal terminal{page, ++channel};
        EXPECT_EQ(terminal.call("terminal_create", create_args(id, "", channel)).at("ok"), true);
        terminal.call("terminal_write", {{"id", id}, {"data", escape(which) + "\r"}});
        EXPECT_TRUE(kestrova::testing::processes_running_become(left(which), true));
    };
    const auto start_log = [&](const std::string& id, int which) {
        const json card = {{"id", id},
                           {"name", "Log"},
                           {"source", "command"},
                           {"command", "echo início; " + escape(which) + "; exec sleep 1000"}};
        EXPECT_EQ(page.call("log_start", {{"card", card}}).at("ok"), true);
        EXPECT_TRUE(kestrova::testing::processes_running_become(left(which), true));
    };

    open_terminal("t1", 1);
    page.call("terminal_close", {{"id", "t1"}});
    EXPECT_TRUE(kestrova::testing::processes_running_become(left(1), false));
    start_log("l1", 2);
    page.call("log_stop", {{"id", "l1"}});
    EXPECT_TRUE(kestrova::testing::processes_running_become(left(2), false));
    start_log("l2", 3);
    page.call("log_remove", {{"id", "l2"}});
    EXPECT_TRUE(kestrova::testing::processes_running_become(left(3), false));

    open_terminal("t2", 4);
    start_log("l3", 5);
    served.process.signal(SIGTERM);
    served.process.wait();
    EXPECT_TRUE(kestrova::testing::processes_running_become(left(4), false));
    EXPECT_TRUE(kestrova::testing::processes_running_become(left(5), false));
}

}  // namespace
}  // namespace kestrova::terminals
