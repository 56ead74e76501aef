#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/ip/tcp.hpp>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/user_error.hpp"
#include "data_cards/browser_registry.hpp"
#include "tests/data_cards/browser_test_support.hpp"
#include "tests/data_cards/devtools_client.hpp"
#include "tests/platform/temp_home.hpp"

// Browser cards' launches with Debian's Chromium, and with stand-in programs
// for the ways a launch fails.
namespace kestrova::data_cards {
namespace {

using namespace testing;
namespace fs = std::filesystem;

constexpr const char* kChromium = "/usr/bin/chromium";

std::string launch_error(const std::string& id, const std::string& url = "") {
    try {
        browser_launch(id, url);
    } catch (const UserError& e) {
        return e.what();
    }
    return "(launched)";
}

class BrowserLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        browser_frontend();
        browser_launch_settings_set({{kChromium}});
    }
    void TearDown() override {
        browsers_stop_all();
        browser_launch_settings_set({});
    }

    // A program that stands in for the browser.
    fs::path stand_in(const std::string& name, const std::string& body) {
        const fs::path path = home.root() / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    std::vector<pid_t> ours() { return processes_naming(home.root().string()); }

    TempHome home;
};

TEST_F(BrowserLaunch, ABrowserRunsStopsAndComesBackOnItsPort) {
    const std::size_t before = browser_events().size();
    const auto endpoint = browser_launch("card-1", "about:blank");
    EXPECT_EQ(endpoint.ws.rfind("ws://127.0.0.1:" + std::to_string(endpoint.port) + "/devtools/browser/", 0), 0U);
    const auto profile = home.data() / "Kestrova" / "browser" / "profiles" / "card-1";
    EXPECT_EQ(fs::status(profile).permissions() & fs::perms::all, fs::perms::owner_all);
    ASSERT_EQ(browser_events().size(), before + 1);
    EXPECT_EQ(browser_events().back(),
              (json{{"endpoint", {{"port", endpoint.port}, {"ws", endpoint.ws}}}, {"id", "card-1"}}));

    // Asked again, whatever the page: the same browser, and no event.
    const auto again = browser_launch("card-1", "http://elsewhere.test");
    EXPECT_EQ(again.ws, endpoint.ws);
    EXPECT_EQ(browser_endpoint("card-1")->ws, endpoint.ws);
    EXPECT_EQ(browser_events().size(), before + 1);
    DevtoolsClient client(endpoint.ws);
    EXPECT_TRUE(client.call("Browser.getVersion")["result"].contains("product"));

    browser_card_stop("card-1");
    EXPECT_EQ(browser_events().back(), (json{{"endpoint", nullptr}, {"id", "card-1"}}));
    EXPECT_EQ(browser_endpoint("card-1"), std::nullopt);
    EXPECT_TRUE(wait_until([&] { return ours().empty(); }));

    const auto restarted = browser_launch("card-1", "");
    EXPECT_EQ(restarted.port, endpoint.port);
    EXPECT_NE(restarted.ws, endpoint.ws);  // a fresh token per launch

    // Stopping a card that runs nothing still says so.
    browser_card_stop("card-none");
    EXPECT_EQ(browser_events().back(), (json{{"endpoint", nullptr}, {"id", "card-none"}}));
}

TEST_F(BrowserLaunch, ABrowserKilledFromOutsideIsForgottenSilently) {
    browser_launch("card-2", "");
    const std::size_t events = browser_events().size();
    for (pid_t pid : processes_naming("--remote-debugging-pipe"))
        if (read_all("/proc/" + std::to_string(pid) + "/cmdline").find(home.root().string()) != std::string::npos)
            ::kill(pid, SIGKILL);
    EXPECT_TRUE(wait_until([] { return !browser_endpoint("card-2"); }));
    EXPECT_EQ(browser_events().size(), events);
}

TEST_F(BrowserLaunch, TheExitStepLeavesNoBrowserRunning) {
    browser_launch("card-3", "");
    browser_launch("card-4", "");
    ASSERT_FALSE(ours().empty());
    const std::size_t events = browser_events().size();
    browsers_stop_all();
    EXPECT_EQ(browser_endpoint("card-3"), std::nullopt);
    EXPECT_EQ(browser_events().size(), events);
    EXPECT_TRUE(wait_until([&] { return ours().empty(); }));
}

// Chromium itself listens on no TCP port: its DevTools are on the pipe.
TEST_F(BrowserLaunch, TheBrowserListensOnNoPort) {
    const auto endpoint = browser_launch("card-5", "");
    std::set<std::string> listening;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(read_all(table));
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (state == "0A") listening.insert("socket:[" + inode + "]");
        }
    }
    const auto pids = ours();
    ASSERT_FALSE(pids.empty());
    for (pid_t pid : pids) {
        const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
        std::error_code ec;
        for (const auto& fd : fs::directory_iterator(fds, ec)) {
            const auto target = fs::read_symlink(fd.path(), ec);
            EXPECT_FALSE(listening.contains(target.string())) << pid << " listens";
        }
    }
    EXPECT_NE(endpoint.port, 0);
}

