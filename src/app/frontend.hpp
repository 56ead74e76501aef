#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// What the back end asks of a front end (desktop window or serve mode). Every
// method is thread-safe and never blocks on the page.
namespace kestrova::app {

class ChannelRegistry;

// A page connection (serve) or page load (desktop); ids are unique per front end.
using SessionId = std::uint64_t;

struct CallRef {
    SessionId session = 0;
    std::uint64_t id = 0;
};

struct ChannelRef {
    SessionId session = 0;
    std::uint64_t id = 0;
};

// A call's answer: JSON text of the result, or the error text.
struct Reply {
    bool ok = false;
    std::string text;
};

// JSON text, or raw bytes (terminal output).
using ChannelMessage = std::variant<std::string, std::vector<std::uint8_t>>;

class Frontend {
public:
    Frontend();
    virtual ~Frontend();

    virtual void reply(CallRef call, Reply reply) = 0;
    // `payload` is JSON text.
    virtual void emit(std::string_view event, std::string payload) = 0;
    // Messages of one channel carry increasing `seq` from 0; the page delivers them
    // in that order. Returns whether the channel's page is still there.
    virtual bool send(ChannelRef channel, std::uint64_t seq, ChannelMessage message) = 0;

    // The channels opened for this front end's pages, where the pages'
    // acknowledgements and departures find them.
    ChannelRegistry& channels() { return *channels_; }

private:
    std::unique_ptr<ChannelRegistry> channels_;
};

}  // namespace kestrova::app
