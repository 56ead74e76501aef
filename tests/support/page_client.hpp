#pragma once

// A page of serve mode, as tests and benchmarks drive it: a WebSocket on
// 127.0.0.1 with the token, Host and Origin a browser would send, speaking the
// page messages (calls, replies, events, channel messages and binary frames).
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/bounded_read.hpp"

namespace kestrova::test_support {

// One message from the back end: a text message's JSON, or a binary frame's
// JSON header with its bytes.
struct PageMessage {
    nlohmann::json header;
    std::vector<std::uint8_t> bytes;
    bool binary = false;
};

class PageClient {
public:
    PageClient(std::uint16_t port, std::string_view token) : ws_(io_) {
        namespace http = boost::beast::http;
        const std::string host = "127.0.0.1:" + std::to_string(port);
        ws_.next_layer().connect({boost::asio::ip::address_v4::loopback(), port});
        ws_.next_layer().set_option(boost::asio::ip::tcp::no_delay(true));
        ws_.set_option(
            boost::beast::websocket::stream_base::decorator([host](boost::beast::websocket::request_type& request) {
                request.set(http::field::origin, "http://" + host);
            }));
        const std::string target = "/ws?token=" + std::string(token);
        finish_within(io_, ws_.next_layer(), "the page's handshake",
                      [&](auto done) { ws_.async_handshake(host, target, done); });
    }

    // The form a channel argument takes in a call's arguments.
    static std::string channel_arg(std::uint64_t channel) { return "__CHANNEL__:" + std::to_string(channel); }

    // Sends a call and returns its id.
    std::uint64_t send_call(std::string_view cmd, const nlohmann::json& args = nlohmann::json::object()) {
        const std::uint64_t id = next_id_++;
        send_text(nlohmann::json{{"type", "call"}, {"id", id}, {"cmd", cmd}, {"args", args}}.dump());
        return id;
    }

    // Sends a raw-body call as one binary frame (a little-endian header length,
    // the JSON header, the bytes) and returns its id.
    std::uint64_t send_raw_call(std::string_view cmd, const nlohmann::json& headers,
                                const std::vector<std::uint8_t>& body) {
        const std::uint64_t id = next_id_++;
        const std::string header =
            nlohmann::json{{"type", "call"}, {"id", id}, {"cmd", cmd}, {"headers", headers}}.dump();
        std::string frame(4, '\0');
        for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((header.size() >> (8 * i)) & 0xff);
        frame += header;
        frame.append(body.begin(), body.end());
        ws_.binary(true);
        ws_.write(boost::asio::buffer(frame));
        return id;
    }

    // The page took in `bytes` more output bytes of `channel`.
    void send_ack(std::uint64_t channel, std::uint64_t bytes) {
        send_text(nlohmann::json{{"type", "ack"}, {"channel", channel}, {"bytes", bytes}}.dump());
    }

    // Events reach the page only after it says it is ready.
    void send_ready() { send_text(R"({"type":"ready"})"); }

    void send_text(const std::string& text) {
        ws_.text(true);
        ws_.write(boost::asio::buffer(text));
    }

    // The next message, within the bound of every wait.
    PageMessage read() {
        buffer_.clear();
        read_bounded(ws_, io_, buffer_);
        const auto data = buffer_.cdata();
        const auto* bytes = static_cast<const std::uint8_t*>(data.data());
        if (ws_.got_text()) return {nlohmann::json::parse(bytes, bytes + data.size()), {}, false};
        std::uint32_t length = 0;
        for (int i = 3; i >= 0; --i) length = (length << 8) | bytes[i];
        return {nlohmann::json::parse(bytes + 4, bytes + 4 + length),
                std::vector<std::uint8_t>(bytes + 4 + length, bytes + data.size()), true};
    }

    // Reads until the reply to `id`, handing every other message to `other`.
    template <class OnOther>
    nlohmann::json await_reply(std::uint64_t id, OnOther&& other) {
        for (;;) {
            PageMessage message = read();
            if (!message.binary && message.header["type"] == "reply" && message.header["id"] == id)
                return message.header;
            other(message);
        }
    }

    // A call and its reply, with nothing else expected in between.
    nlohmann::json call(std::string_view cmd, const nlohmann::json& args = nlohmann::json::object()) {
        return await_reply(send_call(cmd, args), [](const PageMessage&) {});
    }

private:
    boost::asio::io_context io_;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
    boost::beast::flat_buffer buffer_;
    std::uint64_t next_id_ = 1;
};

}  // namespace kestrova::test_support
