#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::app {

// One accepted bridge connection. The request handler owns it; it closes when
// closed explicitly or destroyed. Not thread-safe: one handler thread uses it.
class BridgeConnection {
public:
    struct Impl;
    explicit BridgeConnection(std::unique_ptr<Impl> impl);
    BridgeConnection(BridgeConnection&&) noexcept;
    BridgeConnection& operator=(BridgeConnection&&) = delete;
    ~BridgeConnection();

    struct Line {
        std::string text;
        // No newline within `max_bytes`: the rest of the line was read and dropped.
        bool too_long = false;
    };
    // Reads up to a newline (not kept), the end of the stream or `max_bytes`,
    // whichever comes first. nullopt when the read fails or `timeout` passes.
    std::optional<Line> read_line(std::chrono::milliseconds timeout, std::size_t max_bytes);
    // Writes `text` and a newline; a failed write is ignored (the peer left).
    void write_line(std::string_view text);
    // The peer showed the bridge's token: its slot is no longer given up to a
    // newcomer. False when it already was (the connection is being closed)
    // or the connection is closed.
    bool authenticate();
    // Frees the bridge's connection slot, then closes the socket, so a peer
    // that sees the close can connect again at once.
    void close();

private:
    void drop_rest_of_line(std::chrono::milliseconds timeout);

    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrova::app
