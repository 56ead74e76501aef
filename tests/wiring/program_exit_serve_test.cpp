// Through the real `kestrova --serve`: the program ends cleanly by SIGTERM
// while its threads still have something for the page.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "platform/process_tree.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/support/page_client.hpp"
#include "tests/support/served_program.hpp"

namespace kestrova::wiring {
namespace {

using nlohmann::json;
using test_support::PageClient;
using test_support::PageMessage;

// The end comes at a different point of the log pump's 250 ms round in each
// run (0 to 225 ms after one), so that over the runs its rounds meet every
// part of the program's end, its last moments included.
constexpr int kRuns = 24;
constexpr std::chrono::milliseconds kPhaseStep{25};
constexpr int kPhases = 10;

std::string ending(int status) {
    if (WIFSIGNALED(status)) return std::string("morto por ") + ::strsignal(WTERMSIG(status));
    return "saiu com " + std::to_string(WEXITSTATUS(status));
}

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
        const auto status = served.process.wait_for(std::chrono::seconds(60));
        if (!status) platform::taskkill_process_tree(served.process);
        ASSERT_TRUE(status) << "não terminou";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << ending(*status);
    }
}

}  // namespace
}  // namespace kestrova::wiring
