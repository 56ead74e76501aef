#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "../platform/temp_home.hpp"
#include "platform/process.hpp"
#include "terminal_test_support.hpp"
#include "tests/support/descriptor_copier.hpp"
#include "tests/support/escape_lines.hpp"
#include "tests/support/page_client.hpp"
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
    // Whether `done` came within the bound; every read is bounded too.
    bool read_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + test_support::kWaitBound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            take(page.read());
        }
        return true;
    }
    // What `command` prints, run in the shell; empty when it never comes.
    std::string answer(const std::string& command) {
        static int asked = 0;
        const std::string marker = "answer" + std::to_string(++asked);
        // Split by quotes, so the typed line's echo does not match.
        call("terminal_write", {{"id", "t1"}, {"data", "echo \"" + marker + "\"\"-$(" + command + ")-end\"\r"}});
        const std::regex found(marker + "-([^\r\n]*)-end\r\n");
        std::smatch match;
        if (!read_until([&] { return std::regex_search(output, match, found); })) return "";
        return match[1];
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
// takes it up at once, is shown what it printed, at its own size, and types
// into it. The size holds though the program wrote back the size it read
// before the take-up, as readline does before each prompt. Output far past
// the high mark reaches a page that acknowledges what it takes in. A third
// page takes the terminal from the second while that one is still there: the
// second is told, and takes it back with what was printed meanwhile.
TEST(ServeTerminal, TheNewestPageTakesUpARunningTerminalAtItsSize) {
    TempHome home;
    Served served = serve();
    ASSERT_NE(served.port, 0) << "no address from " << test_support::built_program();
    {
        PageClient page(served.port, served.token);
        PageTerminal before{page, 1};
        ASSERT_EQ(before.call("terminal_create", create_args("t1", "", 1)).at("ok"), true);
        // Reads the size, waits for a line, writes the size it read back.
        before.call("terminal_write", {{"id", "t1"},
                                       {"data",
                                        "PS1='pro''mpt> '; s=$(stty size); echo \"re\"\"ad=$s\"; read -r _; "
                                        "stty rows ${s% *} cols ${s#* }; echo \"wro\"\"te-back\"\r"}});
        ASSERT_TRUE(before.read_until([&] { return before.output.find("read=24 80") != std::string::npos; }));
    }

    PageClient page(served.port, served.token);
    PageTerminal after{page, 1, {}, {}, true};
    EXPECT_EQ(after.call("terminal_running", json::object()).at("value"), json::array({"t1"}));
    ASSERT_EQ(after.call("terminal_create", create_args("t1", "", 1, 100, 30)).at("ok"), true);
    ASSERT_TRUE(after.read_until([&] { return after.output.find("read=24 80") != std::string::npos; }));
    after.call("terminal_write", {{"id", "t1"}, {"data", "\r"}});
    // The prompt that follows comes after readline's own write-back too.
    ASSERT_TRUE(after.read_until([&] {
        const auto wrote = after.output.find("wrote-back");
        return wrote != std::string::npos && after.output.find("prompt> ", wrote) != std::string::npos;
    }));
    EXPECT_EQ(after.answer("stty size"), "30 100");
    after.call("terminal_write",
               {{"id", "t1"}, {"data", "head -c 3000000 /dev/zero | tr '\\0' z; echo \"fi\"\"m\"\r"}});
    ASSERT_TRUE(after.read_until([&] { return after.output.find("fim") != std::string::npos; }));
    EXPECT_GE(std::count(after.output.begin(), after.output.end(), 'z'), 3'000'000);

    PageClient other(served.port, served.token);
    PageTerminal newest{other, 1, {}, {}, true};
    ASSERT_EQ(newest.call("terminal_create", create_args("t1", "", 1, 120, 40)).at("ok"), true);
    ASSERT_TRUE(after.read_until([&] { return after.end.has_value(); }));
    EXPECT_EQ(*after.end, (json{{"type", "taken"}}));
    EXPECT_EQ(newest.answer("stty size"), "40 120");

    PageTerminal back{page, 2, {}, {}, true};
    ASSERT_EQ(back.call("terminal_create", create_args("t1", "", 2, 100, 30)).at("ok"), true);
    ASSERT_TRUE(back.read_until([&] { return back.output.find("40 120-end") != std::string::npos; }));
    ASSERT_TRUE(newest.read_until([&] { return newest.end.has_value(); }));
    EXPECT_EQ(*newest.end, (json{{"type", "taken"}}));
    EXPECT_EQ(back.answer("stty size"), "30 100");
}

// A program served to one page, which opens terminals and log cards that run
// the escape table's lines, and is started again once it ended.
struct EscapingLaunches {
    TempHome& home;
    std::optional<Served> served = {};
    std::optional<PageClient> page = {};
    std::uint64_t channel = 0;

    void start_program() {
        page.reset();
        served.emplace(serve());
        ASSERT_NE(served->port, 0) << "no address from " << test_support::built_program();
        page.emplace(served->port, served->token);
    }
    void open_terminal(const std::string& id, const kestrova::testing::EscapeLine& row) {
        PageTerminal terminal{*page, ++channel};
        EXPECT_EQ(terminal.call("terminal_create", create_args(id, "", channel)).at("ok"), true);
        terminal.call("terminal_write", {{"id", id}, {"data", row.line + "\r"}});
        EXPECT_TRUE(kestrova::testing::escape_survivor_running_becomes(row, true)) << row.name;
    }
    // The card's command runs in sh: bash reads the line from a file.
    void start_log(const std::string& id, const kestrova::testing::EscapeLine& row) {
        const auto script = home.root() / (id + ".sh");
        std::ofstream(script) << row.line << "\n";
        const json card = {{"id", id},
                           {"name", "Log"},
                           {"source", "command"},
                           {"command", "echo início; bash " + script.string() + "; exec sleep 1000"}};
        EXPECT_EQ(page->call("log_start", {{"card", card}}).at("ok"), true);
        EXPECT_TRUE(kestrova::testing::escape_survivor_running_becomes(row, true)) << row.name;
    }
    // Ends the program by `sig` and waits for its end.
    void end_program(int sig) {
        served->process.signal(sig);
        served->process.wait();
        page.reset();
        served.reset();
    }
};

// What a terminal or a log card leaves running out of its session, group or
// environment ends with it: at its close, stop or removal, and when the
// program ends, by its own exit or killed outright.
TEST(ServeTerminal, WhatATerminalOrALogCardLeavesEscapingItsSessionOrEnvironmentEndsWithIt) {
    TempHome home;
    // Markers no other test uses, seven per phase.
    const auto lines = [](int phase) {
        return kestrova::testing::escape_lines(3'000'000 + (::getpid() % 10'000) * 100 + phase * 10);
    };
    const auto running_becomes = kestrova::testing::escape_survivor_running_becomes;
    EscapingLaunches launches{home};
    launches.start_program();
    auto& page = launches.page;
    int id = 0;
    for (const auto& row : lines(0)) {
        const std::string terminal = "t" + std::to_string(++id);
        launches.open_terminal(terminal, row);
        page->call("terminal_close", {{"id", terminal}});
        EXPECT_TRUE(running_becomes(row, false)) << "terminal closed: " << row.name;
    }
    for (const auto& row : lines(1)) {
        const std::string log = "l" + std::to_string(++id);
        launches.start_log(log, row);
        page->call("log_stop", {{"id", log}});
        EXPECT_TRUE(running_becomes(row, false)) << "log stopped: " << row.name;
    }
    for (const auto& row : lines(2)) {
        const std::string log = "l" + std::to_string(++id);
        launches.start_log(log, row);
        page->call("log_remove", {{"id", log}});
        EXPECT_TRUE(running_becomes(row, false)) << "log removed: " << row.name;
    }
    int phase = 3;
    for (const int sig : {SIGTERM, SIGKILL}) {
        if (!launches.served) launches.start_program();
        const auto in_terminals = lines(phase++);
        const auto in_logs = lines(phase++);
        for (std::size_t i = 0; i < in_terminals.size(); ++i) {
            launches.open_terminal("t" + std::to_string(i), in_terminals[i]);
            launches.start_log("l" + std::to_string(i), in_logs[i]);
        }
        launches.end_program(sig);
        for (const auto& row : in_terminals)
            EXPECT_TRUE(running_becomes(row, false)) << strsignal(sig) << ", terminal: " << row.name;
        for (const auto& row : in_logs)
            EXPECT_TRUE(running_becomes(row, false)) << strsignal(sig) << ", log: " << row.name;
    }
}

// A terminal's or a log card's reaper killed or stopped from inside its launch
// ends nothing: the program ends what the launch runs, the terminal's shell
// included, at its close, stop or removal (which answer) and when the program
// ends by its own exit or is killed outright; nor is the reaper left stopped.
TEST(ServeTerminal, WhatATerminalOrALogCardRunsEndsWithItWhenItsReaperIsKilledOrStopped) {
    namespace kt = kestrova::testing;
    TempHome home;
    EscapingLaunches launches{home};
    int group = 0;
    for (const auto& fault : kt::reaper_faults()) {
        // One row per way the launch ends; markers no other test uses.
        const auto rows = kt::escape_lines(8'000'000 + (::getpid() % 10'000) * 100 + group++ * 10);
        // Everything below the row's reaper and the reaper, once `fault` took.
        const auto fault_done = [&](const kt::EscapeLine& row) {
            const pid_t reaper = kt::escape_reaper(row);
            auto launch = platform::process_tree_members({reaper});
            launch.insert(reaper);
            EXPECT_NE(reaper, 0);
            EXPECT_TRUE(kt::reaper_fault_done(reaper, fault));
            return launch;
        };
        SCOPED_TRACE(fault.name);
        if (!launches.served) launches.start_program();
        auto& page = launches.page;
        launches.open_terminal("t", rows[0]);
        auto launch = fault_done(rows[0]);
        EXPECT_EQ(page->call("terminal_close", {{"id", "t"}}).at("ok"), true);
        EXPECT_TRUE(kt::all_ended(launch)) << "terminal closed: " << rows[0].name;
        launches.start_log("l1", rows[1]);
        launch = fault_done(rows[1]);
        EXPECT_EQ(page->call("log_stop", {{"id", "l1"}}).at("ok"), true);
        EXPECT_TRUE(kt::all_ended(launch)) << "log stopped: " << rows[1].name;
        launches.start_log("l2", rows[2]);
        launch = fault_done(rows[2]);
        EXPECT_EQ(page->call("log_remove", {{"id", "l2"}}).at("ok"), true);
        EXPECT_TRUE(kt::all_ended(launch)) << "log removed: " << rows[2].name;
        std::size_t next = 3;
        for (const int sig : {SIGTERM, SIGKILL}) {
            if (!launches.served) launches.start_program();
            const auto& in_terminal = rows[next++];
            const auto& in_log = rows[next++];
            launches.open_terminal("t", in_terminal);
            launch = fault_done(in_terminal);
            launches.start_log("l", in_log);
            launch.merge(fault_done(in_log));
            launches.end_program(sig);
            EXPECT_TRUE(kt::all_ended(launch)) << strsignal(sig) << ": " << in_terminal.name << ", " << in_log.name;
        }
    }
}

// A copy of the program without the kestrova-reaper beside it opens no
// terminal, and names the file it misses instead of blaming the shell.
TEST(ServeTerminal, AProgramWithoutItsReaperNamesItWhenATerminalCannotStart) {
    TempHome home;
    const auto lone = home.root() / "lone" / "kestrova";
    std::filesystem::create_directories(lone.parent_path());
    std::filesystem::copy_file(test_support::built_program(), lone);
    Served served = serve(lone.string());
    ASSERT_NE(served.port, 0) << "no address from " << lone;
    PageClient page(served.port, served.token);
    PageTerminal terminal{page, 1};
    const json created = terminal.call("terminal_create", create_args("t1", "", 1));
    EXPECT_EQ(created.at("ok"), false);
    EXPECT_EQ(
        created.value("error", ""),
        "Não foi possível iniciar a ferramenta. Confira se ela está instalada. O Kestrova está incompleto: não há "
        "um kestrova-reaper executável em " +
            (lone.parent_path() / "kestrova-reaper").string() +
            ", sem o qual nenhum programa é iniciado. Instale o Kestrova de novo.");
}

// No other process of the user's can trace the program or copy its
// descriptors (its launches' sockets among them), from its start on.
TEST(ServeTerminal, NoOtherProcessOfTheUserCopiesTheProgramsDescriptors) {
    TempHome home;
    const auto wrapper = kestrova::testing::as_unprivileged();
    Served served = serve(test_support::built_program(), {}, wrapper);
    ASSERT_NE(served.port, 0) << "no address from " << test_support::built_program();
    EXPECT_EQ(kestrova::testing::copy_descriptors(served.process.pid(), wrapper).copied, 0);
}

}  // namespace
}  // namespace kestrova::terminals
