// A terminal's output to the page and a keystroke's echo back, both in
// process (terminal straight to a counting sink) and through serve mode (a
// page on a loopback WebSocket, the full command and channel path, the page
// acknowledging what it received); then the back end's memory while a page
// stops reading a terminal that prints without end, and after it left.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/dispatcher.hpp"
#include "shell/serve/serve_frontend.hpp"
#include "terminals/terminal_control.hpp"
#include "terminals/terminal_input.hpp"
#include "terminals/terminal_spawn.hpp"
#include "tests/support/page_client.hpp"
#include "wiring/command_table.hpp"
#include "wiring/managed_states.hpp"

namespace {

using namespace kestrova;
using Clock = std::chrono::steady_clock;

constexpr const char* kToken = "00112233445566778899aabbccddeeff";
// base64 writes each 77-byte line on its own to a terminal (line-buffered
// output); behind cat the same text arrives in large writes, as from any
// program that writes in blocks.
constexpr const char* kStreams[] = {"head -c 200M /dev/zero | base64", "head -c 200M /dev/zero | base64 | cat"};
// An even number, so the last key is a delete and the input line ends empty.
constexpr int kKeystrokes = 2000;
// How long the stalled page stops reading, and how often memory is sampled.
constexpr int kStallSeconds = 30;
constexpr int kSampleSeconds = 5;

double megabytes(std::size_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

// The field is given with its colon and must start the line. The rest is parsed by stol, which
// skips the blanks and stops at the unit: "VmRSS:   2048 kB" gives 2048. A field that is not found
// gives 0.
long status_kb(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return 0;
}
// The kernel keeps this as the highest value since the process started, so it covers whatever ran
// earlier, not just the latest measurement.
long peak_rss_kb() { return status_kb("VmHWM:"); }
long rss_mb() { return status_kb("VmRSS:") / 1024; }

// Sorts the caller's list in place and needs at least one sample. For 2,000 keys the median is at
// index 1000 and the p99 at index 1980.
void report_echo(const char* path, std::vector<double>& micros) {
    std::sort(micros.begin(), micros.end());
    std::printf("%s keystroke echo over %zu keys: median %.0f us, p99 %.0f us, max %.0f us\n", path, micros.size(),
                micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back());
}

// Counts a terminal's output bytes and notes its exit.
class CountingSink : public terminals::TerminalSink {
public:
    // Output adds to the count and is not kept, so the sink's own memory does not grow. Any other
    // event is taken as the end of the terminal. Waiters are woken in both cases and test their
    // own condition again.
    bool send(const terminals::TerminalEvent& event) override {
        std::lock_guard lock(mutex_);
        if (const auto* out = std::get_if<terminals::TerminalOutput>(&event))
            bytes_ += out->bytes.size();
        else
            ended_ = true;
        changed_.notify_all();
        return true;
    }
    std::size_t bytes() {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    // Returns once the count is strictly above `bytes`, or when the terminal has ended, so a shell
    // that exits early does not leave the caller waiting.
    void wait_beyond(std::size_t bytes) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return bytes_ > bytes || ended_; });
    }
    void wait_exit() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ended_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t bytes_ = 0;
    bool ended_ = false;
};

platform::ProcessSpec shell(std::vector<std::string> argv) {
    platform::ProcessSpec launch;
    launch.argv = std::move(argv);
    launch.env_set = {{"TERM", "xterm-256color"}};
    return launch;
}

