#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/process.hpp"

namespace kestrova::app {
class DevtoolsRoute;
}

// The DevTools address of one browser card. The browser speaks DevTools only
// on its pipe (descriptors 3 and 4), never on a port that any local process
// could reach; this relay serves it as a WebSocket on 127.0.0.1 at a path
// with a fresh 128-bit token. A request with a wrong path or Host, or with
// an Origin other than the page's own, is refused before the upgrade. Each
// client gets a browser-level session of its own: its replies and events, and
// the sessions it attaches, reach it alone. A client that sends a message over
// the relay's bound is closed as its header arrives; the others go on. Its
// path is listed as a DevTools route while it runs, for serve mode to reach.
namespace kestrova::data_cards {

struct RelayPortWait {
    std::chrono::milliseconds limit{3'000};
    std::chrono::milliseconds retry{100};
    // When it holds, the wait ends early (the launch is being given up).
    std::function<bool()> given_up;
};

class DevtoolsRelay {
public:
    // Listens on 127.0.0.1: on the remembered port when it is free or frees
    // up within the wait, else on one the system picks. Throws
    // std::system_error with the system's text.
    explicit DevtoolsRelay(std::optional<std::uint16_t> remembered, RelayPortWait wait = {});
    // Closes the clients and the pipe (the browser ends when its pipe closes).
    ~DevtoolsRelay();
    DevtoolsRelay(const DevtoolsRelay&) = delete;
    DevtoolsRelay& operator=(const DevtoolsRelay&) = delete;

    // Starts relaying over the browser's pipe ends, and asks the browser its version.
    void run(platform::Fd to_browser, platform::Fd from_browser);
    // Whether the browser has answered that question, waiting at most `timeout`.
    bool wait_ready(std::chrono::milliseconds timeout);
    // The browser closed its end of the pipe: it ended or is ending.
    bool browser_gone() const;

    std::uint16_t port() const;
    // ws://127.0.0.1:<port>/devtools/browser/<token>
    std::string ws_url() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
    std::unique_ptr<app::DevtoolsRoute> route_;
};

}  // namespace kestrova::data_cards
