// The back end at rest: `kestrova --serve` holding 50 idle bash terminals, then
// 10 idle coordinated sessions of the test adapter as well; its resident memory
// and its threads, per terminal and per session.
//
// Run by hand after a build:  build/bench/backend_idle_bench [build/kestrova]
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/process_tree.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/support/page_client.hpp"
#include "tests/support/served_program.hpp"
#include "tests/support/test_paths.hpp"

namespace {

using namespace kestrova;
using nlohmann::json;

// The loops in open_terminals and open_sessions wait for exactly these counts, and report divides
// by them to get the share of each terminal or session.
constexpr int kTerminals = 50;
constexpr int kSessions = 10;
// Long enough for what starting left behind (allocator caches, first prompts) to settle.
constexpr auto kSettle = std::chrono::seconds(3);

// Both figures stay 0 when usage_of cannot read them, so a process that has already ended shows up
// as zero use, not as an error.
struct Usage {
    long rss_kb = 0;
    long threads = 0;
};

// Reads the kernel's own figures from /proc/<pid>/status, where VmRSS is given in kB. If the file
// cannot be opened, the loop body never runs and the zeros come back.
Usage usage_of(pid_t pid) {
    Usage usage;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The cut matches the length of the prefix, 6 characters here and 8 for the threads. stol
        // skips the blanks after it and stops at the unit, so "VmRSS:   20480 kB" gives 20480.
        if (line.rfind("VmRSS:", 0) == 0) usage.rss_kb = std::stol(line.substr(6));
        if (line.rfind("Threads:", 0) == 0) usage.threads = std::stol(line.substr(8));
    }
    return usage;
}

// Blocks the caller for kSettle before reading, so call it after the last request of a stage has
// been answered.
Usage settled(pid_t pid) {
    std::this_thread::sleep_for(kSettle);
    return usage_of(pid);
}

// Prints the growth between two readings, in total and per item. Going from 20480 to 122880 KB
// with 50 terminals prints +100.0 MB and 2048 KB each. The result is negative if the process
// shrank, and count must not be 0.
void report(const char* what, int count, const Usage& before, const Usage& after) {
    std::printf("%d idle %s: +%.1f MB resident (%.0f KB each), +%ld threads (%.1f each)\n", count, what,
                (after.rss_kb - before.rss_kb) / 1024.0, static_cast<double>(after.rss_kb - before.rss_kb) / count,
                after.threads - before.threads, static_cast<double>(after.threads - before.threads) / count);
}

// Arguments of terminal_create for terminal i. The event channel is i + 1, so terminal 0 talks on
// channel 1 and no terminal uses channel 0, the value open_terminals falls back to when a header
// names no channel.
json terminal_args(int i) {
    return {{"id", "t" + std::to_string(i)},
            {"tool", "shell"},
            {"shell", "bash"},
            {"cwd", ""},
            {"startupCommand", ""},
            {"cols", 120},
            {"rows", 40},
            {"model", ""},
            {"effort", ""},
            {"bypassPermissions", false},
            {"onEvent", test_support::PageClient::channel_arg(static_cast<std::uint64_t>(i) + 1)}};
}

// Opens the terminals and reads until each has shown its prompt, acknowledging
// what arrives as the page does.
void open_terminals(test_support::PageClient& page) {
    // Holds channel numbers, so a terminal that sends its prompt in several pieces still counts
    // once. The first binary message on a channel is what counts as its prompt.
    std::set<std::uint64_t> prompted;
    auto take = [&](const test_support::PageMessage& m) {
        if (!m.binary) return;
        const auto channel = m.header.value("channel", std::uint64_t{0});
        prompted.insert(channel);
        page.send_ack(channel, m.bytes.size());
    };
    // The handler goes to await_reply as well as to the loop below, because the first terminals
    // may already be writing while later ones are still being created.
    for (int i = 0; i < kTerminals; ++i) page.await_reply(page.send_call("terminal_create", terminal_args(i)), take);
    while (prompted.size() < kTerminals) take(page.read());
}

// Configures and starts the sessions, then reads until each is idle.
void open_sessions(test_support::PageClient& page, const std::string& cwd) {
    json agents = json::array();
    for (int i = 0; i < kSessions; ++i)
        agents.push_back({{"id", "a" + std::to_string(i)},
                          {"workspaceId", "w1"},
                          {"name", "Agente " + std::to_string(i)},
                          {"tool", "claude"},
                          {"cwd", cwd}});
    // Ids are added and never taken out, so a session counts from its first idle state on, even if
    // it changes state later.
    std::set<std::string> idle;
    auto take = [&](const test_support::PageMessage& m) {
        // Only agent events matter here. Binary messages are dropped first, then text messages
        // with another event name or with none, such as plain replies.
        if (m.binary || m.header.value("event", "") != "kestrova-agent") return;
        const json& event = m.header["payload"];
        if (event.value("kind", "") == "state" && event["payload"].value("state", "") == "idle")
            idle.insert(event.value("instanceId", ""));
    };
    // One call configures the whole graph, so each id that agent_start names below is already part
    // of it.
    page.await_reply(page.send_call("agent_configure", {{"graph", {{"agents", agents}, {"links", json::array()}}}}),
                     take);
    for (int i = 0; i < kSessions; ++i)
        page.await_reply(page.send_call("agent_start", {{"id", "a" + std::to_string(i)}}), take);
    while (idle.size() < kSessions) take(page.read());
}

}  // namespace

// Takes three readings of the same process, each the base of the next: at rest, with terminals,
// with terminals and sessions. The terminals stay open during the last stage, so the session
// figures are what the sessions add on top.
int main(int argc, char** argv) {
    TempHome home;
    // The home and the adapter's plan are set up before the program is started below.
    home.set("KESTROVA_TEST_ADAPTER_PLAN", json{{"echo", false}}.dump());
    const std::string program = argc > 1 ? argv[1] : test_support::built_program();
    test_support::Served served = test_support::serve(test_support::program_with_adapter(
        program, home.root() / "bin", test_support::tests_dir() / "fixtures" / "test_adapter.mjs"));
    if (served.port == 0) {
        std::fprintf(stderr, "%s --serve printed no address\n", program.c_str());
        return 1;
    }
    const pid_t pid = served.process.pid();
    test_support::PageClient page(served.port, served.token);
    page.send_ready();

    // The base reading comes after the page has connected, so the cost of that one connection is
    // not charged to the terminals.
    const Usage empty = settled(pid);
    std::printf("at rest with a page: %.1f MB resident, %ld threads\n", empty.rss_kb / 1024.0, empty.threads);
    open_terminals(page);
    const Usage with_terminals = settled(pid);
    report("bash terminals", kTerminals, empty, with_terminals);
    open_sessions(page, home.home().string());
    const Usage with_sessions = settled(pid);
    report("coordinated sessions", kSessions, with_terminals, with_sessions);
    std::printf("all: %.1f MB resident, %ld threads\n", with_sessions.rss_kb / 1024.0, with_sessions.threads);
    platform::stop_child_process(served.process, {1, std::chrono::milliseconds(1)});
    return 0;
}
