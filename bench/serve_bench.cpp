// Serve mode seen from a page on loopback: call round-trip latency and channel
// byte throughput (the path terminal output takes).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/channel.hpp"
#include "app/commands/dispatcher.hpp"
#include "shell/serve/serve_frontend.hpp"
#include "tests/support/command_rows.hpp"
#include "tests/support/page_client.hpp"

namespace {

using namespace kestrova;
using Clock = std::chrono::steady_clock;

// The frontend and the page client are given the same token.
constexpr const char* token = "00112233445566778899aabbccddeeff";
constexpr int round_trips = 20'000;
constexpr std::size_t chunk_bytes = 8192;
// 512 MiB is 65,536 chunks of 8,192 bytes exactly, so the sending loop does not overshoot.
constexpr std::size_t stream_bytes = 512u << 20;

// The resize handler answers at once, so its round trip is the cost of the path and not of any
// work. The streaming handler returns after its last send, which makes its reply usable as the end
// of the measurement.
app::CommandTable bench_table() {
    return test_support::table_with({
        {"terminal_resize", [](const app::CommandCall&) { return std::string("null"); }},
        // Streams `stream_bytes` of output in terminal-sized chunks.
        {"account_login",
         [](const app::CommandCall& call) {
             // The row reads tool, dir, then the channel.
             const auto& channel = std::any_cast<const std::shared_ptr<app::Channel>&>(call.args[2]);
             // One buffer serves all the sends, so filling it is paid once.
             const std::vector<std::uint8_t> chunk(chunk_bytes, 'x');
             for (std::size_t sent = 0; sent < stream_bytes; sent += chunk.size()) channel->send_bytes(chunk);
             return std::string("null");
         }},
    });
}

// Calls go out one at a time, each after the reply to the one before, so no call waits behind
// another. With 20,000 samples the p99 is the sorted value at index 19,800.
void measure_round_trips(test_support::PageClient& page) {
    const nlohmann::json args{{"id", "instance-1"}, {"cols", 120}, {"rows", 40}};
    std::vector<double> micros;
    micros.reserve(round_trips);
    for (int i = 0; i < round_trips; ++i) {
        const auto start = Clock::now();
        page.call("terminal_resize", args);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("call round trip over %d calls: median %.1f us, p99 %.1f us\n", round_trips, micros[micros.size() / 2],
                micros[micros.size() * 99 / 100]);
}

void measure_channel_throughput(test_support::PageClient& page) {
    std::size_t received = 0;
    const auto start = Clock::now();
    const auto id = page.send_call(
        "account_login", {{"tool", "claude"}, {"dir", "d"}, {"onEvent", test_support::PageClient::channel_arg(1)}});
    // Messages that come before the reply pass through the callback, which adds up their bytes.
    // The rate therefore rests on what the page received, not on stream_bytes.
    page.await_reply(id, [&](const test_support::PageMessage& message) { received += message.bytes.size(); });
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    std::printf("channel bytes: %zu MB in %.3f s: %.0f MB/s\n", received >> 20, elapsed.count(),
                static_cast<double>(received) / (1 << 20) / elapsed.count());
}

}  // namespace

int main() {
    // Port 0 lets the system choose a free port; the client asks the frontend which one it got.
    shell::ServeFrontend frontend(0, token);
    app::AppHandle app(frontend);
    app::Dispatcher dispatcher(bench_table(), app, 4);
    frontend.set_dispatcher(dispatcher);
    // The client blocks the main thread while it waits for replies, so the server loop needs a
    // thread of its own. The dispatcher is set before the loop can take a call.
    std::thread loop([&] { frontend.run(); });
    {
        test_support::PageClient page(frontend.port(), token);
        measure_round_trips(page);
        measure_channel_throughput(page);
    }
    // The page is already closed by the end of its scope. The loop must be told to stop before the
    // join, which would otherwise wait forever.
    frontend.stop();
    loop.join();
    return 0;
}
