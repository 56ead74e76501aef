// Screencast frames per second of a browser card's page through the DevTools
// relay, as a ratio to the same client on Chromium's own debugging port
// (the floor), both measured in this run. Run by hand: no ctest.
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "data_cards/browser_registry.hpp"
#include "platform/process.hpp"
#include "platform/process_tree.hpp"
#include "tests/data_cards/devtools_client.hpp"

namespace {

using kestrova::data_cards::testing::DevtoolsClient;
using nlohmann::json;
namespace fs = std::filesystem;

// Serves both as the length of the measurement and as the divisor of the frame count.
constexpr auto kWindow = std::chrono::seconds(5);
// A page that repaints every frame, so the screencast never idles.
constexpr const char* kPage =
    "data:text/html,<body style=margin:0><canvas id=c width=1280 height=800></canvas><script>"
    "const x=c.getContext('2d');let i=0;(function f(){x.fillStyle='hsl('+(i++%25360)+',80%25,50%25)';"
    "x.fillRect(0,0,1280,800);requestAnimationFrame(f)})()</script>";

// Frames the client receives and acknowledges within the window.
double frames_per_second(const std::string& ws) {
    // Opens a page of its own over the given address, attaches to it and counts its screencast
    // frames. The relay and the bare port get the same requests, so the two results differ by the
    // path in between and the browser behind it.
    DevtoolsClient client(ws);
    const std::string target = client.call("Target.createTarget", {{"url", kPage}})["result"]["targetId"];
    const std::string session =
        client.call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["result"]["sessionId"];
    // Sent without waiting for the reply, since frames may arrive around it; the loop below skips
    // the reply. Id 1000 and the acknowledgements from 2000 up keep the hand-numbered requests
    // apart.
    client.send({{"id", 1000},
                 {"sessionId", session},
                 {"method", "Page.startScreencast"},
                 {"params", {{"format", "jpeg"}, {"quality", 72}, {"maxWidth", 1600}, {"maxHeight", 1000}}}});
    int frames = 0;
    int ack = 2000;
    const auto end = std::chrono::steady_clock::now() + kWindow;
    // The clock is read before each message, so a frame that next() returns just after the end is
    // still counted.
    while (std::chrono::steady_clock::now() < end) {
        const json message = client.next();
        // Replies to the acknowledgements carry no method and other events carry a different one;
        // neither is a frame.
        if (message.value("method", "") != "Page.screencastFrame") continue;
        ++frames;
        // Each frame must be acknowledged, or Chromium stops sending more. The outer sessionId
        // names the attached page; the inner one is the number that came with the frame and must
        // be sent back unchanged.
        client.send({{"id", ack++},
                     {"sessionId", session},
                     {"method", "Page.screencastFrameAck"},
                     {"params", {{"sessionId", message["params"]["sessionId"]}}}});
    }
    // Divides by the nominal window, not by the time really spent: 300 frames in 5 s give 60.0.
    return frames / std::chrono::duration<double>(kWindow).count();
}

// Chromium with an open debugging port, as the floor, and its browser address.
struct FloorBrowser {
    kestrova::platform::ChildProcess child;
    std::string ws;
};

// Starts Chromium with port 0, which lets it pick a free port. It writes its choice to
// DevToolsActivePort in the profile folder, so the profile must be a fresh one, or an old file
// could be read instead.
FloorBrowser floor_browser(const fs::path& profile) {
    kestrova::platform::ProcessSpec launch;
    launch.argv = {"/usr/bin/chromium",
                   "--headless=new",
                   "--remote-debugging-port=0",
                   "--no-sandbox",
                   "--user-data-dir=" + profile.string(),
                   "--window-size=1280,800",
                   "about:blank"};
    FloorBrowser floor{kestrova::platform::spawn_process(launch), {}};
    // Tries up to 200 times, 100 ms apart, so a browser that never opens its port is given up
    // after about 20 s.
    for (int i = 0; i < 200 && floor.ws.empty(); ++i) {
        std::ifstream port_file(profile / "DevToolsActivePort");
        std::string port, path;
        if (std::getline(port_file, port) && std::getline(port_file, path))
            floor.ws = fmt::format("ws://127.0.0.1:{}{}", port, path);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (floor.ws.empty()) throw std::runtime_error("the floor's Chromium gave no port");
    return floor;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/kestrova-bench-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    const auto endpoint = kestrova::data_cards::browser_launch("bench", "about:blank");
    const double relayed = frames_per_second(endpoint.ws);
    // The relayed browsers are stopped before the floor's Chromium starts, so the two do not
    // compete for the processor while being measured.
    kestrova::data_cards::browsers_stop_all();

    FloorBrowser floor = floor_browser(root / "floor");
    const double direct = frames_per_second(floor.ws);
    kestrova::platform::taskkill_process_tree(floor.child);
    // With no direct frames the ratio is printed as 0 instead of dividing by zero.
    std::printf("screencast through the relay: %.1f frames/s; on the debugging port: %.1f frames/s; ratio %.2f\n",
                relayed, direct, direct > 0 ? relayed / direct : 0.0);
    fs::remove_all(root);
}
