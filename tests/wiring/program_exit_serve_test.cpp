// Through the real `kestrova --serve`: the program ends cleanly by SIGTERM
// while its threads still have something for the page, and while work that
// waits on others (a browser, a remote) is under way.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/git/git_fixture.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/support/ended_cleanly.hpp"
#include "tests/support/page_client.hpp"
#include "tests/support/proc_table.hpp"
#include "tests/support/served_program.hpp"
#include "tests/support/silent_listener.hpp"

namespace kestrova::wiring {
namespace {

using nlohmann::json;
using test_support::ended_cleanly;
using test_support::PageClient;
using test_support::PageMessage;

// The end comes at a different point of the log pump's 250 ms round in each
// run (0 to 225 ms after one), so that over the runs its rounds meet every
// part of the program's end, its last moments included.
constexpr int kRuns = 24;
constexpr std::chrono::milliseconds kPhaseStep{25};
constexpr int kPhases = 10;

// A log card whose command writes all the time is running and reaching the
// page when the program is asked to end: every run ends by itself, with 0.
TEST(ProgramExitServe, EndingWithALogCardRunningNeverCrashes) {
    TempHome home;
    const json card = {{"id", "log-1"},
                       {"name", "Ruído"},
                       {"source", "command"},
                       {"command", "while :; do echo linha; sleep 0.01; done"}};
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        test_support::Served served = test_support::serve();
        ASSERT_NE(served.port, 0);
        {
            PageClient page(served.port, served.token);
            page.send_ready();
            ASSERT_EQ(page.call("log_start", {{"card", card}})["ok"], true);
            // The pump is sending the card's lines.
            for (;;) {
                const PageMessage message = page.read();
                if (!message.binary && message.header["event"] == "kestrova-log") break;
            }
            std::this_thread::sleep_for(kPhaseStep * (run % kPhases));
            ASSERT_EQ(::kill(served.process.pid(), SIGTERM), 0);
        }
        EXPECT_TRUE(ended_cleanly(served.process));
    }
}

void signal_all(const std::vector<pid_t>& pids, int signal) {
    for (pid_t pid : pids) ::kill(pid, signal);
}

// Ended by SIGTERM while a browser card's launch waits on a browser that
// answers only once the exit has begun, a pull waits on a remote that never
// answers and a log card runs: the program ends by itself with 0, leaves
// nothing running, and a start made meanwhile runs by itself.
TEST(ProgramExitServe, EndingWhileLaunchesAndPullsWaitLeavesNothingAndTakesNoStart) {
    constexpr int kSoakRuns = 5;
    TempHome home;
    git_test::private_git_config(home);
    test_support::SilentListener silent;
    const std::string repo = git_test::pulling_from(home.root() / "repo", "git://" + silent.address() + "/app.git");
    std::mt19937 moments(20'261'216);
    const json log_card = {{"id", "log-soak"},
                           {"name", "Ruído"},
                           {"source", "command"},
                           {"command", "while :; do echo soak-noise; sleep 0.01; done"}};
    for (int run = 0; run < kSoakRuns; ++run) {
        SCOPED_TRACE(run);
        const std::string card = "soak-" + std::to_string(run);
        test_support::Served served = test_support::serve();
        ASSERT_NE(served.port, 0);
        std::vector<pid_t> browser;
        {
            PageClient page(served.port, served.token);
            page.send_ready();
            ASSERT_EQ(page.call("log_start", {{"card", log_card}})["ok"], true);
            page.send_call("git_pull", {{"root", repo}});
            page.send_call("browser_start", {{"card", {{"id", card}, {"url", "about:blank"}}}});
            ASSERT_TRUE(silent.wait_connections(run + 1));
            // The browser is held still before it can answer: the launch is under way.
            ASSERT_TRUE(test_support::wait_until([&] {
                browser = kestrova::testing::processes_naming("profiles/" + card);
                return !browser.empty();
            }));
            signal_all(browser, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(moments() % 150));
            ASSERT_EQ(::kill(served.process.pid(), SIGTERM), 0);
        }
        // The exit steps are under way once the log card's command has ended
        // (the browsers' step comes before it); the browser may answer now.
        EXPECT_TRUE(test_support::wait_until([] { return kestrova::testing::processes_naming("soak-noise").empty(); }));
        signal_all(browser, SIGCONT);
        test_support::Served second = test_support::serve();
        EXPECT_NE(second.port, 0) << "a start made during the exit did not run";

        EXPECT_TRUE(ended_cleanly(served.process));
        ASSERT_EQ(::kill(second.process.pid(), SIGTERM), 0);
        EXPECT_TRUE(ended_cleanly(second.process)) << "a segunda partida";
        // Every child of both programs carries the test's home in its environment.
        EXPECT_TRUE(test_support::wait_until([&] {
            return kestrova::testing::processes_with_env("HOME=" + home.home().string()).empty();
        })) << "ficou processo rodando";
    }
}

// The signals /proc shows in a process's or thread's status file under
// `field`.
unsigned long long signals_in(const std::filesystem::path& status, const std::string& field) {
    return kestrova::testing::status_signals(platform::read_proc_file(status), field).value_or(0);
}

unsigned long long ending_signals_in(const std::filesystem::path& status, const std::string& field) {
    return signals_in(status, field) & kestrova::testing::kEndingSignals;
}

std::filesystem::path status_of(pid_t pid) { return std::filesystem::path("/proc") / std::to_string(pid) / "status"; }

// The program catches its ending signals from before its libraries' own
// start, and holds them back in none of its threads (a library's worker that
// holds every signal back is its own); nor does a child it runs (a log
// card's command) hold back or ignore either.
TEST(ProgramExitServe, TheEndingSignalsAreCaughtHeldBackInNoThreadAndLeftToEveryChild) {
    TempHome home;
    test_support::Served served = test_support::serve();
    ASSERT_NE(served.port, 0);
    const pid_t program = served.process.pid();
    {
        PageClient page(served.port, served.token);
        page.send_ready();
        const json card = {{"id", "log-1"}, {"name", "Espera"}, {"source", "command"}, {"command", "sleep 3131"}};
        ASSERT_EQ(page.call("log_start", {{"card", card}})["ok"], true);
    }
    ASSERT_TRUE(kestrova::testing::processes_running_become("sleep 3131", true));

    EXPECT_EQ(ending_signals_in(status_of(program), "SigCgt"), kestrova::testing::kEndingSignals);
    std::vector<std::string> holding;
    for (const auto& task :
         std::filesystem::directory_iterator(std::filesystem::path("/proc") / std::to_string(program) / "task")) {
        const unsigned long long held = signals_in(task.path() / "status", "SigBlk");
        using kestrova::testing::kEverySignalMark;
        if ((held & kestrova::testing::kEndingSignals) && (held & kEverySignalMark) != kEverySignalMark)
            holding.push_back(platform::read_proc_file(task.path() / "comm"));
    }
    EXPECT_TRUE(holding.empty()) << "threads holding them back: " << ::testing::PrintToString(holding);
    for (const pid_t child : kestrova::testing::processes_running("sleep 3131")) {
        EXPECT_EQ(ending_signals_in(status_of(child), "SigBlk"), 0u);
        EXPECT_EQ(ending_signals_in(status_of(child), "SigIgn"), 0u);
    }

    ASSERT_EQ(::kill(program, SIGTERM), 0);
    EXPECT_TRUE(ended_cleanly(served.process));
}

// Once the first ending signal came, more keep coming until the program is
// gone: whatever point of its end they meet (the front end gone included),
// the end goes on and the program ends by itself with 0.
TEST(ProgramExitServe, SignalsDuringTheEndAreTakenAndTheEndGoesOn) {
    TempHome home;
    const json card = {{"id", "log-1"}, {"name", "Ruído"}, {"source", "command"}, {"command", "yes ERROR linha"}};
    const struct {
        int first;
        int later;
    } rows[] = {{SIGTERM, SIGTERM}, {SIGTERM, SIGINT}, {SIGINT, SIGINT}, {SIGINT, SIGTERM}};
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << ::strsignal(row.first) << ", then " << ::strsignal(row.later));
        test_support::Served served = test_support::serve();
        ASSERT_NE(served.port, 0);
        {
            PageClient page(served.port, served.token);
            page.send_ready();
            ASSERT_EQ(page.call("log_start", {{"card", card}})["ok"], true);
        }
        ASSERT_EQ(::kill(served.process.pid(), row.first), 0);
        const bool gone = test_support::wait_until([&] {
            if (served.process.try_wait()) return true;
            ::kill(served.process.pid(), row.later);
            return false;
        });
        ASSERT_TRUE(gone) << "não terminou";
        EXPECT_TRUE(ended_cleanly(served.process));
    }
}

// A signal that comes as soon as the program runs, before anything of it
// started (no front end, no address printed): the program ends as from any
// other signal, by itself with 0.
TEST(ProgramExitServe, ASignalBeforeAnythingStartedEndsTheProgramWithZero) {
    TempHome home;
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(::strsignal(signal));
        platform::ChildProcess program = test_support::serve_start();
        ASSERT_TRUE(test_support::wait_until([&] {
            return ending_signals_in(status_of(program.pid()), "SigCgt") == kestrova::testing::kEndingSignals;
        }));
        ASSERT_EQ(::kill(program.pid(), signal), 0);
        EXPECT_TRUE(ended_cleanly(program));
    }
}

}  // namespace
}  // namespace kestrova::wiring
