#include "app/channel.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "tests/app/dispatcher_recording_frontend.hpp"

namespace kestrova::app {
namespace {

using testing::RecordingFrontend;

std::vector<std::uint8_t> bytes(std::size_t count) { return std::vector<std::uint8_t>(count, 'x'); }

// Only bytes count as in flight; an acknowledgement takes them off, never
// below nothing, and each tells the listener.
TEST(Channel, BytesStayUnacknowledgedUntilThePageTakesThemIn) {
    RecordingFrontend frontend;
    auto channel = Channel::open(frontend, {1, 7});
    int changes = 0;
    channel->on_change([&] { ++changes; });

    EXPECT_TRUE(channel->send_bytes(bytes(1000)));
    EXPECT_TRUE(channel->send(nlohmann::json{{"type", "exit"}}));
    EXPECT_TRUE(channel->send_bytes(bytes(500)));
    EXPECT_EQ(channel->unacknowledged(), 1500u);
    EXPECT_EQ(changes, 0) << "a send tells nobody";

    frontend.channels().acknowledge({1, 7}, 1200);
    EXPECT_EQ(channel->unacknowledged(), 300u);
    frontend.channels().acknowledge({1, 7}, 5000);
    EXPECT_EQ(channel->unacknowledged(), 0u);
    EXPECT_EQ(changes, 2);

    // Another page's channel of the same id, and an unknown one, are left alone.
    channel->send_bytes(bytes(10));
    frontend.channels().acknowledge({2, 7}, 10);
    frontend.channels().acknowledge({1, 8}, 10);
    EXPECT_EQ(channel->unacknowledged(), 10u);
}

// The page's departure reaches every channel of that page and no other; a
// channel whose page has gone sends nothing more to the front end.
TEST(Channel, APageThatGoesStopsItsChannelsOnly) {
    RecordingFrontend frontend;
    auto first = Channel::open(frontend, {1, 1});
    auto second = Channel::open(frontend, {1, 2});
    auto other_page = Channel::open(frontend, {2, 1});
    int told = 0;
    first->on_change([&] { ++told; });

    frontend.channels().page_gone(1);
    EXPECT_FALSE(first->delivers());
    EXPECT_FALSE(second->delivers());
    EXPECT_TRUE(other_page->delivers());
    EXPECT_EQ(told, 1);

    const std::size_t sent = frontend.sends().size();
    EXPECT_FALSE(first->send_bytes(bytes(3)));
    EXPECT_FALSE(second->send(nlohmann::json(1)));
    EXPECT_EQ(frontend.sends().size(), sent);
    EXPECT_TRUE(other_page->send(nlohmann::json(1)));
}

// A front end that refuses a message (its page is gone) leaves the channel
// not delivering, without calling the listener from inside the send.
TEST(Channel, ARefusedMessageEndsDelivery) {
    RecordingFrontend frontend;
    auto channel = Channel::open(frontend, {1, 1});
    int told = 0;
    channel->on_change([&] { ++told; });
    frontend.set_delivering(false);
    EXPECT_FALSE(channel->send_bytes(bytes(3)));
    EXPECT_FALSE(channel->delivers());
    EXPECT_EQ(told, 0);
}

}  // namespace
}  // namespace kestrova::app