void in_process() {
    auto terminals = std::make_shared<terminals::Terminals>();
    for (const char* stream : kStreams) {
        auto sink = std::make_shared<CountingSink>();
        // The clock starts before the spawn, so starting the shell and its pipeline is part of the
        // time.
        const auto start = Clock::now();
        terminals::terminal_spawn(terminals, "bench", shell({"sh", "-c", stream}), 120, 40, sink);
        sink->wait_exit();
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        std::printf("in process: `%s`: %.0f MB in %.2f s: %.0f MB/s\n", stream, megabytes(sink->bytes()),
                    elapsed.count(), megabytes(sink->bytes()) / elapsed.count());
    }
    // A new sink is needed here, because ended_ never goes back to false and an old one would let
    // each wait return at once.
    auto sink = std::make_shared<CountingSink>();
    // Without startup files the prompt and key bindings do not depend on the user's own settings.
    terminals::terminal_spawn(terminals, "echo", shell({"bash", "--norc", "--noprofile", "-i"}), 120, 40, sink);
    terminals::terminal_write(*terminals, "echo", "\r");
    // Holds the first key back until the shell has printed something, so that its start is not
    // timed as an echo.
    sink->wait_beyond(0);
    std::vector<double> micros;
    for (int i = 0; i < kKeystrokes; ++i) {
        // Read before the key is written. Read afterwards, it could already include the echo, and
        // the wait would then look for output that never comes.
        const std::size_t before = sink->bytes();
        const auto start = Clock::now();
        // Even turns type an x and odd turns delete it, so the line never holds more than one
        // character and does not wrap at the 120 columns.
        terminals::terminal_write(*terminals, "echo", i % 2 ? "\x7f" : "x");
        sink->wait_beyond(before);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    report_echo("in process", micros);
    terminals::terminal_close_wait(*terminals, "echo");
}

// The size is the same 120 by 40 as in the in-process runs, so the two sets of figures can be
// compared. The channel number is the one on which the page will receive this terminal's output.
nlohmann::json create_args(const std::string& id, const std::string& startup, std::uint64_t channel) {
    return {{"id", id},
            {"tool", "shell"},
            {"shell", "bash"},
            {"cwd", ""},
            {"startupCommand", startup},
            {"cols", 120},
            {"rows", 40},
            {"model", ""},
            {"effort", ""},
            {"bypassPermissions", false},
            {"onEvent", test_support::PageClient::channel_arg(channel)}};
}

// Each terminal opened here gets the next channel number: 1 and 2 for the streams, 3 for the echo.
// The callbacks capture the counter by reference, so their acknowledgements go to the terminal
// opened last.
void through_serve(test_support::PageClient& page) {
    std::uint64_t channel = 0;
    for (const char* stream : kStreams) {
        std::size_t received = 0;
        bool ended = false;
        // As the page's terminal widget does once it took the bytes in.
        auto take = [&](const test_support::PageMessage& m) {
            // Binary messages carry terminal output and are acknowledged by their size. A channel
            // message that is not binary marks the end of the stream.
            if (m.binary) {
                received += m.bytes.size();
                page.send_ack(channel, m.bytes.size());
            } else if (m.header.value("type", "") == "channel") {
                ended = true;
            }
        };
        const auto start = Clock::now();
        // Raised before the call is sent, so that output arriving ahead of the reply is already
        // acknowledged on the right channel.
        ++channel;
        // Output can come before the reply as well as after it, so `take` is used both while
        // waiting here and in the loop below. The added "exit 0" ends bash after the stream, which
        // brings the message that stops that loop.
        page.await_reply(
            page.send_call("terminal_create", create_args("bench", std::string(stream) + "; exit 0", channel)), take);
        while (!ended) take(page.read());
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        std::printf("serve mode: `%s` in bash: %.0f MB in %.2f s: %.0f MB/s\n", stream, megabytes(received),
                    elapsed.count(), megabytes(received) / elapsed.count());
    }

    // Runs on across all the keys and is never reset; each turn compares it with its own starting
    // value.
    std::size_t echoed = 0;
    auto count = [&](const test_support::PageMessage& m) {
        if (!m.binary) return;
        echoed += m.bytes.size();
        page.send_ack(channel, m.bytes.size());
    };
    // The prompt may arrive during this wait or only later; the loop below reads on until some
    // output has been counted, so the first key meets a running shell.
    page.await_reply(page.send_call("terminal_create", create_args("echo", "", ++channel)), count);
    while (echoed == 0) count(page.read());
    std::vector<double> micros;
    for (int i = 0; i < kKeystrokes; ++i) {
        // Taken before the call, because the echo may overtake the reply to terminal_write. The
        // time ends when both the reply and some new output have been seen.
        const std::size_t before = echoed;
        const auto begin = Clock::now();
        page.await_reply(page.send_call("terminal_write", {{"id", "echo"}, {"data", i % 2 ? "\x7f" : "x"}}), count);
        while (echoed == before) count(page.read());
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    report_echo("serve mode", micros);
    page.await_reply(page.send_call("terminal_close", {{"id", "echo"}}), count);
}

// `yes` in a terminal whose page stops reading: the back end's resident
// memory while the page stalls, then after the page has gone.
void stalled_page(std::uint16_t port) {
    // Held by pointer so that the connection can be dropped in the middle of the function.
    auto page = std::make_unique<test_support::PageClient>(port, kToken);
    // The callback discards what it gets and sends no acknowledgement. Once the reply is in,
    // nothing reads from this page again until it is destroyed.
    page->await_reply(page->send_call("terminal_create", create_args("stall", "yes", 1)),
                      [](const test_support::PageMessage&) {});
    std::printf("stalled page: resident memory at 0 s: %ld MB\n", rss_mb());
    // Samples fall at 5, 10, 15, 20, 25 and 30 seconds, after the one at 0 printed above.
    for (int second = kSampleSeconds; second <= kStallSeconds; second += kSampleSeconds) {
        std::this_thread::sleep_for(std::chrono::seconds(kSampleSeconds));
        std::printf("stalled page: resident memory at %d s: %ld MB\n", second, rss_mb());
    }
    // Closes the stalled connection; the pause after it gives the back end time to let go of what
    // it held for that page.
    page.reset();
    std::this_thread::sleep_for(std::chrono::seconds(kSampleSeconds));
    std::printf("stalled page gone: resident memory %d s later: %ld MB\n", kSampleSeconds, rss_mb());
    // The page that opened the terminal is gone, so a second client sends the close, before main
    // stops the server.
    test_support::PageClient closer(port, kToken);
    closer.call("terminal_close", {{"id", "stall"}});
}

}  // namespace

int main() {
    // Runs before the server exists, so its figures hold no serve-mode work.
    in_process();

    shell::ServeFrontend frontend(0, kToken);
    app::AppHandle app(frontend);
    // The states are registered before the dispatcher and the loop start, so no command can run
    // without them.
    wiring::register_managed_states(app);
    app::Dispatcher dispatcher(wiring::command_table(), app, 4);
    frontend.set_dispatcher(dispatcher);
    std::thread loop([&] { frontend.run(); });
    {
        // This page is closed at the end of its scope, so the stalled page is measured with no
        // other client of this program connected.
        test_support::PageClient page(frontend.port(), kToken);
        through_serve(page);
    }
    // Printed before the stalled page runs, so its growth is not included; the in-process streams
    // are, since the peak covers the whole life of the process.
    std::printf("peak resident memory: %.0f MB\n", static_cast<double>(peak_rss_kb()) / 1024);
    stalled_page(frontend.port());
    frontend.stop();
    loop.join();
    return 0;
}