TEST_F(BrowserLaunch, FailedLaunchesSayWhyAndLeaveNothing) {
    // Only the silent browser is given a short limit: a busy machine may take
    // longer than that to start the others. It waits under its own path's name,
    // so that it is found if it is left running.
    struct Case {
        const char* name;
        std::string body;
        std::chrono::milliseconds ready_limit;
        std::string message;
    };
    const Case cases[] = {
        {"exits", "exit 3", std::chrono::minutes(1), "O navegador encerrou ao iniciar (exit code: 3)."},
        {"killed", "kill -9 $$", std::chrono::minutes(1), "O navegador encerrou ao iniciar (signal: 9)."},
        {"silent", "exec tail -f \"$0\"", std::chrono::milliseconds(500), "O navegador não respondeu a tempo."},
    };
    for (const auto& c : cases) {
        const fs::path program = stand_in(c.name, c.body);
        BrowserLaunchSettings settings{{program}};
        settings.ready_limit = c.ready_limit;
        browser_launch_settings_set(settings);
        const std::size_t events = browser_events().size();
        EXPECT_EQ(launch_error("card-f", "about:blank"), c.message) << c.name;
        EXPECT_EQ(browser_endpoint("card-f"), std::nullopt);
        EXPECT_EQ(browser_events().size(), events);
        EXPECT_TRUE(fs::is_directory(home.data() / "Kestrova" / "browser" / "profiles" / "card-f"));
        EXPECT_TRUE(wait_until([&] { return processes_naming(program.string()).empty(); })) << c.name;
    }

    browser_launch_settings_set({{home.root() / "nowhere"}});
    EXPECT_EQ(launch_error("card-f"),
              "Chrome ou Edge não encontrado. Instale o Google Chrome para usar o card de navegador.");
    // The id is checked before anything else, the page before the program starts.
    EXPECT_EQ(launch_error("bad id"), "Card de navegador inválido.");
    browser_launch_settings_set({{stand_in("never", "touch " + (home.root() / "started").string())}});
    EXPECT_EQ(launch_error("card-f", "javascript:x"),
              "Página inicial inválida: javascript:x. Use um endereço http://, https:// ou file://.");
    EXPECT_FALSE(fs::exists(home.root() / "started"));
}

// A second launch, of another card, waits until the first one has finished.
TEST_F(BrowserLaunch, LaunchesRunOneAtATime) {
    const auto log = (home.root() / "log").string();
    const auto first =
        stand_in("first", "echo first-start >> " + log + "; sleep 0.5; echo first-end >> " + log + "; exit 3");
    const auto second = stand_in("second", "echo second-start >> " + log + "; exit 3");
    browser_launch_settings_set({{first}});
    std::thread a([] { launch_error("card-a"); });
    ASSERT_TRUE(wait_until([&] { return fs::exists(log); }));
    browser_launch_settings_set({{second}});
    std::thread b([] { launch_error("card-b"); });
    a.join();
    b.join();
    EXPECT_EQ(read_all(log), "first-start\nfirst-end\nsecond-start\n");
}

// A browser that speaks DevTools on its pipe, but answers the launch's first
// question only once `answer` exists; `asked` appears when the question came.
std::string late_browser(const fs::path& asked, const fs::path& answer) {
    return "import json, os, time\n"
           "data = b''\n"
           "while b'\\0' not in data:\n"
           "    chunk = os.read(3, 65536)\n"
           "    if not chunk: raise SystemExit(0)\n"
           "    data += chunk\n"
           "open('" +
           asked.string() +
           "', 'w').close()\n"
           "question = json.loads(data.split(b'\\0')[0])\n"
           "while not os.path.exists('" +
           answer.string() +
           "'): time.sleep(0.01)\n"
           "os.write(4, json.dumps({'id': question['id'], 'result': {'product': 'late'}}).encode() + b'\\0')\n"
           "while os.read(3, 65536): pass\n";
}

// The exit closes the registry: the launch under way gives up and ends its
// browser, also when the browser answers just then, and later launches fail.
TEST_F(BrowserLaunch, AClosedRegistryTakesNoBrowser) {
    const fs::path asked = home.root() / "asked";
    const fs::path answer = home.root() / "answer";
    const fs::path script = home.root() / "late.py";
    std::ofstream(script) << late_browser(asked, answer);
    browser_launch_settings_set({{stand_in("late", "exec python3 " + script.string())}});
    std::string error;
    std::thread launching([&] { error = launch_error("card-late"); });
    ASSERT_TRUE(wait_until([&] { return fs::exists(asked); }));
    const std::size_t events = browser_events().size();

    browsers_stop_all();
    std::ofstream(answer).flush();
    launching.join();
    EXPECT_EQ(error, kProgramEnding);
    EXPECT_EQ(browser_endpoint("card-late"), std::nullopt);
    EXPECT_EQ(browser_events().size(), events);
    EXPECT_TRUE(wait_until([&] { return processes_naming(script.string()).empty(); }));
    EXPECT_EQ(launch_error("card-next"), kProgramEnding);
}

// When the remembered port is taken, the launch waits for it, then takes another.
TEST_F(BrowserLaunch, ABusyRememberedPortIsGivenUp) {
    const auto endpoint = browser_launch("card-6", "");
    browser_card_stop("card-6");
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor squatter(io, {boost::asio::ip::address_v4::loopback(), endpoint.port});
    BrowserLaunchSettings settings{{kChromium}};
    settings.port_wait.limit = std::chrono::milliseconds(300);
    browser_launch_settings_set(settings);
    EXPECT_NE(browser_launch("card-6", "").port, endpoint.port);
}

}  // namespace
}  // namespace kestrova::data_cards
